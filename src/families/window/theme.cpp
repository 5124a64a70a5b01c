#include "families/window/theme.hpp"

#include <glib.h>

namespace talvero::families {

std::string_view theme_of(const ThemeInputs& inputs) {
  constexpr std::string_view dark_suffix = "-dark";
  const std::string_view name = inputs.theme_name;
  const bool dark_name =
      (name.size() >= dark_suffix.size() &&
       g_ascii_strncasecmp(name.data() + name.size() - dark_suffix.size(), dark_suffix.data(), dark_suffix.size()) ==
           0) ||
      name.find(":dark") != std::string_view::npos;
  return inputs.prefer_dark || dark_name || inputs.color_scheme == "prefer-dark" ? "dark" : "light";
}

}  // namespace talvero::families
