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

struct InvokeMessage {
  std::string command;  // full command name as the page sent it
  CallbackId callback = 0;
  CallbackId error = 0;
  std::string origin;  // scheme: the Origin header; message handler: the web view's address
  InvokeBody body;
  Headers headers;
  std::string invoke_key;
};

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
  [[nodiscard]] static InvokeReply ok_json_text(std::string json_text);  // trusted JSON text
  [[nodiscard]] static InvokeReply ok_bytes(Bytes bytes);
  // An error whose value is a JSON string holding `text`.
  [[nodiscard]] static InvokeReply error_text(std::string_view text);
  [[nodiscard]] static InvokeReply error_json(const nlohmann::json& value);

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
