#pragma once
// The host's dispatcher: every call of either transport comes here. It tests the
// invoke key, has the grant decide, and routes the call to a command family or to the
// program's own command handler.

#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.hpp"
#include "bridge/invoke_key.hpp"
#include "settings/access_grant.hpp"

namespace talvero::bridge {

// A command name split for routing: the family after "plugin:" up to the first '|', and
// the text between the first and a second '|' (empty when there is no '|').
struct CommandName {
  bool is_family = false;
  std::string_view family;
  std::string_view command;  // the full name when !is_family
};
[[nodiscard]] CommandName split_command_name(std::string_view name) noexcept;

class Dispatcher {
 public:
  // The grant and the key must outlive the dispatcher.
  Dispatcher(const settings::AccessGrant& grant, const InvokeKey& key, std::string own_pages_base);

  // Families are tried by name; registration order is kept. False for a duplicate name.
  bool register_family(CommandFamily family);
  void set_command_handler(CommandHandler handler);
  [[nodiscard]] std::vector<std::string> family_names() const;

  // Handles one call. Sends exactly one reply through `sink`, except for a call with a
  // wrong invoke key: that is dropped with one line on standard error and no reply.
  // A message that carries a refusal gets that error once its key has matched.
  void dispatch_invoke(InvokeMessage message, const CallContext& context, ReplySink sink) const noexcept;

 private:
  const settings::AccessGrant& grant_;
  const InvokeKey& key_;
  std::string own_pages_base_;
  std::vector<CommandFamily> families_;
  CommandHandler command_handler_;
};

// "Command {} not found".
[[nodiscard]] std::string command_not_found_text(std::string_view command);
// "plugin {} not found".
[[nodiscard]] std::string plugin_not_found_text(std::string_view family);

}  // namespace talvero::bridge
