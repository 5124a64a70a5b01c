#include "bridge/invoke.hpp"

#include "bridge/text.hpp"

namespace talvero::bridge {

const std::string* find_header(const Headers& headers, std::string_view name) noexcept {
  for (const auto& [key, value] : headers) {
    if (equals_ignore_ascii_case(key, name)) return &value;
  }
  return nullptr;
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
