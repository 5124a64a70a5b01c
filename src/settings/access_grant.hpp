#pragma once
// The compiled-in access grant: which page may call which host command, and the
// catalogue of permissions that the command groups define. Built once at start-up,
// never changed afterwards, read from any thread without locks.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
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
  UrlPattern url;
};
using RuleContext = std::variant<LocalContext, RemoteContext>;

// One way in which a command may be called.
struct CommandRule {
  RuleContext context;
  std::vector<WildcardPattern> windows;   // the rule applies in a window matching one of these
  std::vector<WildcardPattern> webviews;  // ... or in a web view matching one of these
  std::optional<std::uint64_t> scopeId;   // key into AccessGrant::commandScopes
};

// Values a command receives with a call; their meaning belongs to the command.
struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // permission identifiers, in order
};

struct PermissionEntry {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowCommands;
  std::vector<std::string> denyCommands;
  std::optional<std::vector<nlohmann::json>> allowScope;
  std::optional<std::vector<nlohmann::json>> denyScope;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;
};

// One catalogue entry: the permissions a command group defines.
struct ServicePermissions {
  std::optional<PermissionGroup> defaultSet;
  std::map<std::string, PermissionEntry, std::less<>> permissions;
  std::map<std::string, PermissionGroup, std::less<>> permissionGroups;
  std::optional<nlohmann::json> globalScopeSchema;
};

using RuleList = std::vector<CommandRule>;

struct AccessGrant {
  std::map<std::string, RuleList, std::less<>> allowed;  // command key -> non-empty rules
  std::map<std::string, RuleList, std::less<>> denied;
  std::map<std::uint64_t, ScopeValues> commandScopes;
  std::map<std::string, ScopeValues, std::less<>> globalScopes;  // catalogue key -> values
  std::map<std::string, ServicePermissions, std::less<>> catalogue;

  // Lookups by exact, case-sensitive key. The results borrow from the grant.
  [[nodiscard]] const RuleList* allowed_rules(std::string_view command_key) const noexcept;
  [[nodiscard]] const RuleList* denied_rules(std::string_view command_key) const noexcept;
  [[nodiscard]] const ScopeValues* command_scope(std::uint64_t scope_id) const noexcept;
  [[nodiscard]] const ScopeValues* global_scope(std::string_view catalogue_key) const noexcept;
  [[nodiscard]] bool has_catalogue_entry(std::string_view catalogue_key) const noexcept;
};

// The catalogue key under which the program's own commands would be listed.
inline constexpr std::string_view app_acl_key = "__app-acl__";

// The permission identifier for a command: "allow-"/"deny-" + name with '_' -> '-'.
[[nodiscard]] std::string permission_identifier(std::string_view prefix, std::string_view command);

// Builds this program's grant. Called once at start-up, on the settings thread.
[[nodiscard]] AccessGrant build_access_grant();

}  // namespace talvero::settings
