#pragma once
// What a command handler sees of a call, the sink it answers through, and the
// command family's table that the dispatcher routes to.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/authorization.hpp"
#include "bridge/channel_store.hpp"
#include "bridge/invoke.hpp"
#include "util/result.hpp"

namespace talvero::bridge {

// Where a call came from: the calling window and web view, and the document that the
// web view showed when the call arrived (its id and document generation). Replies,
// channel data and events for the call go only to that document: the glue checks the
// generation again on the GUI thread just before it delivers anything.
struct CallContext {
  std::string window_label = "main";
  std::string webview_label = "main";
  OwnerId owner = 0;
  std::uint64_t document_generation = 0;
  std::uint64_t document_token = 0;  // the page's token for its document (see DocumentRef)

  [[nodiscard]] DocumentRef document() const noexcept { return {owner, document_generation, document_token}; }
};

// One authorised call as a handler receives it.
struct CommandCall {
  std::string command;  // the command part for a family; the full name for the program's own
  InvokeBody body;
  Headers headers;
  GrantEntries entries;  // the grant rules that let the call through (for scopes)
  CallContext context;
};

// The error that settles a call whose handler let its reply sink go without answering.
inline constexpr std::string_view dropped_reply_text = "the command ended without a reply";

// Carries one reply back by the transport that brought the call. Move-only; the first
// reply is delivered and any later one is ignored. May be used from any thread: the
// transport's glue moves the reply to the GUI thread itself. A sink that is destroyed
// (or assigned over) while still pending rejects the call with `dropped_reply_text`,
// so that no page promise hangs and no scheme request stays open; `discard` is the one
// way to drop a call on purpose.
class ReplySink {
 public:
  ReplySink() = default;  // delivers nowhere
  explicit ReplySink(std::function<void(InvokeReply)> deliver) : deliver_(std::move(deliver)) {}
  ReplySink(ReplySink&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}
  ReplySink& operator=(ReplySink&& other) noexcept;
  ReplySink(const ReplySink&) = delete;
  ReplySink& operator=(const ReplySink&) = delete;
  ~ReplySink();

  void send(InvokeReply reply) noexcept;
  void resolve(const nlohmann::json& value) noexcept;
  void resolve_bytes(Bytes bytes) noexcept;
  void reject(std::string_view error_text) noexcept;
  // Drops the call without any reply (a call with a wrong invoke key).
  void discard() noexcept { deliver_ = nullptr; }

  // Whether no reply has gone through this sink yet.
  [[nodiscard]] bool pending() const noexcept { return static_cast<bool>(deliver_); }

 private:
  std::function<void(InvokeReply)> deliver_;
};

// One row of a family's table: a command (its part after the '|') and what runs a call
// of it. A family of src/families/ makes its rows with `families::command`, which
// decodes the call's arguments and hands them to the command's handler. The row
// answers through the sink, now or later (it may move the sink into work for another
// thread).
struct CommandRow {
  std::string name;
  std::function<void(CommandCall& call, ReplySink& sink)> run;
};

// A command family: its name and its table, which is all that it offers. The
// dispatcher finds the family by name, then the row by command, and runs the row.
struct CommandFamily {
  std::string name;
  std::vector<CommandRow> commands;

  // The row of `command`; null when the family does not offer it.
  [[nodiscard]] const CommandRow* find(std::string_view command) const noexcept;
  [[nodiscard]] bool offers(std::string_view command) const noexcept { return find(command) != nullptr; }
  // Runs the row of `call.command`, or rejects the call with "Command {} not found".
  void handle(CommandCall call, ReplySink& sink) const;
};

// The program's own command handler, for names without "plugin:". Returns false, leaving
// the sink alone, when it does not know the name.
using CommandHandler = std::function<bool(CommandCall& call, ReplySink& sink)>;

// "Command {} not found".
[[nodiscard]] std::string command_not_found_text(std::string_view command);
// "invalid args `{}` for command `{}`: {}".
[[nodiscard]] std::string invalid_args_text(std::string_view argument, std::string_view command,
                                            std::string_view reason);
// "command {} missing required key {}".
[[nodiscard]] std::string missing_key_text(std::string_view command, std::string_view key);

}  // namespace talvero::bridge
