#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"
#include "util/rgba_image.hpp"
#include "util/semver.hpp"

namespace talvero::settings {

// The compiled-in settings of the program. Field names follow the JSON keys of a
// window description and of the settings record, so they read the same everywhere.

struct PackageIdentity {
  std::string name;
  util::SemVer version;
};

struct WindowSettings {
  std::string label;
  bool create = true;
  std::string url;
  std::optional<std::string> userAgent;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> minWidth, minHeight, maxWidth, maxHeight;
  bool resizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool skipTaskbar = false;
  bool javascriptDisabled = false;
  std::optional<std::string> dataDirectory;
};

struct AppSettings {
  std::string displayName;
  std::string identifier;
  PackageIdentity packageIdentity;
  std::vector<WindowSettings> windows;
  std::string ownPagesBase;
  std::vector<std::string_view> globalApiScripts;  // texts in read-only data, placed into every page
  bool gtkAppIdFromIdentifier = false;
  std::map<std::string, nlohmann::json> serviceSettings;
  std::optional<util::RgbaImage> defaultWindowIcon;  // 32 x 32
};

// What the layers above embed for the settings record (families::built_in_assets()).
struct BuiltInAssets {
  std::vector<std::string_view> globalApiScripts;  // texts in read-only data
  util::RgbaImage defaultWindowIcon;               // 32 x 32
};

// Assembles the program's settings record. Fails only if a compiled-in value is
// malformed (the version text); the error text says which.
util::Result<AppSettings> build_app_settings(BuiltInAssets assets);

}  // namespace talvero::settings
