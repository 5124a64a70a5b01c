#pragma once
// Channels from command arguments: a page passes a `Channel`, which arrives as the text
// "__CHANNEL__:<callback id>", and the command sends it any number of messages, then an
// end marker when it lets the channel go. Messages are numbered as they are sent and
// the page puts them back in that order, so a channel may be sent on from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bridge/channel_store.hpp"
#include "bridge/invoke.hpp"
#include "util/result.hpp"

namespace talvero::bridge {

inline constexpr std::string_view channel_reference_prefix = "__CHANNEL__:";

// A channel message: JSON of at most this many bytes travels inside the script.
inline constexpr std::size_t channel_message_inline_json_max = 8191;
// A channel message: bytes travel inside the script up to this many.
inline constexpr std::size_t channel_message_inline_bytes_max = 1023;

// The callback id of a channel reference. The error is the reason of the argument
// error: "invalid channel string" without the prefix (or not a string), "invalid
// channel ID" when the prefix is not followed by an unsigned 32-bit decimal.
[[nodiscard]] util::Result<CallbackId> parse_channel_reference(const nlohmann::json& value);

// The script that delivers message `index` on `channel`: inside the script when small,
// otherwise stored for `document` and fetched by the page. Runs only in `document`.
[[nodiscard]] std::string channel_message_script(CallbackId channel, std::uint32_t index, ReplyBody body,
                                                 ChannelDataStore& store, DocumentRef document);

// The end marker after `count` messages, for the document that drew `token`.
[[nodiscard]] std::string channel_end_script(std::uint64_t token, CallbackId channel, std::uint32_t count);

// Hands one script to the GUI thread for the web view the channel belongs to. The
// glue drops it when that web view, or the document that made the call, is gone.
using ScriptDelivery = std::function<void(std::string script)>;

// The host's end of one channel. Held by the command through a shared_ptr; when the
// last holder lets it go the end marker is sent, once. `send` may be called from any
// thread.
class Channel {
 public:
  // `document` made the call that passed the channel; large bodies are stored for it.
  Channel(CallbackId id, ChannelDataStore& store, DocumentRef document, ScriptDelivery deliver);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  [[nodiscard]] CallbackId id() const noexcept { return id_; }

  void send(const nlohmann::json& value);
  void send_bytes(Bytes bytes);

 private:
  void send_body(ReplyBody body);

  CallbackId id_;
  ChannelDataStore& store_;
  DocumentRef document_;
  ScriptDelivery deliver_;
  std::atomic<std::uint32_t> next_index_{0};
};

// Opens the host end of a channel for the document of a call. Supplied by the glue.
using ChannelOpener = std::function<std::shared_ptr<Channel>(DocumentRef document, CallbackId id)>;

// The host ends of channels that are held, by document and id. The page numbers one
// stream per channel, so a channel passed again (to a second command, or as the handler
// of several menu items) while its host end is held gets that same end, and the stream
// ends once, when the last holder lets it go. `open` may be called from any thread.
class ChannelTable {
 public:
  // `delivery` gives the script delivery of a document's channels.
  ChannelTable(ChannelDataStore& store, std::function<ScriptDelivery(DocumentRef)> delivery);

  [[nodiscard]] std::shared_ptr<Channel> open(DocumentRef document, CallbackId id);

  // Entries in the table: the held channels, and ended ones not yet swept out (at most
  // as many again as were held at the last sweep, and a few).
  [[nodiscard]] std::size_t size() const;

 private:
  struct Key {
    DocumentRef document;
    CallbackId id = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };
  ChannelDataStore& store_;
  std::function<ScriptDelivery(DocumentRef)> delivery_;
  mutable std::mutex mutex_;
  std::unordered_map<Key, std::weak_ptr<Channel>, KeyHash> held_;
  // Ended channels are swept out when the table reaches this size, which is then set to
  // twice what is left: a sweep costs no more than the opens since the last one.
  std::size_t sweep_at_ = 64;
};

}  // namespace talvero::bridge
