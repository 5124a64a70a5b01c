#include "bridge/invoke.hpp"

#include "bridge/text.hpp"

namespace talvero::bridge {

const std::string* find_header(const Headers& headers, std::string_view name) noexcept {
  for (const auto& [key, value] : headers) {
    if (equals_ignore_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

std::string body_too_large_text() {
  return "request body exceeds the limit of " + std::to_string(max_request_bytes) + " bytes";
}

std::string message_too_large_text() {
  return "message exceeds the limit of " + std::to_string(max_request_bytes) + " bytes";
}

std::string json_too_deep_text() {
  return "JSON nesting exceeds the limit of " + std::to_string(max_json_depth) + " levels";
}

bool json_nesting_exceeds(std::string_view text, std::size_t limit) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_string_literal(std::string_view text) {
  return to_json_text(nlohmann::json(std::string(text)));
}

InvokeReply InvokeReply::ok_json(const nlohmann::json& value) {
  return {Outcome::ok, JsonText{to_json_text(value)}};
}

InvokeReply InvokeReply::ok_json_text(std::string json_text) {
  return {Outcome::ok, JsonText{std::move(json_text)}};
}

InvokeReply InvokeReply::ok_bytes(Bytes bytes) { return {Outcome::ok, std::move(bytes)}; }

InvokeReply InvokeReply::error_text(std::string_view text) {
  return {Outcome::error, JsonText{json_string_literal(text)}};
}

InvokeReply InvokeReply::error_json(const nlohmann::json& value) {
  return {Outcome::error, JsonText{to_json_text(value)}};
}

const std::string* InvokeReply::json_text() const noexcept {
  const auto* json = std::get_if<JsonText>(&body);
  return json ? &json->text : nullptr;
}

}  // namespace talvero::bridge
