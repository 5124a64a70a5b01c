#pragma once
// The host's dispatcher: every call of either transport comes here from the call
// session (bridge/call_session.hpp), which has judged its invoke key. It has the grant
// decide and routes the call to a command family or to the program's own command
// handler.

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

// Which of the host's keys a call carries: the key of the platform's pages, the key of
// every other document (its calls are remote, whatever their origin), or neither.
enum class KeyMatch { none, own, remote };

// The command as the wrong-key line names it: at most its first 64 bytes.
inline constexpr std::size_t logged_command_bytes = 64;
// "invoke key mismatch for command <first 64 bytes as a JSON string>: call dropped\n".
[[nodiscard]] std::string key_mismatch_line(std::string_view command);
// Writes key_mismatch_line(command) to standard error.
void report_key_mismatch(std::string_view command) noexcept;

class Dispatcher {
 public:
  // The grant and the keys must outlive the dispatcher. Without a remote key, only
  // `key` is known.
  Dispatcher(const settings::AccessGrant& grant, const InvokeKey& key, std::string own_pages_base,
             const InvokeKey* remote_key = nullptr);

  // Which key `candidate` is: the one comparison of a call's key, made once per call.
  [[nodiscard]] KeyMatch match_key(std::string_view candidate) const noexcept;

  // Whether a call, judged without its body, may go on to have its body read: it
  // carries the key of the platform's pages (`key`, as match_key judged the message's),
  // no refusal, and the grant allows it. Every other call is answered (or dropped) the
  // same way whatever its body holds.
  [[nodiscard]] bool allows_body(const InvokeMessage& message, KeyMatch key, const CallContext& context) const noexcept;

  // Families are tried by name; registration order is kept. False for a duplicate name.
  bool register_family(CommandFamily family);
  void set_command_handler(CommandHandler handler);

  // Handles one call whose key match_key judged `key`. Sends exactly one reply through
  // `sink`, except for a call with a wrong invoke key: that is dropped with one line on
  // standard error and no reply. A message that carries a refusal gets that error once
  // its key has matched. A call with the remote key is judged as remote, whatever its
  // origin.
  void dispatch_invoke(InvokeMessage message, KeyMatch key, const CallContext& context,
                       ReplySink sink) const noexcept;

 private:
  const settings::AccessGrant& grant_;
  const InvokeKey& key_;
  const InvokeKey* remote_key_;
  std::string own_pages_base_;
  std::vector<CommandFamily> families_;
  CommandHandler command_handler_;
};

// "plugin {} not found".
[[nodiscard]] std::string plugin_not_found_text(std::string_view family);

}  // namespace talvero::bridge
