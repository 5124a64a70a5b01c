#pragma once
// Replies of the message-handler transport: each InvokeReply becomes one script that the
// glue evaluates in the calling web view. Large object, array and byte replies go
// through a one-off channel: the body waits in the channel-data store and the script
// makes the page fetch it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/channel_store.hpp"
#include "bridge/invoke.hpp"

namespace talvero::bridge {

// One-off channel: JSON of at most this many bytes travels inside the script.
inline constexpr std::size_t channel_inline_json_max = 8191;
// One-off channel: bytes travel inside the script when there are fewer than this.
inline constexpr std::size_t channel_inline_bytes_limit = 1024;
// Object and array JSON longer than this is written as JSON.parse('...').
inline constexpr std::size_t json_parse_threshold = 10240;
// The JSON.parse form must stay shorter than this (2^30 - 2) to be used.
inline constexpr std::size_t json_parse_form_limit = 1073741822;

inline constexpr std::string_view channel_id_header = "Bridge-Channel-Id";

// JSON text made safe to place inside a script: the line terminators U+2028 and U+2029
// and '<' (which could close a <script> element) are written as \u2028, \u2029 and
// \u003c. Outside strings valid JSON holds none of them, so the value is unchanged; the
// same escapes keep the text of a quoted string literal.
// The one escaping of page text in the scripts the host builds: replies, channel
// messages (menu and tray activations among them), emitted events and listener records
// put every text that came from a page through it.
[[nodiscard]] std::string script_safe_json(std::string_view json_text);

// Several reply scripts for one document as one script, in order. Each runs on its
// own: one that throws (a page callback that fails) leaves the others to run.
[[nodiscard]] std::string join_reply_scripts(std::span<const std::string> scripts);

// How a delivered value is written in the script. Every form is a literal (a number, a
// string, or JSON text as it stands), so that nothing in the page runs while the script's
// arguments are evaluated, whatever document the script lands in; the page's bridge
// checks the document first and then builds the value with the built-ins it took at
// document start.
enum class ValueForm {
  literal = 0,       // JSON text as it stands: the value
  json_text = 1,     // a single-quoted string holding JSON text, parsed by the bridge
  buffer = 2,        // a JSON array of byte values: an ArrayBuffer of those bytes
  base64_array = 3,  // a single-quoted base64 string: the array of its byte values
  fetch = 4,         // a stored body's data id: the bridge fetches it; the value is the body
  end = 5,           // a channel's end marker: {end: true, index}; the literal is null
};

struct DeliveredValue {
  ValueForm form = ValueForm::literal;
  std::string literal;
};

// The head of every delivery script: the bridge's entry for host deliveries.
inline constexpr std::string_view deliver_head = "window.__BRIDGE_INTERNALS__.deliver(";

// "window.__BRIDGE_INTERNALS__.deliver("<token>", <id>, <form>, <literal>)": hands the
// value to callback `id` in the document that drew `token`, and in no other. With
// `index` (a channel message) the callback gets {message: value, index}.
[[nodiscard]] std::string callback_script(std::uint64_t token, CallbackId id, const DeliveredValue& value,
                                          std::optional<std::uint32_t> index = std::nullopt);

// The value of JSON text: the text made script-safe, or, when it is an object or array
// longer than json_parse_threshold and the form stays shorter than `form_limit`, the
// json_text form ('...' with '\\', '\'' and line breaks escaped), which the page parses
// far quicker than a literal.
[[nodiscard]] DeliveredValue callback_argument(std::string_view json_text,
                                               std::size_t form_limit = json_parse_form_limit);

// The bytes as a JSON array of numbers, "[1,2,3]".
[[nodiscard]] std::string bytes_json_array(std::span<const std::uint8_t> bytes);

// Byte arrays longer than this are written in a script as base64 that the page decodes:
// the value is the same array of numbers, but its text is a third of the literal's and
// the page decodes it far faster than the engine parses a literal of a million numbers.
inline constexpr std::size_t bytes_literal_max = 1023;

// The value that is the array of the byte values: the JSON array up to
// bytes_literal_max bytes, the base64 form above that.
[[nodiscard]] DeliveredValue bytes_array_value(std::span<const std::uint8_t> bytes);

// The script that makes the page fetch stored body `data_id` and runs `callback` with
// the body (as {message: body, index} with `index`).
[[nodiscard]] std::string channel_fetch_script(std::uint64_t token, std::uint32_t data_id, CallbackId callback,
                                               std::optional<std::uint32_t> index = std::nullopt);

// What a message-handler reply sink remembers of its call.
struct ReplyRoute {
  CallbackId callback = 0;
  CallbackId error = 0;
  std::string command;
  bool customProtocolIpcBlocked = false;
};

// The script that delivers `reply` to `document` (its token). May store the body for
// `document` in `store`: the caller checks first that `document` is still the one its
// web view shows.
[[nodiscard]] std::string render_reply_script(InvokeReply reply, const ReplyRoute& route,
                                              ChannelDataStore& store, DocumentRef document) noexcept;

}  // namespace talvero::bridge
