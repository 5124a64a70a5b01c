/*
 * Turns an invoke reply into one script that hands its value to a page callback.
 * render_reply_script picks the success or error callback and inline or stored delivery, helpers
 * write the value as a literal, and callback_script assembles the call. Larger channel bodies go
 * into the store and only their id is sent.
 */
#include "bridge/reply_script.hpp"

#include <exception>
#include <utility>

#include "bridge/authorization.hpp"
#include "util/text.hpp"

namespace talvero::bridge {
namespace {

// Looks at the first byte only, so JSON text with leading whitespace counts as neither and is
// written inline as a literal.
bool is_object_or_array(std::string_view json_text) {
  return json_text.starts_with('{') || json_text.starts_with('[');
}

// JSON of 8191 bytes is still inline and 8192 is stored, whereas 1023 raw bytes are inline and
// 1024 are stored. Inline bytes use the buffer form, so the callback gets an ArrayBuffer.
std::string one_off_channel_script(ReplyBody body, CallbackId callback, ChannelDataStore& store,
                                   DocumentRef document) {
  if (const auto* json = std::get_if<JsonText>(&body)) {
    if (json->text.size() <= channel_inline_json_max) {
      return callback_script(document.token, callback, callback_argument(json->text));
    }
  } else {
    const Bytes& bytes = std::get<Bytes>(body);
    if (bytes.size() < channel_inline_bytes_limit) {
      return callback_script(document.token, callback, {ValueForm::buffer, bytes_json_array(bytes)});
    }
  }
  const std::uint32_t data_id = store.store(document, std::move(body));
  return channel_fetch_script(document.token, data_id, callback);
}

}  // namespace

std::string script_safe_json(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size());
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    const char c = json_text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '\xE2' && i + 2 < json_text.size() && json_text[i + 1] == '\x80' &&
               (json_text[i + 2] == '\xA8' || json_text[i + 2] == '\xA9')) {
      out += json_text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // With the loop's own step this passes all three bytes of the sequence. An E2 byte with
      // fewer than two bytes after it is copied as it stands.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string join_reply_scripts(std::span<const std::string> scripts) {
  // A lone script goes out without the try wrapper, so an exception it throws reaches whoever
  // evaluates it.
  if (scripts.size() == 1) return scripts.front();
  std::size_t size = 0;
  for (const auto& script : scripts) size += script.size() + 16;
  std::string joined;
  joined.reserve(size);
  for (const auto& script : scripts) {
    joined += "try{";
    joined += script;
    // The line break ends a line comment the script may close with, which would otherwise swallow
    // the brace.
    joined += "\n}catch(e){}";
  }
  return joined;
}

std::string callback_script(std::uint64_t token, CallbackId id, const DeliveredValue& value,
                            std::optional<std::uint32_t> index) {
  std::string script(deliver_head);
  script.reserve(script.size() + value.literal.size() + 48);
  script += document_token_literal(token);
  script += ", ";
  script += std::to_string(id);
  script += ", ";
  script += std::to_string(static_cast<int>(value.form));
  script += ", ";
  script += value.literal;
  if (index) {
    script += ", ";
    script += std::to_string(*index);
  }
  script += ')';
  return script;
}

DeliveredValue callback_argument(std::string_view raw_json_text, std::size_t form_limit) {
  std::string json_text = script_safe_json(raw_json_text);
  if (raw_json_text.size() <= json_parse_threshold || !is_object_or_array(json_text)) {
    return {ValueForm::literal, std::move(json_text)};
  }
  // Inside the quoted literal: '\\' and '\'' get a backslash; a line break (only ever
  // whitespace between JSON tokens) is written as an escape so the literal stays whole.
  std::size_t escapes = 0;
  for (const char c : json_text) {
    if (c == '\\' || c == '\'' || c == '\n' || c == '\r') ++escapes;
  }
  // Each escape adds one byte and the quotes two, so this is the exact final size, and an
  // oversized form is refused before it is built.
  const std::size_t length = json_text.size() + escapes + 2;
  if (length >= form_limit) return {ValueForm::literal, std::move(json_text)};
  std::string form;
  form.reserve(length);
  form += '\'';
  for (const char c : json_text) {
    if (c == '\n') {
      form += "\\n";
    } else if (c == '\r') {
      form += "\\r";
    } else {
      if (c == '\\' || c == '\'') form += '\\';
      form += c;
    }
  }
  form += '\'';
  return {ValueForm::json_text, std::move(form)};
}

std::string bytes_json_array(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ',';
    const unsigned v = bytes[i];
    if (v >= 100) out += static_cast<char>('0' + v / 100);
    // Testing v rather than the digit keeps inner zeros: 205 gives 2, then 20 % 10 = 0, then 5.
    if (v >= 10) out += static_cast<char>('0' + (v / 10) % 10);
    out += static_cast<char>('0' + v % 10);
  }
  out += ']';
  return out;
}

DeliveredValue bytes_array_value(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= bytes_literal_max) return {ValueForm::literal, bytes_json_array(bytes)};
  std::string out = "'";
  out += util::base64_encode(bytes);
  out += '\'';
  return {ValueForm::base64_array, std::move(out)};
}

std::string channel_fetch_script(std::uint64_t token, std::uint32_t data_id, CallbackId callback,
                                 std::optional<std::uint32_t> index) {
  return callback_script(token, callback, {ValueForm::fetch, std::to_string(data_id)}, index);
}

std::string render_reply_script(InvokeReply reply, const ReplyRoute& route, ChannelDataStore& store,
                                DocumentRef document) noexcept {
  try {
    // A reply to the fetch command must not be stored itself, or the page would be told to fetch
    // once more.
    const bool channel_allowed = route.command != channel_fetch_command && !route.customProtocolIpcBlocked;

    if (!reply.is_ok()) {
      if (const std::string* json = reply.json_text()) {
        return callback_script(document.token, route.error, callback_argument(*json));
      }
      return callback_script(document.token, route.error, bytes_array_value(std::get<Bytes>(reply.body)));
    }
    if (const std::string* json = reply.json_text()) {
      if (channel_allowed && is_object_or_array(*json)) {
        return one_off_channel_script(std::move(reply.body), route.callback, store, document);
      }
      return callback_script(document.token, route.callback, callback_argument(*json));
    }
    if (channel_allowed) {
      return one_off_channel_script(std::move(reply.body), route.callback, store, document);
    }
    // Without the channel the callback gets a plain array of numbers, not an ArrayBuffer.
    return callback_script(document.token, route.callback, bytes_array_value(std::get<Bytes>(reply.body)));
  } catch (const std::exception& e) {
    // Building the error script allocates too and may throw again; the function is noexcept, so
    // the last resort is an empty script, which runs neither callback.
    try {
      return callback_script(document.token, route.error,
                             {ValueForm::literal, script_safe_json(json_string_literal(e.what()))});
    } catch (...) {
      return {};
    }
  } catch (...) {
    return {};
  }
}

}  // namespace talvero::bridge
