#pragma once
// The family `app`: the program's identity, and the bookkeeping of application-level
// listeners. No application-level events exist on Linux, so a listener is only kept
// (bounded per page, forgotten with the page's document) until it is removed.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/channel_store.hpp"
#include "families/family.hpp"

namespace talvero::families {

// The version text of the bridge layer itself.
inline constexpr std::string_view bridge_version = "2.0.0";

struct AppIdentity {
  std::string name;        // "Talvero"
  std::string version;     // "1.0.0"
  std::string identifier;  // "com.talvero.desktop"
  std::string bridge_version{families::bridge_version};
  std::optional<std::string> bundle_type;  // none recorded by this build: null
};

// Listeners registered through `register_listener`, per web view.
class AppListeners {
 public:
  // At most this many per web view; one more is refused.
  static constexpr std::size_t per_page_limit = 256;

  // False when the page already holds `per_page_limit` listeners.
  bool add(bridge::OwnerId owner, std::string event, std::uint32_t channel);
  void remove(bridge::OwnerId owner, const std::string& event, std::uint32_t channel);
  // Forgets the listeners of the web view whose document has gone.
  void document_gone(const bridge::GoneDocument& gone);
  [[nodiscard]] std::size_t count(bridge::OwnerId owner) const;

 private:
  mutable std::mutex mutex_;
  std::map<bridge::OwnerId, std::set<std::pair<std::string, std::uint32_t>>> listeners_;
};

// The family "app": `name`, `version`, `identifier`, `bridge_version`, `bundle_type`,
// `register_listener` ({event, handler}) and `remove_listener` ({event, channelId}).
// `listeners` must outlive the family.
[[nodiscard]] Family make_app_family(AppIdentity identity, AppListeners& listeners);

}  // namespace talvero::families
