/*
 * Builds the built-in command families in registration order, giving each the hosts and the page
 * state it acts on.
 */
#include "families/registry.hpp"

#include <utility>

namespace talvero::families {

std::vector<Family> builtin_families(FamilyHosts hosts) {
  std::vector<Family> families;
  families.push_back(make_path_family(std::move(hosts.paths)));
  families.push_back(make_event_family(hosts.state.events, std::move(hosts.event_glue)));
  families.push_back(make_window_family(hosts.windows));
  families.push_back(make_webview_family(hosts.windows));
  families.push_back(make_app_family(std::move(hosts.identity), hosts.state.app_listeners));
  // From here on the families share one resource table, so the close command of `resources` looks
  // in the very table that image, menu and tray are given.
  families.push_back(make_resources_family(hosts.state.resources));
  families.push_back(make_image_family(hosts.state.resources, std::move(hosts.image_codec)));
  families.push_back(make_menu_family(hosts.state.resources, hosts.menus, std::move(hosts.channels)));
  families.push_back(make_tray_family(hosts.state.resources, hosts.trays));
  return families;
}

}  // namespace talvero::families
