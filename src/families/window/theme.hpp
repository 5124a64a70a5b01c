#pragma once
// Whether the desktop shows a dark or a light theme: one rule for what a window's
// theme() answers and for the theme-changed event.

#include <string_view>

namespace talvero::families {

// What the rule reads: the toolkit's prefer-dark flag, the toolkit's theme name and
// the desktop's colour-scheme preference ("default", "prefer-dark", "prefer-light",
// or empty when the desktop has none).
struct ThemeInputs {
  bool prefer_dark = false;
  std::string_view theme_name;
  std::string_view color_scheme;
};

// "dark" when the toolkit prefers a dark variant, the theme is a dark variant (its name
// ends with "-dark" in any case, or names the variant ":dark"), or the desktop's colour
// scheme prefers dark; "light" otherwise.
[[nodiscard]] std::string_view theme_of(const ThemeInputs& inputs);

}  // namespace talvero::families
