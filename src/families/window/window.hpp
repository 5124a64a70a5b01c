#pragma once
// The family `window`: what a page may ask about and do with the windows of the
// application (and, through families/webview, with their web views). The GTK side
// implements `WindowHost`; the choice of window, the monitor picks and the answers'
// shape are made here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "families/family.hpp"

namespace talvero::families {

// Physical pixels throughout.
struct Position {
  std::int64_t x = 0;
  std::int64_t y = 0;
};
struct Size {
  std::int64_t width = 0;
  std::int64_t height = 0;
};
struct Rect {
  Position position;
  Size size;
};

struct MonitorInfo {
  std::optional<std::string> name;
  Rect bounds;
  Rect work_area;
  double scale_factor = 1;
  bool primary = false;
};

struct WindowState {
  double scale_factor = 1;
  Rect inner;  // the client area
  Rect outer;  // with the window manager's frame
  bool fullscreen = false, minimized = false, maximized = false, focused = false, decorated = false,
       resizable = false, maximizable = false, minimizable = false, closable = false, visible = false,
       enabled = false, always_on_top = false;
  std::string title;
  bool dark_theme = false;
};

struct WebviewInfo {
  std::string label;
  std::string window_label;
  Rect bounds;  // inside its window's client area
};

enum class WindowAction { close, maximize, minimize, toggle_maximize };

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  [[nodiscard]] virtual std::vector<std::string> window_labels() const = 0;
  // Nothing when there is no live window of that label.
  [[nodiscard]] virtual std::optional<WindowState> window_state(std::string_view label) const = 0;
  // False when there is no live window of that label.
  virtual bool window_action(std::string_view label, WindowAction action) = 0;
  virtual bool set_title(std::string_view label, std::string_view title) = 0;
  [[nodiscard]] virtual std::vector<MonitorInfo> monitors() const = 0;
  [[nodiscard]] virtual Position cursor_position() const = 0;
  [[nodiscard]] virtual std::vector<WebviewInfo> webviews() const = 0;
};

// "window {label} not found".
[[nodiscard]] std::string window_not_found_text(std::string_view label);

// The monitor that holds most of `window` (by area), or else the one under its centre;
// nothing when the window is off every monitor.
[[nodiscard]] std::optional<MonitorInfo> monitor_of(const std::vector<MonitorInfo>& monitors, const Rect& window);
// The monitor whose bounds hold the point, or nothing.
[[nodiscard]] std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, Position point);

// JSON forms of the answers: {x, y}, {width, height}, and a monitor as
// {name, position, size, workArea: {position, size}, scaleFactor}.
[[nodiscard]] json to_json(const Position& p);
[[nodiscard]] json to_json(const Size& s);
[[nodiscard]] json to_json(const MonitorInfo& m);

// `host` must outlive the families.
[[nodiscard]] Family make_window_family(WindowHost& host);

}  // namespace talvero::families
