/*
 * Gathers the embedded page scripts, page API and icon into the values that other layers take.
 * Each call copies the family scripts and the icon's pixels; the notification script comes from a
 * function.
 */
#include "families/embedded.hpp"

#include "families/notification/notification.hpp"

namespace talvero::families {

std::vector<std::pair<std::string, std::string>> family_page_scripts() {
  return {
      {"shell", std::string(family_shell)},
      {"notification", notification_page_script()},
      {"path", std::string(family_path)},
      {"event", std::string(family_event)},
      {"window", std::string(family_window)},
  };
}

settings::BuiltInAssets built_in_assets() {
  return {
      .globalApiScripts = {api_core, notification_api, api_shell},
      .defaultWindowIcon = util::RgbaImage{32, 32, {default_icon_rgba.begin(), default_icon_rgba.end()}},
  };
}

}  // namespace talvero::families
