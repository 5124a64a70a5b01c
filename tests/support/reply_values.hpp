#pragma once
// Replies made straight from JSON text or an error value, for tests that feed the
// reply renderer text of a chosen shape and size.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "bridge/invoke.hpp"

namespace talvero::test_support {

// An answer whose body is `json_text` as given (it must be valid JSON).
inline bridge::InvokeReply ok_json_text(std::string json_text) {
  return {bridge::InvokeReply::Outcome::ok, bridge::JsonText{std::move(json_text)}};
}

// A rejection whose value is `value` (any JSON, not only a string).
inline bridge::InvokeReply error_json(const nlohmann::json& value) {
  return {bridge::InvokeReply::Outcome::error, bridge::JsonText{bridge::to_json_text(value)}};
}

}  // namespace talvero::test_support
