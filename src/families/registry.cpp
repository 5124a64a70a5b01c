#include "families/registry.hpp"

#include <utility>

namespace talvero::families {

std::vector<Family> builtin_families(FamilyHosts hosts) {
  std::vector<Family> families;
  families.push_back(make_path_family(std::move(hosts.paths)));
  families.push_back(make_window_family(hosts.windows));
  families.push_back(make_webview_family(hosts.windows));
  families.push_back(make_app_family(std::move(hosts.identity), hosts.state.app_listeners));
  families.push_back(make_resources_family(hosts.state.resources));
  return families;
}

}  // namespace talvero::families
