/*
 * Turns the text of one script message into a HandlerMessage. Text within the limits is parsed
 * whole; oversized or deeply nested text goes through a streaming reader that builds a small
 * object of the same shape. Both paths end in parse_message_object, so the required members are
 * checked by the same code, and the second path then adds the refusal. Exceptions become error
 * values, since the entry point is noexcept.
 */
#include "bridge/message_handler.hpp"

#include <utility>

#include "bridge/reply_script.hpp"
#include "util/text.hpp"

namespace talvero::bridge {
namespace {

using nlohmann::json;

// An empty name is refused; otherwise each character must be an ASCII letter, a digit or one of
// the listed marks.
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

util::Error missing(std::string_view field) { return util::Error{"missing field `" + std::string(field) + "`"}; }

util::Error wrong_type(std::string_view field, std::string_view expected) {
  return util::Error{"invalid type for field `" + std::string(field) + "`: expected " + std::string(expected)};
}

// A member that must be an unsigned 32-bit integer.
std::optional<CallbackId> callback_member(const json& object, std::string_view field,
                                          std::optional<util::Error>& failure) {
  const auto it = object.find(field);
  if (it == object.end()) {
    failure = missing(field);
    return std::nullopt;
  }
  // The type test comes first, so the conversion sees unsigned integers alone: -1 and 1.0 fail it.
  // 4294967295 passes the range test and 4294967296 does not.
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFull) {
    failure = wrong_type(field, "an unsigned 32-bit integer");
    return std::nullopt;
  }
  return static_cast<CallbackId>(it->get<std::uint64_t>());
}

// Reads only the envelope of a message that is too large or nested too deep to be
// parsed whole: the members `cmd`, `callback`, `error`, `__BRIDGE_INVOKE_KEY__` and
// `options.customProtocolIpcBlocked`, skipping everything else without building it.
// The parser walks nesting with its own stack, so depth costs no recursion.
class EnvelopeReader : public nlohmann::json_sax<json> {
 public:
  // Laid out like the message root, so that parse_message_object can read it unchanged.
  json envelope = json::object();

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t& v) override { return value(v); }
  bool binary(binary_t&) override { return value(nullptr); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    // Depth 1 holds the root's member names and depth 2 those one level down. Deeper keys are
    // dropped, which also keeps the index inside the three slots.
    if (depth_ <= 2) key_[depth_] = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

  std::string error;
  bool root_is_object = false;

 private:
  bool open(bool object) {
    if (depth_ == 0) root_is_object = object;
    // An array under `options` creates nothing here, so on this path it counts as absent instead
    // of as a wrong type.
    if (depth_ == 1 && object && key_[1] == "options") envelope["options"] = json::object();
    ++depth_;
    // Array elements arrive without a key. Clearing the slot keeps them from being taken for a
    // member named by an earlier object at the same depth.
    if (depth_ <= 2) key_[depth_].clear();
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  bool value(json v) {
    // Keeps every other scalar member of the root, which is how the document token also reaches
    // the envelope. Objects and arrays are not stored: a message whose `cmd` is an object is
    // reported as missing `cmd`.
    if (depth_ == 1 && key_[1] != "payload" && key_[1] != "options") {
      envelope[key_[1]] = std::move(v);
    } else if (depth_ == 2 && key_[1] == "options" && key_[2] == "customProtocolIpcBlocked") {
      envelope["options"]["customProtocolIpcBlocked"] = std::move(v);
    }
    return true;
  }

  std::size_t depth_ = 0;
  std::string key_[3];
};

util::Result<HandlerMessage> parse_message_object(json root, std::string_view origin);

}  // namespace

util::Result<HandlerMessage> parse_handler_message(std::string_view text, std::string_view document_origin) noexcept {
  try {
    const bool too_large = text.size() > max_request_bytes;
    if (too_large || json_nesting_exceeds(text)) {
      // A failed parse leaves its reader partly filled, so the repaired text gets a fresh one.
      // `first` also keeps the error for the text as it came, which is the one returned if the
      // repair does not help.
      EnvelopeReader first;
      EnvelopeReader again;
      EnvelopeReader* reader = &first;
      if (!json::sax_parse(text, &first)) {
        const std::optional<std::string> repaired = repair_json_text(text);
        if (!repaired || !json::sax_parse(*repaired, &again)) return util::Error{first.error};
        reader = &again;
      }
      // A root that is an array or a scalar also parses without error, and is turned away here
      // before its envelope is used.
      if (!reader->root_is_object) return util::Error{"invalid type: expected a message object"};
      util::Result<HandlerMessage> result = parse_message_object(std::move(reader->envelope), document_origin);
      if (!result) return result;
      // Set after the envelope has passed the same checks as a normal message, so the callback ids
      // and the invoke key are present for the answer. When a text breaks both limits, the size is
      // the one reported.
      result.value().message.refusal = too_large ? message_too_large_text() : json_too_deep_text();
      return result;
    }
    json root;
    try {
      root = parse_json_lenient(text);
    } catch (const json::exception& e) {
      return util::Error{e.what()};
    }
    if (!root.is_object()) return util::Error{"invalid type: expected a message object"};
    return parse_message_object(std::move(root), document_origin);
  } catch (const std::exception& e) {
    return util::Error{e.what()};
  } catch (...) {
    return util::Error{"invalid message"};
  }
}

namespace {

util::Result<HandlerMessage> parse_message_object(json root, std::string_view origin) {
  HandlerMessage result;
  InvokeMessage& message = result.message;

  const auto cmd = root.find("cmd");
  if (cmd == root.end()) return missing("cmd");
  if (!cmd->is_string()) return wrong_type("cmd", "a string");
  message.command = cmd->get<std::string>();

  std::optional<util::Error> failure;
  const auto callback = callback_member(root, "callback", failure);
  // callback_member sets `failure` whenever it returns nothing, so these two checks must stay
  // ahead of the dereferences below.
  if (failure) return *failure;
  const auto error = callback_member(root, "error", failure);
  if (failure) return *failure;
  message.callback = *callback;
  message.error = *error;

  const auto payload = root.find("payload");
  // `root` is this function's own copy, so the payload can be moved out. A call without one gets
  // JSON null, as does a refused call, whose envelope leaves the payload out.
  message.body = payload == root.end() ? json(nullptr) : std::move(*payload);

  if (const auto options = root.find("options"); options != root.end() && !options->is_null()) {
    if (!options->is_object()) return wrong_type("options", "an object");
    if (const auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object()) return wrong_type("options.headers", "an object of strings");
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string()) return wrong_type("options.headers", "an object of strings");
        const std::string& text_value = value.get_ref<const std::string&>();
        // A bad name or value drops this entry and the call goes on, whereas a value that is not a
        // string fails the whole message above.
        if (is_header_name(name) && util::is_visible_ascii(text_value)) {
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

  // Unlike the invoke key, the token is optional here: an absent, non-string or malformed one
  // leaves 0 and the message still parses.
  if (const auto token = root.find(document_token_member); token != root.end() && token->is_string()) {
    message.document_token = parse_document_token(token->get_ref<const std::string&>());
  }

  // Taken from the caller's argument; an `origin` member in the message text is not read.
  message.origin = std::string(origin);
  return result;
}

}  // namespace

std::string handler_error_script(std::string_view error_text) {
  // The text becomes a quoted JSON string first, so quotes and line breaks in it stay inside the
  // argument of the call.
  return "console.error(" + script_safe_json(json_string_literal(error_text)) + ")";
}

}  // namespace talvero::bridge
