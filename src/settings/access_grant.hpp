#pragma once
// The compiled-in access grant: which page may call which host command. Built once at
// start-up, never changed afterwards, read from any thread without locks.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/url_pattern.hpp"
#include "util/wildcard.hpp"

namespace talvero::settings {

// The call must come from one of the application's own pages.
struct LocalContext {};
// The calling page's URL must match the pattern.
struct RemoteContext {
  util::UrlPattern url;
};
using RuleContext = std::variant<LocalContext, RemoteContext>;

// One way in which a command may be called.
struct CommandRule {
  RuleContext context;
  std::vector<util::WildcardPattern> windows;   // the rule applies in a window matching one of these
  std::vector<util::WildcardPattern> webviews;  // ... or in a web view matching one of these
};

using RuleList = std::vector<CommandRule>;

struct AccessGrant {
  std::map<std::string, RuleList, std::less<>> allowed;  // command key -> non-empty rules
  std::map<std::string, RuleList, std::less<>> denied;   // checked first; empty in this program

  // Lookups by exact, case-sensitive key. The results borrow from the grant.
  [[nodiscard]] const RuleList* allowed_rules(std::string_view command_key) const noexcept;
  [[nodiscard]] const RuleList* denied_rules(std::string_view command_key) const noexcept;
};

// Builds this program's grant. Called once at start-up, on the settings thread.
[[nodiscard]] AccessGrant build_access_grant();

}  // namespace talvero::settings
