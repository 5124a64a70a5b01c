/*
 * Reduces the desktop's theme readings to one word, dark as soon as one of them says so; it keeps
 * no state and only views the caller's strings.
 */
#include "families/window/theme.hpp"

#include <glib.h>

namespace talvero::families {

bool is_dark_theme_name(std::string_view name) {
  constexpr std::string_view suffix = "-dark";
  // The length test comes first so that the pointer never starts before `name`.
  return name.size() >= suffix.size() &&
         g_ascii_strncasecmp(name.data() + name.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

namespace {

bool dark_gtk_theme(std::string_view gtk_theme) {
  const auto colon = gtk_theme.find(':');
  // Without a colon this is the whole text; "Foo:dark" gives "Foo" and the variant "dark".
  const std::string_view name = gtk_theme.substr(0, colon);
  const std::string_view variant = colon == std::string_view::npos ? std::string_view{} : gtk_theme.substr(colon + 1);
  return is_dark_theme_name(name) || variant == "dark";
}

bool dark_color_scheme(const ThemeInputs& inputs) {
  // Any portal value, even no preference, keeps GNOME's key from being read.
  if (inputs.portal_color_scheme) return *inputs.portal_color_scheme == portal_prefer_dark;
  return inputs.color_scheme == "prefer-dark";
}

}  // namespace

std::string_view theme_of(const ThemeInputs& inputs) {
  const bool dark = inputs.prefer_dark || is_dark_theme_name(inputs.theme_name) ||
                    dark_gtk_theme(inputs.gtk_theme) || dark_color_scheme(inputs);
  return dark ? "dark" : "light";
}

}  // namespace talvero::families
