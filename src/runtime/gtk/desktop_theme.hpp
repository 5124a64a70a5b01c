#pragma once
// The desktop's theme, "dark" or "light", from the desktop's own sources: the settings
// portal's colour scheme (GNOME's GSettings key where no portal gives one), the
// toolkit's dark-theme flag and theme name (settings file, XSETTINGS) and GTK_THEME.
// The decision (families::theme_of) is carried to the toolkit: when it is dark and the
// desktop's own flag is off, the program turns gtk-application-prefer-dark-theme on,
// which gives the window its theme's dark style and the web views' pages
// prefers-color-scheme: dark (the engine follows that flag, a "-dark" theme name and
// GTK_THEME's ":dark"). So the window, the pages, theme() and the theme-changed event
// all follow the one decision, also when a source changes while the program runs.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace talvero::runtime {

// The desktop's theme now: what a window's theme() answers and the theme-changed event
// carries. The first call (GTK started, GUI thread) reads the sources and applies the
// decision to the toolkit; the sources are watched from then on, for the process.
std::string current_theme();

// `on_change` runs (GUI thread) each time the decision changes, after it has reached
// the toolkit. Stops with the watch.
class ThemeWatch {
 public:
  explicit ThemeWatch(std::function<void(const std::string& theme)> on_change);
  ~ThemeWatch();
  ThemeWatch(const ThemeWatch&) = delete;
  ThemeWatch& operator=(const ThemeWatch&) = delete;

 private:
  unsigned id_;
};

}  // namespace talvero::runtime
