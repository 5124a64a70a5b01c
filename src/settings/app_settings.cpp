#include "settings/app_settings.hpp"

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
  w.dragDropEnabled = true;
  w.center = true;
  w.width = 1400;
  w.height = 900;
  w.minWidth = 1024;
  w.minHeight = 700;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.title = "Talvero - Belgian Invoicing";
  w.focus = true;
  w.focusable = true;
  w.visible = true;
  w.decorations = true;
  w.shadow = true;
  w.titleBarStyle = TitleBarStyle::visible;
  w.zoomHotkeysEnabled = false;
  w.incognito = false;
  w.devtools = true;  // has no effect: developer extras stay off
  w.javascriptDisabled = false;
  w.allowLinkPreview = true;
  w.scrollBarStyle = ScrollBarStyle::standard;
  return w;
}

}  // namespace

const WindowSettings* AppSettings::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

std::variant<AppSettings, std::string> build_app_settings() {
  constexpr std::string_view version_text = "1.0.0";
  auto version = parse_semver(version_text);
  if (!version) return "the package version \"" + std::string(version_text) + "\" is not a semantic version";

  AppSettings s;
  s.displayName = "Talvero";
  s.version = std::string(version_text);
  s.identifier = "com.talvero.desktop";
  s.packageIdentity = PackageIdentity{
      .name = "Talvero",
      .version = *version,
      .authors = "TALVERO",
      .description = "TALVERO Desktop - Belgian Invoicing Platform",
      .packageName = "talvero-desktop",
  };
  s.windows.push_back(main_window_settings());
  s.ownPagesBase = std::string(platform_origin) + "/";
  s.devPagesBase = s.ownPagesBase;
  s.globalPageApi = true;
  // The page API scripts, placed into every page because globalPageApi is on.
  s.globalApiScripts = {page::api_core, page::notification_api, page::api_shell};
  s.security.ipcPattern = "brownfield";
  s.packaging.iconFiles = {"icons/32x32.png",      "icons/64x64.png", "icons/128x128.png",
                           "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
                           "icons/icon.png"};
  s.defaultWindowIcon = IconImage{32, 32, std::span<const std::uint8_t>(default_icon_rgba)};
  return s;
}

}  // namespace talvero::settings
