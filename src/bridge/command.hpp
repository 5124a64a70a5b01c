#pragma once
// What a command handler sees of a call, the sink it answers through, and the
// command-family record the dispatcher routes to.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/authorization.hpp"
#include "bridge/channel_store.hpp"
#include "bridge/invoke.hpp"
#include "bridge/result.hpp"

namespace talvero::bridge {

// Where a call came from: the calling window and web view, and the web view's id in
// the channel-data store.
struct CallContext {
  std::string window_label = "main";
  std::string webview_label = "main";
  OwnerId owner = 0;
};

// One authorised call as a handler receives it.
struct CommandCall {
  std::string command;  // the command part for a family; the full name for the program's own
  InvokeBody body;
  Headers headers;
  GrantEntries entries;  // the grant rules that let the call through (for scopes)
  CallContext context;
};

// Carries one reply back by the transport that brought the call. Move-only; the first
// reply is delivered and any later one is ignored. May be used from any thread: the
// transport's glue moves the reply to the GUI thread itself. A sink destroyed without a
// reply sends nothing.
class ReplySink {
 public:
  ReplySink() = default;  // delivers nowhere
  explicit ReplySink(std::function<void(InvokeReply)> deliver) : deliver_(std::move(deliver)) {}
  ReplySink(ReplySink&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}
  ReplySink& operator=(ReplySink&& other) noexcept {
    deliver_ = std::exchange(other.deliver_, nullptr);
    return *this;
  }
  ReplySink(const ReplySink&) = delete;
  ReplySink& operator=(const ReplySink&) = delete;
  ~ReplySink() = default;

  void send(InvokeReply reply) noexcept;
  void resolve(const nlohmann::json& value) noexcept;
  void resolve_bytes(Bytes bytes) noexcept;
  void reject(std::string_view error_text) noexcept;

  // Whether no reply has gone through this sink yet.
  [[nodiscard]] bool pending() const noexcept { return static_cast<bool>(deliver_); }

 private:
  std::function<void(InvokeReply)> deliver_;
};

// A command family: a name, whether it offers a command (by its command part), and the
// handler. The handler answers through the sink, now or later (it may move the sink
// into work for another thread).
struct CommandFamily {
  std::string name;
  std::function<bool(std::string_view command)> offers;
  std::function<void(CommandCall call, ReplySink& sink)> handle;
};

// The program's own command handler, for names without "plugin:". Returns false, leaving
// the sink alone, when it does not know the name.
using CommandHandler = std::function<bool(CommandCall& call, ReplySink& sink)>;

// "invalid args `{}` for command `{}`: {}".
[[nodiscard]] std::string invalid_args_text(std::string_view argument, std::string_view command,
                                            std::string_view reason);
// "command {} missing required key {}".
[[nodiscard]] std::string missing_key_text(std::string_view command, std::string_view key);

// The member `key` of a JSON object body, or the missing-key text as the error.
[[nodiscard]] Result<nlohmann::json> required_argument(const CommandCall& call, std::string_view key);

}  // namespace talvero::bridge
