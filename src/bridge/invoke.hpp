#pragma once
// The shared types of one page call: the message as the dispatcher receives it and the
// answer that goes back to the page.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace talvero::bridge {

// Id of a page callback, drawn by the page.
using CallbackId = std::uint32_t;

using Bytes = std::vector<std::uint8_t>;

// Header (name, value) pairs in the order received. Names compare without ASCII case.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, looked up without regard to ASCII case in the name.
[[nodiscard]] const std::string* find_header(const Headers& headers, std::string_view name) noexcept;

// A command's arguments: a JSON value, or raw bytes.
using InvokeBody = std::variant<nlohmann::json, Bytes>;

// Limits on what a page may send. The largest real arguments are icon images (window
// and tray icons): a 512 x 512 RGBA image is 1 MiB as bytes and under 4 MiB as a JSON
// array of numbers. Real arguments nest a few levels (menus with submenus).
inline constexpr std::size_t max_request_bytes = 4 * 1024 * 1024;  // scheme body, message text
inline constexpr std::size_t max_json_depth = 128;                 // arrays and objects

// "request body exceeds the limit of 4194304 bytes" and its message-handler twin.
[[nodiscard]] std::string body_too_large_text();
[[nodiscard]] std::string message_too_large_text();
// "JSON nesting exceeds the limit of 128 levels".
[[nodiscard]] std::string json_too_deep_text();

// Whether JSON text opens more than `limit` arrays and objects inside one another.
// Counts brackets outside strings only; does not validate the text.
[[nodiscard]] bool json_nesting_exceeds(std::string_view text, std::size_t limit = max_json_depth) noexcept;

// JSON text with every lone UTF-16 surrogate escape ("\\ud83d" without its pair, as
// JSON.stringify writes a string cut inside an emoji) replaced by "\\ufffd", and any
// ill-formed UTF-8 by U+FFFD; nothing when the text holds neither.
[[nodiscard]] std::optional<std::string> repair_json_text(std::string_view text);

// Parses JSON text; a text that fails only for lone surrogates or ill-formed UTF-8 is
// read as repair_json_text gives it, so that those become U+FFFD. Throws the parser's
// error otherwise.
[[nodiscard]] nlohmann::json parse_json_lenient(std::string_view text);

struct InvokeMessage {
  std::string command;  // full command name as the page sent it
  CallbackId callback = 0;
  CallbackId error = 0;
  // The calling document's origin, "scheme://host[:port]", as the glue recorded it when
  // the document was committed (for both transports).
  std::string origin;
  InvokeBody body;
  Headers headers;
  std::string invoke_key;
  // Set when the call could be read but not accepted (too large, nested too deep): the
  // dispatcher answers this error once the invoke key has matched.
  std::optional<std::string> refusal;
  // Set when the call comes from a frame other than the committed document (a frame of
  // another origin inside the page; see bind_to_document): it is judged as remote,
  // whatever its origin says.
  bool from_other_frame = false;
  // The token that the calling document's bridge drew (see DocumentRef); 0 when the
  // call carried none or a malformed one.
  std::uint64_t document_token = 0;
};

// Where a call carries its document's token: a header of the scheme, a member of the
// message-handler text. The token is 16 lowercase hexadecimal digits, not all zero.
inline constexpr std::string_view document_token_header = "Bridge-Document";
inline constexpr std::string_view document_token_member = "__BRIDGE_DOCUMENT__";

// The token of `text`; 0 when it is not 16 lowercase hexadecimal digits.
[[nodiscard]] std::uint64_t parse_document_token(std::string_view text) noexcept;
// The token as a JavaScript string literal: 16 digits between double quotes.
[[nodiscard]] std::string document_token_literal(std::uint64_t token);

// Serialized JSON, kept apart from raw bytes.
struct JsonText {
  std::string text;
  bool operator==(const JsonText&) const = default;
};

using ReplyBody = std::variant<JsonText, Bytes>;

struct InvokeReply {
  enum class Outcome { ok, error };

  Outcome outcome = Outcome::ok;
  ReplyBody body = JsonText{"null"};

  [[nodiscard]] static InvokeReply ok_json(const nlohmann::json& value);
  [[nodiscard]] static InvokeReply ok_bytes(Bytes bytes);
  // An error whose value is a JSON string holding `text`.
  [[nodiscard]] static InvokeReply error_text(std::string_view text);

  [[nodiscard]] bool is_ok() const noexcept { return outcome == Outcome::ok; }
  [[nodiscard]] bool is_bytes() const noexcept { return std::holds_alternative<Bytes>(body); }
  // The JSON text of the body; nothing for raw bytes.
  [[nodiscard]] const std::string* json_text() const noexcept;
};

// Compact JSON text; invalid UTF-8 inside strings becomes U+FFFD instead of throwing.
[[nodiscard]] std::string to_json_text(const nlohmann::json& value);

// A JSON string literal holding `text` (invalid UTF-8 becomes U+FFFD).
[[nodiscard]] std::string json_string_literal(std::string_view text);

}  // namespace talvero::bridge
