#include "settings/app_settings.hpp"

#include <array>

#include "platform_origin.hpp"

// The page API scripts that go into every page, embedded at build time.
namespace talvero::page {
extern const std::string_view api_core;
extern const std::string_view notification_api;
extern const std::string_view api_shell;
}  // namespace talvero::page

namespace talvero::settings {

// The 32 x 32 icon drawn by icons/make-icons.sh, embedded at build time.
extern const std::array<unsigned char, 32 * 32 * 4> default_icon_rgba;

namespace {

WindowSettings main_window_settings() {
  WindowSettings w;
  w.label = "main";
  w.create = true;
  w.url = std::string(platform_origin) + "/login?desktop=1";
  w.userAgent = "Talvero-Desktop/1.0";
  w.center = true;
  w.width = 1400;
  w.height = 900;
  w.minWidth = 1024;
  w.minHeight = 700;
  w.resizable = true;
  w.closable = true;
  w.title = "Talvero - Belgian Invoicing";
  w.focus = true;
  w.focusable = true;
  w.visible = true;
  w.decorations = true;
  w.javascriptDisabled = false;
  return w;
}

}  // namespace

std::variant<AppSettings, std::string> build_app_settings() {
  constexpr std::string_view version_text = "1.0.0";
  auto version = parse_semver(version_text);
  if (!version) return "the package version \"" + std::string(version_text) + "\" is not a semantic version";

  AppSettings s;
  s.displayName = "Talvero";
  s.identifier = "com.talvero.desktop";
  // One program per user: the identifier is the application's name on the session bus.
  s.gtkAppIdFromIdentifier = true;
  s.packageIdentity = PackageIdentity{.name = "Talvero", .version = *version};
  s.windows.push_back(main_window_settings());
  s.ownPagesBase = std::string(platform_origin) + "/";
  // The page API scripts, placed into every page.
  s.globalApiScripts = {page::api_core, page::notification_api, page::api_shell};
  s.defaultWindowIcon = util::RgbaImage{32, 32, {default_icon_rgba.begin(), default_icon_rgba.end()}};
  return s;
}

}  // namespace talvero::settings
