#include "families/embedded.hpp"

namespace talvero::families {

settings::BuiltInAssets built_in_assets() {
  return {
      .globalApiScripts = {api_core, notification_api, api_shell},
      .defaultWindowIcon = util::RgbaImage{32, 32, {default_icon_rgba.begin(), default_icon_rgba.end()}},
  };
}

}  // namespace talvero::families
