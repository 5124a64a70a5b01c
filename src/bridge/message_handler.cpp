#include "bridge/message_handler.hpp"

#include <utility>

#include "bridge/text.hpp"

namespace talvero::bridge {
namespace {

using nlohmann::json;

bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

Error missing(std::string_view field) { return Error{"missing field `" + std::string(field) + "`"}; }

Error wrong_type(std::string_view field, std::string_view expected) {
  return Error{"invalid type for field `" + std::string(field) + "`: expected " + std::string(expected)};
}

// A member that must be an unsigned 32-bit integer.
std::optional<CallbackId> callback_member(const json& object, std::string_view field,
                                          std::optional<Error>& failure) {
  const auto it = object.find(field);
  if (it == object.end()) {
    failure = missing(field);
    return std::nullopt;
  }
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFull) {
    failure = wrong_type(field, "an unsigned 32-bit integer");
    return std::nullopt;
  }
  return static_cast<CallbackId>(it->get<std::uint64_t>());
}

}  // namespace

Result<HandlerMessage> parse_handler_message(std::string_view text, std::string_view webview_url) noexcept {
  try {
    json root;
    try {
      root = json::parse(text);
    } catch (const json::exception& e) {
      return Error{e.what()};
    }
    if (!root.is_object()) return Error{"invalid type: expected a message object"};

    HandlerMessage result;
    InvokeMessage& message = result.message;

    const auto cmd = root.find("cmd");
    if (cmd == root.end()) return missing("cmd");
    if (!cmd->is_string()) return wrong_type("cmd", "a string");
    message.command = cmd->get<std::string>();

    std::optional<Error> failure;
    const auto callback = callback_member(root, "callback", failure);
    if (failure) return *failure;
    const auto error = callback_member(root, "error", failure);
    if (failure) return *failure;
    message.callback = *callback;
    message.error = *error;

    const auto payload = root.find("payload");
    message.body = payload == root.end() ? json(nullptr) : std::move(*payload);

    if (const auto options = root.find("options"); options != root.end() && !options->is_null()) {
      if (!options->is_object()) return wrong_type("options", "an object");
      if (const auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
        if (!headers->is_object()) return wrong_type("options.headers", "an object of strings");
        for (const auto& [name, value] : headers->items()) {
          if (!value.is_string()) return wrong_type("options.headers", "an object of strings");
          const std::string& text_value = value.get_ref<const std::string&>();
          if (is_header_name(name) && is_visible_ascii(text_value)) {
            message.headers.emplace_back(name, text_value);
          }
        }
      }
      if (const auto blocked = options->find("customProtocolIpcBlocked");
          blocked != options->end() && !blocked->is_null()) {
        if (!blocked->is_boolean()) return wrong_type("options.customProtocolIpcBlocked", "a boolean");
        result.customProtocolIpcBlocked = blocked->get<bool>();
      }
    }

    const auto key = root.find("__BRIDGE_INVOKE_KEY__");
    if (key == root.end()) return missing("__BRIDGE_INVOKE_KEY__");
    if (!key->is_string()) return wrong_type("__BRIDGE_INVOKE_KEY__", "a string");
    message.invoke_key = key->get<std::string>();

    message.origin = std::string(webview_url);
    return result;
  } catch (const std::exception& e) {
    return Error{e.what()};
  } catch (...) {
    return Error{"invalid message"};
  }
}

std::string handler_error_script(std::string_view error_text) {
  return "console.error(" + json_string_literal(error_text) + ")";
}

}  // namespace talvero::bridge
