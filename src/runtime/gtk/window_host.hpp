#pragma once
// The GTK side of the families `window` and `webview`, and the environment of `path`:
// facts read from GTK, GDK and GLib as plain values, and window requests passed on.
#include <string>

#include "families/path/path.hpp"
#include "families/window/window.hpp"
#include "runtime/web/web_window.hpp"

namespace talvero::runtime {

class GtkWindowHost final : public families::WindowHost {
 public:
  // `windows` must outlive the host.
  explicit GtkWindowHost(WindowLookup& windows) : windows_(windows) {}

  std::vector<std::string> window_labels() const override;
  std::optional<families::WindowState> window_state(std::string_view label) const override;
  bool window_action(std::string_view label, families::WindowAction action) override;
  bool set_title(std::string_view label, std::string_view title) override;
  std::vector<families::MonitorInfo> monitors() const override;
  families::Position cursor_position() const override;
  std::vector<families::WebviewInfo> webviews() const override;

 private:
  WindowLookup& windows_;
};

// The folders of the `path` family as this desktop defines them now.
families::PathEnvironment current_path_environment(const std::string& identifier);

}  // namespace talvero::runtime
