#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/semver.hpp"

namespace talvero::settings {

// The compiled-in settings of the program. Field names follow the JSON keys of a
// window description and of the settings record, so they read the same everywhere.

struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, borrowed from read-only data
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string packageName;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Rgba> color;
};

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class ScrollBarStyle { standard, fluentOverlay };
enum class BackgroundThrottling { disabled, suspend, throttle };

struct OverflowMargin {
  std::uint32_t width = 0, height = 0;
};

struct WindowSettings {
  std::string label;
  bool create = true;
  std::string url;
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> minWidth, minHeight, maxWidth, maxHeight;
  std::optional<std::variant<bool, OverflowMargin>> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  std::optional<Theme> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::visible;
  std::optional<std::pair<double, double>> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory;
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::standard;
};

// A content security policy: one text, or directive name -> sources.
using ContentSecurityPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

struct AssetAccess {
  bool enabled = false;
  std::vector<std::string> scope;
};

struct SecuritySettings {
  std::optional<ContentSecurityPolicy> contentSecurityPolicy;
  std::optional<ContentSecurityPolicy> devContentSecurityPolicy;
  bool freezePrototypes = false;
  std::variant<bool, std::vector<std::string>> cspModification = false;
  AssetAccess assetAccess;
  std::string ipcPattern = "brownfield";  // or the folder of an isolation page
  std::vector<nlohmann::json> inlineGrants;
  std::optional<std::map<std::string, std::string>> extraHeaders;
};

struct PackagingSettings {
  std::vector<std::string> iconFiles;
  std::optional<std::string> publisher, homepage, copyright, licence, licenceFile, category,
      shortDescription, longDescription;
};

struct AppSettings {
  std::string displayName;
  std::string version;
  std::string identifier;
  PackageIdentity packageIdentity;
  std::vector<WindowSettings> windows;
  std::string ownPagesBase;
  std::string devPagesBase;
  bool globalPageApi = false;
  std::vector<std::string_view> globalApiScripts;  // texts in read-only data
  SecuritySettings security;
  std::optional<nlohmann::json> trayIcon;
  bool macPrivateApi = false;
  bool gtkAppIdFromIdentifier = false;
  PackagingSettings packaging;
  std::map<std::string, nlohmann::json> serviceSettings;
  std::optional<IconImage> defaultWindowIcon;
  std::optional<std::vector<std::uint8_t>> appIcon;
  std::optional<IconImage> trayIconImage;
  std::vector<std::string> embeddedPages;

  // The window settings with exactly this label (case-sensitive), or null.
  const WindowSettings* window(std::string_view label) const;
};

// Assembles the program's settings record. Fails only if a compiled-in value is
// malformed (the version text); the error text says which.
std::variant<AppSettings, std::string> build_app_settings();

}  // namespace talvero::settings
