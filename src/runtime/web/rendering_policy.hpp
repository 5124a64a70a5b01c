#pragma once
// Whether the web engine may use the GPU. Decided once at start-up, before the engine
// starts, from plain facts about the machine and the session. The decision itself is
// pure; probing the facts reads /dev, /sys and the environment, and changes nothing.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvero::runtime {

enum class SessionKind { unknown, x11, wayland };

// One DRM render node (/dev/dri/renderD*).
struct RenderNode {
  std::string driver;  // kernel driver ("i915", "amdgpu", "nvidia", ...); empty when unknown
  bool opens = false;  // this user can open it for reading and writing
  bool operator==(const RenderNode&) const = default;
};

struct RenderingFacts {
  std::vector<RenderNode> render_nodes;
  SessionKind session = SessionKind::unknown;
  bool remote_display = false;  // an X11 display reached over the network (ssh -X, remote X)
  bool user_override = false;   // the user set one of the engine's own rendering variables
};

struct RenderingDecision {
  // False: the engine composites nothing on the GPU (its "never" acceleration policy).
  bool hardware_acceleration = true;
  // False: the engine's DMA-BUF renderer is turned off (WEBKIT_DISABLE_DMABUF_RENDERER=1).
  bool dmabuf_renderer = true;
  bool operator==(const RenderingDecision&) const = default;
};

// The engine's defaults unless the facts say otherwise. A user override always wins:
// then nothing is changed at all.
RenderingDecision decide_rendering(const RenderingFacts& facts);

// The environment variables of the engine through which a user chooses its rendering.
extern const std::vector<std::string_view> engine_rendering_variables;

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Session kind, remote display and user override, from the environment.
RenderingFacts session_facts(const EnvironmentLookup& env);
// True for an X11 DISPLAY value that names another host ("host:0", "localhost:10.0").
bool is_remote_x11_display(std::string_view display);
// The render nodes in `dev_dri` (normally /dev/dri), their drivers read from `sys_drm`
// (normally /sys/class/drm).
std::vector<RenderNode> probe_render_nodes(const std::string& dev_dri, const std::string& sys_drm);

// All facts of this process and machine.
RenderingFacts probe_rendering_facts();

}  // namespace talvero::runtime
