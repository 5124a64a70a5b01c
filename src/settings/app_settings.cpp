#include "settings/app_settings.hpp"

#include <utility>

#include "platform_origin.hpp"

namespace talvero::settings {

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

util::Result<AppSettings> build_app_settings(BuiltInAssets assets) {
  constexpr std::string_view version_text = TALVERO_VERSION;  // the project's version (CMakeLists.txt)
  auto version = util::parse_semver(version_text);
  if (!version)
    return util::Error{"the package version \"" + std::string(version_text) + "\" is not a semantic version"};

  AppSettings s;
  s.displayName = "Talvero";
  s.identifier = "com.talvero.desktop";
  // One program per user: the identifier is the application's name on the session bus.
  s.gtkAppIdFromIdentifier = true;
  s.packageIdentity = PackageIdentity{.name = "Talvero", .version = *version};
  s.windows.push_back(main_window_settings());
  s.ownPagesBase = std::string(platform_origin) + "/";
  // The page API scripts, placed into every page.
  s.globalApiScripts = std::move(assets.globalApiScripts);
  s.defaultWindowIcon = std::move(assets.defaultWindowIcon);
  return s;
}

}  // namespace talvero::settings
