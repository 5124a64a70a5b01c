/*
 * Answers identity queries from one fixed record. A single lookup decides both whether the family
 * offers a command and what it replies, so the two cannot drift apart; an empty optional means an
 * unknown command, which the handler rejects.
 */
#include "bridge/app_family.hpp"

#include <memory>
#include <utility>

namespace talvero::bridge {

std::optional<nlohmann::json> app_identity_answer(const AppIdentity& identity, std::string_view command) {
  if (command == "name") return nlohmann::json(identity.name);
  if (command == "version") return nlohmann::json(identity.version);
  if (command == "identifier") return nlohmann::json(identity.identifier);
  if (command == "bridge_version") return nlohmann::json(identity.bridge_version);
  if (command == "bundle_type") {
    // A JSON null still counts as an answer: the optional holds a value, so the command is offered
    // and resolves to null.
    return identity.bundle_type ? nlohmann::json(*identity.bundle_type) : nlohmann::json(nullptr);
  }
  return std::nullopt;
}

CommandFamily make_app_identity_family(AppIdentity identity) {
  auto shared = std::make_shared<const AppIdentity>(std::move(identity));
  return CommandFamily{
      "app", [shared](std::string_view command) { return app_identity_answer(*shared, command).has_value(); },
      [shared](CommandCall call, ReplySink& sink) {
        if (auto answer = app_identity_answer(*shared, call.command)) {
          sink.resolve(*answer);
        } else {
          sink.reject("Command " + call.command + " not found");
        }
      }};
}

}  // namespace talvero::bridge
