#pragma once
// What the families' layer embeds at build time: the families' page scripts from their
// folders, src/families/<name>/ (page_script.js: the family script that every page runs;
// page.js: the family's namespace of the page API), the page API that joins the bridge's
// core with those namespaces, and the windows' default icon (icons/icon-32x32.rgba).

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/app_settings.hpp"

namespace talvero::families {

extern const std::string_view family_path;          // family script of `path`
extern const std::string_view family_event;         // family script of `event`: unregisterListener
extern const std::string_view family_window;        // family script of `window`: drag areas
extern const std::string_view family_shell;         // family script of `shell`: new-window links
extern const std::string_view notification_family;  // replaces window.Notification (template)
extern const std::string_view api_core;             // __BRIDGE__: its core joined with the families' namespaces
extern const std::string_view api_shell;            // the `shell` member of __BRIDGE__
extern const std::string_view notification_api;     // the `notification` member of __BRIDGE__
extern const std::array<unsigned char, 32 * 32 * 4> default_icon_rgba;  // the 32 x 32 icon of icons/make-icons.sh

// The family scripts that every page runs, as (family name, script), in the order the
// page runs them: the program's list, which the page bridge places and the tests check.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> family_page_scripts();

// What the settings record takes from this layer: the page API scripts placed into
// every page, and the windows' default icon.
[[nodiscard]] settings::BuiltInAssets built_in_assets();

}  // namespace talvero::families
