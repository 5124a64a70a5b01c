// The start-up decision whether the web engine may use the GPU, and the facts it reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "runtime/web/rendering_policy.hpp"

namespace talvero::runtime {
namespace {

// Each node is a driver name and whether this user can open it. An empty name means that the
// driver could not be determined, which is what the probe test below expects for a node without a
// driver link.
const RenderNode intel{"i915", true};
const RenderNode nvidia{"nvidia", true};
const RenderNode closed_amd{"amdgpu", false};
const RenderNode vgem{"vgem", true};
const RenderNode unknown_driver{"", true};

struct Case {
  const char* name;
  RenderingFacts facts;
  RenderingDecision expected;
};

// The first flag allows the GPU, the second the DMA-BUF renderer. Software rendering leaves the
// second flag true, so a decision that cleared both would not match any of these three.
constexpr RenderingDecision engine_default{true, true};
constexpr RenderingDecision software{false, true};
constexpr RenderingDecision no_dmabuf{true, false};

TEST(RenderingDecision, Table) {
  const auto x11 = SessionKind::x11;
  const auto wayland = SessionKind::wayland;
  // The facts are, in order, the nodes, the session, a remote display and the user's override. The
  // override beats everything: Intel over a network display gives software, but with the override
  // it gives the engine's default. Next, a remote display rules the GPU out even when a node
  // opens. Only then do the nodes count, and only those that open: Intel with an open NVIDIA node
  // loses DMA-BUF, Intel with a closed one keeps it.
  const Case cases[] = {
      {"no render node (VM, Xvfb, remote desktop)", {{}, x11, false, false}, software},
      {"no render node under Wayland", {{}, wayland, false, false}, software},
      {"render node this user cannot open", {{closed_amd}, x11, false, false}, software},
      {"only a virtual node that draws nothing", {{vgem}, x11, false, false}, software},
      {"working GPU under X11", {{intel}, x11, false, false}, engine_default},
      {"working GPU under Wayland", {{intel}, wayland, false, false}, engine_default},
      {"a GPU beside a node that does not open", {{closed_amd, intel}, x11, false, false}, engine_default},
      {"driver unknown but the node opens", {{unknown_driver}, x11, false, false}, engine_default},
      {"GPU behind a network X display", {{intel}, x11, true, false}, software},
      {"proprietary NVIDIA under X11", {{nvidia}, x11, false, false}, no_dmabuf},
      {"proprietary NVIDIA under Wayland", {{nvidia}, wayland, false, false}, no_dmabuf},
      {"hybrid Intel and NVIDIA", {{intel, nvidia}, x11, false, false}, no_dmabuf},
      {"NVIDIA node that does not open", {{intel, {"nvidia", false}}, x11, false, false}, engine_default},
      {"user override on a machine without GPU", {{}, x11, false, true}, engine_default},
      {"user override with NVIDIA", {{nvidia}, x11, false, true}, engine_default},
      {"user override over a network display", {{intel}, x11, true, true}, engine_default},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_rendering(c.facts), c.expected) << c.name;
}

TEST(RenderingFacts, X11DisplayIsRemoteOnlyOverTheNetwork) {
  // What stands before the display number decides. Nothing, "unix" or a socket path is local, and
  // a host name or IP address is remote. Localhost counts as remote as well, because a forwarded
  // display is reached over TCP although it looks local. An empty string names no display and so
  // is not remote.
  const std::pair<const char*, bool> cases[] = {
      {":0", false},           {":1.0", false},
      {"unix:0", false},       {"unix/:0", false},
      {"/tmp/launch-x/org.xquartz:0", false},
      {"localhost:10.0", true},  // ssh X forwarding
      {"office-pc:0", true},   {"tcp/office-pc:0", true},
      {"192.168.1.5:0.0", true}, {"", false},
  };
  for (const auto& [display, remote] : cases) EXPECT_EQ(is_remote_x11_display(display), remote) << display;
}

TEST(RenderingFacts, SessionAndOverrideFromTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  struct EnvCase {
    Env env;
    SessionKind session;
    bool remote;
    bool override_set;
  };
  // With both displays set Wayland wins, and GDK_BACKEND=x11 turns the choice back to X11. Display
  // variables that are set but empty count as absent, so the row with two empty ones gives an
  // unknown session.
  const EnvCase cases[] = {
      {{{"DISPLAY", ":0"}}, SessionKind::x11, false, false},
      {{{"DISPLAY", "localhost:10.0"}}, SessionKind::x11, true, false},
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, SessionKind::wayland, false, false},
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "x11"}}, SessionKind::x11, false, false},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "wayland,x11"}}, SessionKind::wayland, false, false},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, SessionKind::unknown, false, false},
      // Any value of the engine's own variables is the user's choice, "0" included.
      {{{"DISPLAY", ":0"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, SessionKind::x11, false, true},
      {{{"DISPLAY", ":0"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, SessionKind::x11, false, true},
      {{{"DISPLAY", ":0"}, {"WEBKIT_FORCE_COMPOSITING_MODE", "1"}}, SessionKind::x11, false, true},
  };
  for (const auto& c : cases) {
    // The lookup reads the row's map instead of the process environment, so the result does not
    // depend on the desktop that runs the tests. A missing name gives nullopt, which stays
    // distinct from a variable set to an empty string.
    auto facts = session_facts([&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      return it == c.env.end() ? std::nullopt : std::optional(it->second);
    });
    // The rows have no names, so the variables themselves are joined to identify a failing one.
    std::string label;
    for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
    EXPECT_EQ(facts.session, c.session) << label;
    EXPECT_EQ(facts.remote_display, c.remote) << label;
    EXPECT_EQ(facts.user_override, c.override_set) << label;
  }
}

TEST(RenderingFacts, RenderNodesWithDriversAndAccess) {
  namespace fs = std::filesystem;
  // The process id keeps simultaneous runs apart. Clearing the folder first removes what an
  // interrupted run with the same id may have left.
  const fs::path root = fs::temp_directory_path() / ("talvero-drm-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path dev = root / "dev", sys = root / "sys";
  fs::create_directories(dev);
  // Builds one node as the probe sees it: a file in dev, and in sys a link at name/device/driver.
  // The driver's name is the last part of the link's target, so a link to drivers/i915 reads as
  // "i915".
  auto node = [&](const std::string& name, const char* driver, bool readable) {
    std::ofstream(dev / name).put('\0');
    // Mode 0 makes opening fail for an ordinary user but not for root, hence the geteuid() in the
    // arguments and in the expected list.
    if (!readable) chmod((dev / name).c_str(), 0);
    fs::create_directories(sys / name / "device");
    if (driver) {
      fs::create_directories(sys / "drivers" / driver);
      fs::create_directory_symlink(sys / "drivers" / driver, sys / name / "device" / "driver");
    }
  };
  // Node 129 is made before 128 on purpose: the expected list has i915 first, so the probe must
  // sort by name and not rely on directory order.
  node("renderD129", "nvidia", true);
  node("renderD128", "i915", geteuid() == 0);  // root opens everything
  node("renderD130", nullptr, true);
  std::ofstream(dev / "card0").put('\0');  // not a render node

  EXPECT_EQ(probe_render_nodes(dev, sys),
            (std::vector<RenderNode>{{"i915", geteuid() == 0}, {"nvidia", true}, {"", true}}));
  // A missing device folder gives an empty list and no exception; decide_rendering turns that list
  // into software rendering.
  EXPECT_TRUE(probe_render_nodes((root / "absent").string(), sys).empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace talvero::runtime
