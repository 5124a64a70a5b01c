#pragma once
// The desktop's theme, "dark" or "light", and a watch on what it follows.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace talvero::runtime {

// The desktop's theme now (families::theme_of): what a window's theme() answers and the
// theme-changed event carries.
std::string current_theme();

// Hears every input of the theme: the toolkit's two settings and the desktop's colour
// scheme; `on_change` runs when the theme they give has changed. GUI thread only.
class ThemeWatch {
 public:
  explicit ThemeWatch(std::function<void(const std::string& theme)> on_change);
  ~ThemeWatch();
  ThemeWatch(const ThemeWatch&) = delete;
  ThemeWatch& operator=(const ThemeWatch&) = delete;

 private:
  void on_setting();

  std::function<void(const std::string& theme)> on_change_;
  std::string theme_;
  gulong theme_handlers_[2] = {0, 0};
  gulong scheme_handler_ = 0;
};

}  // namespace talvero::runtime
