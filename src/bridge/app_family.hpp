#pragma once
// The identity commands of the `app` family: fixed answers about the program.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command.hpp"

namespace talvero::bridge {

// The version text of the bridge layer itself.
inline constexpr std::string_view bridge_version = "2.0.0";

struct AppIdentity {
  std::string name;        // "Talvero"
  std::string version;     // "1.0.0"
  std::string identifier;  // "com.talvero.desktop"
  std::string bridge_version{talvero::bridge::bridge_version};
  std::optional<std::string> bundle_type;  // none recorded by this build: null
};

// The answer of an identity command (`name`, `version`, `identifier`, `bridge_version`,
// `bundle_type`), or nothing for any other command.
[[nodiscard]] std::optional<nlohmann::json> app_identity_answer(const AppIdentity& identity,
                                                                std::string_view command);

// The family "app" offering the five identity commands.
[[nodiscard]] CommandFamily make_app_identity_family(AppIdentity identity);

}  // namespace talvero::bridge
