/*
 * Pins the values that the program is built with, so an accidental change to its identity, window
 * or icon fails here. The settings tests all read one shared object made from the built-in assets.
 * The version parser and the data folder rule are tested apart from it, as plain functions over
 * tables of input and expected result.
 */
#include <gtest/gtest.h>

#include "platform_origin.hpp"
#include "families/embedded.hpp"
#include "settings/app_settings.hpp"
#include "settings/data_folder.hpp"
#include "util/semver.hpp"

namespace talvero::settings {
namespace {

// Built on the first call and kept until the process ends, so the references that the tests take
// stay valid.
const AppSettings& app_settings() {
  static const AppSettings s = build_app_settings(families::built_in_assets()).value();
  return s;
}

TEST(AppSettings, IdentityAndPages) {
  const auto& s = app_settings();
  EXPECT_EQ(s.displayName, "Talvero");
  EXPECT_EQ(s.identifier, "com.talvero.desktop");
  EXPECT_EQ(s.packageIdentity.name, "Talvero");
  EXPECT_EQ(s.packageIdentity.version, (util::SemVer{1, 0, 0, "", ""}));
  // The origin carries no slash at its end, so the base adds one and the window's address below
  // brings its own.
  EXPECT_EQ(s.ownPagesBase, std::string(platform_origin) + "/");
  EXPECT_TRUE(s.gtkAppIdFromIdentifier);
  EXPECT_TRUE(s.serviceSettings.empty());
}

TEST(AppSettings, MainWindow) {
  const auto& s = app_settings();
  // Stops the test here if the list is empty, because front() would then be undefined.
  ASSERT_EQ(s.windows.size(), 1u);
  const WindowSettings& w = s.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, std::string(platform_origin) + "/login?desktop=1");
  EXPECT_EQ(w.userAgent, "Talvero-Desktop/1.0");
  EXPECT_EQ(w.title, "Talvero - Belgian Invoicing");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.minWidth, 1024);
  EXPECT_EQ(w.minHeight, 700);
  EXPECT_FALSE(w.maxWidth);
  EXPECT_FALSE(w.maxHeight);
  EXPECT_FALSE(w.x);
  EXPECT_FALSE(w.y);
  EXPECT_TRUE(w.center && w.resizable && w.decorations && w.visible && w.focus);
  EXPECT_FALSE(w.javascriptDisabled || w.fullscreen || w.maximized);
  EXPECT_FALSE(w.dataDirectory);
}

TEST(AppSettings, DefaultIconIs32x32Rgba) {
  const auto& icon = app_settings().defaultWindowIcon;
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  // 32 x 32 pixels of 4 bytes make 4096. The test stops on another size, since the loop below
  // reads four bytes at a time.
  ASSERT_EQ(icon->rgba.size(), 4096u);
  // A blue tile with white bars and soft edges: opaque blue, opaque white and
  // partly transparent pixels are all present; the corner is not opaque.
  bool blue = false, white = false, partial = false;
  for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
    auto r = icon->rgba[i], g = icon->rgba[i + 1], b = icon->rgba[i + 2], a = icon->rgba[i + 3];
    // The limit on red keeps white pixels, which also have a high blue value, from counting as
    // blue.
    blue |= a == 255 && b > 150 && r < 100;
    white |= a == 255 && r > 240 && g > 240 && b > 240;
    partial |= a > 0 && a < 255;
  }
  EXPECT_TRUE(blue && white && partial);
  // Byte 3 is the alpha of the first pixel, the top left corner.
  EXPECT_LT(icon->rgba[3], 255);
}

TEST(SemVer, Parse) {
  struct Case {
    const char* text;
    std::optional<util::SemVer> expected;
  };
  // The fields are the three numbers, the pre-release and the build. 18446744073709551615 is the
  // largest 64-bit value; one more is refused and does not wrap round to 0. Leading zeros are
  // refused in the numbers and in a numeric pre-release part such as "01", but kept in the build,
  // where "001" is only text. Empty parts are refused, as in "a..b" or after a closing "-" or "+".
  const Case cases[] = {
      {"1.0.0", util::SemVer{1, 0, 0, "", ""}},
      {"0.12.345", util::SemVer{0, 12, 345, "", ""}},
      {"1.2.3-rc.1+build.7", util::SemVer{1, 2, 3, "rc.1", "build.7"}},
      {"1.2.3+001", util::SemVer{1, 2, 3, "", "001"}},
      {"18446744073709551615.0.0", util::SemVer{18446744073709551615ull, 0, 0, "", ""}},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.0", std::nullopt},
      {"1.0.0.0", std::nullopt},
      {"01.0.0", std::nullopt},
      {"1.0.0-01", std::nullopt},
      {"1.0.0-", std::nullopt},
      {"1.0.0-a..b", std::nullopt},
      {"1.0.0+", std::nullopt},
      {"1.0.0-é", std::nullopt},
      {"v1.0.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(util::parse_semver(c.text), c.expected) << c.text;
  // The core text leaves out both the pre-release and the build.
  EXPECT_EQ(util::parse_semver("1.2.3-rc.1+b")->core_text(), "1.2.3");
}

TEST(DataFolder, Rule) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    std::optional<std::string> expected;
  };
  // Only an absolute XDG_DATA_HOME is used, and then the home folder may be missing. Empty or
  // relative values fall back to .local/share under the home folder. A slash at the end is not
  // doubled, and with no usable value in either there is no folder at all.
  const Case cases[] = {
      {nullptr, "/home/u1", "/home/u1/.local/share/com.talvero.desktop"},
      {"", "/home/u1", "/home/u1/.local/share/com.talvero.desktop"},
      {"relative/data", "/home/u1", "/home/u1/.local/share/com.talvero.desktop"},
      {"/srv/data", "/home/u1", "/srv/data/com.talvero.desktop"},
      {"/srv/data/", "/home/u1", "/srv/data/com.talvero.desktop"},
      {"/srv/data", nullptr, "/srv/data/com.talvero.desktop"},
      {nullptr, nullptr, std::nullopt},
      {"relative", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(data_folder(c.xdg_data_home, c.home, "com.talvero.desktop"), c.expected)
        << (c.xdg_data_home ? c.xdg_data_home : "(unset)") << " / " << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace talvero::settings
