#include "runtime/web/rendering_policy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

namespace talvero::runtime {

const std::vector<std::string_view> engine_rendering_variables{
    "WEBKIT_DISABLE_COMPOSITING_MODE",
    "WEBKIT_FORCE_COMPOSITING_MODE",
    "WEBKIT_DISABLE_DMABUF_RENDERER",
    "WEBKIT_SKIA_ENABLE_CPU_RENDERING",
};

namespace {

// Render nodes of virtual drivers that only share memory and draw nothing.
constexpr std::array<std::string_view, 2> drivers_without_rendering{"vgem", "vkms"};

bool renders(const RenderNode& node) {
  return node.opens && std::find(drivers_without_rendering.begin(), drivers_without_rendering.end(),
                                 node.driver) == drivers_without_rendering.end();
}

}  // namespace

RenderingDecision decide_rendering(const RenderingFacts& facts) {
  RenderingDecision decision;
  if (facts.user_override) return decision;

  const bool gpu = std::any_of(facts.render_nodes.begin(), facts.render_nodes.end(), renders);
  // Without a GPU the engine's compositing runs on a software rasteriser, which shows
  // the first page several times later than plain software painting. Over a network
  // display the GPU cannot hand its frames to the X server either.
  if (!gpu || (facts.session == SessionKind::x11 && facts.remote_display)) {
    decision.hardware_acceleration = false;
    return decision;
  }
  // The proprietary NVIDIA driver shows a blank window with the DMA-BUF renderer.
  if (std::any_of(facts.render_nodes.begin(), facts.render_nodes.end(),
                  [](const RenderNode& node) { return renders(node) && node.driver == "nvidia"; })) {
    decision.dmabuf_renderer = false;
  }
  return decision;
}

bool is_remote_x11_display(std::string_view display) {
  // [protocol/][host]:display[.screen]; only a local socket can carry a GPU's buffers.
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = display.substr(0, colon);
  if (const auto slash = host.find('/'); slash != std::string_view::npos && slash != 0) {
    if (host.substr(0, slash) == "unix") return false;
    host = host.substr(slash + 1);
  }
  return !(host.empty() || host == "unix" || host.front() == '/');
}

RenderingFacts session_facts(const EnvironmentLookup& env) {
  RenderingFacts facts;
  facts.user_override = std::any_of(engine_rendering_variables.begin(), engine_rendering_variables.end(),
                                    [&](std::string_view name) { return env(name).has_value(); });
  auto non_empty = [&](std::string_view name) {
    auto value = env(name);
    return value && !value->empty() ? value : std::nullopt;
  };
  // GTK takes the first backend of GDK_BACKEND, else Wayland before X11.
  std::string backend = non_empty("GDK_BACKEND").value_or("");
  backend = backend.substr(0, backend.find(','));
  const auto wayland = non_empty("WAYLAND_DISPLAY");
  const auto display = non_empty("DISPLAY");
  if (backend == "wayland" || (backend != "x11" && wayland)) {
    facts.session = SessionKind::wayland;
  } else if (display) {
    facts.session = SessionKind::x11;
    facts.remote_display = is_remote_x11_display(*display);
  }
  return facts;
}

std::vector<RenderNode> probe_render_nodes(const std::string& dev_dri, const std::string& sys_drm) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(dev_dri.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (std::string_view(entry->d_name).starts_with("renderD")) names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<RenderNode> nodes;
  for (const auto& name : names) {
    RenderNode node;
    const std::string path = dev_dri + "/" + name;
    if (int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); fd >= 0) {
      node.opens = true;
      close(fd);
    }
    char target[PATH_MAX];
    const std::string link = sys_drm + "/" + name + "/device/driver";
    if (ssize_t n = readlink(link.c_str(), target, sizeof target - 1); n > 0) {
      std::string_view driver(target, static_cast<std::size_t>(n));
      node.driver = driver.substr(driver.rfind('/') + 1);
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

RenderingFacts probe_rendering_facts() {
  RenderingFacts facts = session_facts([](std::string_view name) -> std::optional<std::string> {
    if (const char* value = std::getenv(std::string(name).c_str())) return value;
    return std::nullopt;
  });
  facts.render_nodes = probe_render_nodes("/dev/dri", "/sys/class/drm");
  return facts;
}

}  // namespace talvero::runtime
