#pragma once
// Whether the desktop shows a dark or a light theme: one rule, from the plain readings
// of the desktop's sources, for the window's toolkit style, the page's
// prefers-color-scheme, a window's theme() and the theme-changed event.

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvero::families {

// The settings portal's org.freedesktop.appearance color-scheme values.
inline constexpr std::uint32_t portal_no_preference = 0;
inline constexpr std::uint32_t portal_prefer_dark = 1;
inline constexpr std::uint32_t portal_prefer_light = 2;

// What the rule reads.
struct ThemeInputs {
  // The desktop's own gtk-application-prefer-dark-theme (its settings file or XSETTINGS),
  // never the value the program sets to carry the decision.
  bool prefer_dark = false;
  // The toolkit's theme name (XSETTINGS' Net/ThemeName, the settings file).
  std::string_view theme_name;
  // GTK_THEME: "Name" or "Name:variant"; empty when unset.
  std::string_view gtk_theme;
  // The settings portal's colour scheme; absent where no portal runs or it has none.
  std::optional<std::uint32_t> portal_color_scheme;
  // GNOME's color-scheme key ("default", "prefer-dark", "prefer-light"), empty when
  // the desktop has none. Read only where the portal gives no colour scheme.
  std::string_view color_scheme;
};

// True for a theme name that is a dark variant: it ends with "-dark", in any case.
[[nodiscard]] bool is_dark_theme_name(std::string_view name);

// "dark" when any source says dark: the desktop's prefer-dark flag, a dark theme name,
// GTK_THEME naming a dark theme or the ":dark" variant, or the colour scheme preferring
// dark (the portal's where it has one, else GNOME's key); "light" otherwise. A dark
// toolkit theme stays dark under a colour scheme that prefers light: the window's
// style cannot follow it, and the page keeps to the window.
[[nodiscard]] std::string_view theme_of(const ThemeInputs& inputs);

}  // namespace talvero::families
