#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "families/window/theme.hpp"

namespace talvero::families {
namespace {

// One rule for the window's style, the page's prefers-color-scheme, theme() and the
// theme-changed event: any source that says dark makes it dark; the portal's colour
// scheme, where there is one, stands in for GNOME's key.
TEST(Theme, DarkWhenAnySourceSaysSo) {
  constexpr std::optional<std::uint32_t> no_portal;
  struct Case {
    bool prefer_dark;
    const char* theme_name;
    const char* gtk_theme;
    std::optional<std::uint32_t> portal;
    const char* color_scheme;
    const char* theme;
  };
  const Case cases[] = {
      {false, "Adwaita", "", no_portal, "default", "light"},
      {false, "", "", no_portal, "", "light"},
      // The toolkit's flag and theme name.
      {true, "Adwaita", "", no_portal, "default", "dark"},
      {false, "Adwaita-dark", "", no_portal, "", "dark"},
      {false, "Yaru-Dark", "", no_portal, "", "dark"},  // any case
      {false, "darkness", "", no_portal, "", "light"},  // a name that only mentions it
      {false, "Adwaita-darker", "", no_portal, "", "light"},
      {false, "-dar", "", no_portal, "", "light"},
      // GTK_THEME: a dark variant or a dark theme, whatever the theme name says.
      {false, "Adwaita", "Adwaita:dark", no_portal, "", "dark"},
      {false, "Adwaita", "Adwaita-dark", no_portal, "", "dark"},
      {false, "Adwaita", "Adwaita", no_portal, "", "light"},
      {false, "Adwaita", "Adwaita:darker", no_portal, "", "light"},
      {false, "Adwaita", "dark", no_portal, "", "light"},  // a theme named "dark"
      // GNOME's key where no portal gives a colour scheme; its values are exact.
      {false, "Adwaita", "", no_portal, "prefer-dark", "dark"},
      {false, "Adwaita", "", no_portal, "prefer-light", "light"},
      {false, "Adwaita", "", no_portal, "Prefer-Dark", "light"},
      // The portal's colour scheme, where a portal gives one, decides over GNOME's key.
      {false, "Adwaita", "", portal_prefer_dark, "default", "dark"},
      {false, "Adwaita", "", portal_prefer_light, "prefer-dark", "light"},
      {false, "Adwaita", "", portal_no_preference, "prefer-dark", "light"},
      {false, "Adwaita", "", 7u, "", "light"},  // a value of a later version
      // A dark toolkit theme stays dark under a colour scheme that prefers light.
      {false, "Adwaita-dark", "", portal_prefer_light, "prefer-light", "dark"},
      {false, "Adwaita", "Adwaita:dark", portal_prefer_light, "", "dark"},
      {true, "Adwaita", "", portal_prefer_light, "", "dark"},
  };
  for (const Case& c : cases) {
    const ThemeInputs inputs{.prefer_dark = c.prefer_dark,
                             .theme_name = c.theme_name,
                             .gtk_theme = c.gtk_theme,
                             .portal_color_scheme = c.portal,
                             .color_scheme = c.color_scheme};
    EXPECT_EQ(theme_of(inputs), c.theme) << c.prefer_dark << " " << c.theme_name << " GTK_THEME=" << c.gtk_theme
                                         << " portal=" << (c.portal ? std::to_string(*c.portal) : "none") << " "
                                         << c.color_scheme;
  }
}

}  // namespace
}  // namespace talvero::families
