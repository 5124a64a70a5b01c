/*
 * Converts between the text that pages exchange with the host and the values the bridge works
 * with: JSON, document tokens and replies. Parsing is strict first, and the repair pass runs after
 * a failure, so well-formed text costs one parse. Output goes through one serializer that replaces
 * ill-formed UTF-8, which the string literals and the JSON and error replies share.
 */
#include "bridge/invoke.hpp"

#include "util/text.hpp"

namespace talvero::bridge {

// The result points into `headers`, so it holds only while that list is unchanged; null means no
// such name.
const std::string* find_header(const Headers& headers, std::string_view name) noexcept {
  for (const auto& [key, value] : headers) {
    if (util::equals_ignore_ascii_case(key, name)) return &value;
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

// Stops at the first bracket past the limit: with limit 2, "[[[" returns true at the third.
// Closers at depth 0 are ignored, which keeps the unsigned counter from wrapping on malformed
// text.
bool json_nesting_exceeds(std::string_view text, std::size_t limit) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and brackets after it
        // are not counted.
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

namespace {

// The code unit of a "\uXXXX" escape starting at `i`, or -1.
long escaped_unit(std::string_view text, std::size_t i) {
  // The length check comes first, so a caller may pass an index past the end, as the pair lookup
  // in repair_json_text does.
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int digit = util::hex_value(text[k]);
    if (digit < 0) return -1;
    // For d83d the value runs 13, 216, 3459, 55357, which is 0xD83D.
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> repair_json_text(std::string_view input) {
  const std::string lossy = util::utf8_lossy(input);
  const std::string_view text = lossy;
  std::string out;
  // The UTF-8 pass may already have altered the text, which counts as a change even if no escape
  // is replaced below.
  bool changed = lossy != input;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    const long unit = escaped_unit(text, i);
    if (unit < 0) {  // another escape: copied with the character it escapes
      out.push_back(c);
      if (i + 1 < text.size()) out.push_back(text[++i]);
      continue;
    }
    // A low half that is missing or cut off gives -1, which is_low rejects. A pair spans 12
    // characters; the index moves by 11 because the loop adds the last one.
    if (is_high(unit) && is_low(escaped_unit(text, i + 6))) {
      out.append(text.substr(i, 12));
      i += 11;
    } else if (is_high(unit) || is_low(unit)) {
      // Consumes just this escape, so whatever follows a lone high half is judged on its own in
      // the next round.
      out.append("\\ufffd");
      changed = true;
      i += 5;
    } else {
      out.append(text.substr(i, 6));
      i += 5;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

nlohmann::json parse_json_lenient(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error&) {
    if (const std::optional<std::string> repaired = repair_json_text(text)) {
      try {
        return nlohmann::json::parse(*repaired);
      } catch (const nlohmann::json::parse_error&) {
      }
    }
    throw;  // the error of the text as it came
  }
}

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Uppercase digits and other lengths give 0, and so do sixteen zeros, which makes an all-zero
// token the same as none.
std::uint64_t parse_document_token(std::string_view text) noexcept {
  if (text.size() != 16) return 0;
  std::uint64_t token = 0;
  for (const char c : text) {
    std::uint64_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint64_t>(c - 'a' + 10);
    } else {
      return 0;
    }
    token = (token << 4) | digit;
  }
  return token;
}

std::string document_token_literal(std::uint64_t token) {
  constexpr std::string_view digits = "0123456789abcdef";
  // Starts as 18 quotes and overwrites positions 1 to 16 from the right, leaving the outer two.
  // Token 0x1f puts f at 16, 1 at 15 and zeros before them.
  std::string literal(18, '"');
  for (int i = 16; i >= 1; --i, token >>= 4) literal[static_cast<std::size_t>(i)] = digits[token & 0xF];
  return literal;
}

std::string json_string_literal(std::string_view text) {
  return to_json_text(nlohmann::json(std::string(text)));
}

InvokeReply InvokeReply::ok_json(const nlohmann::json& value) {
  return {Outcome::ok, JsonText{to_json_text(value)}};
}

InvokeReply InvokeReply::ok_bytes(Bytes bytes) { return {Outcome::ok, std::move(bytes)}; }

InvokeReply InvokeReply::error_text(std::string_view text) {
  return {Outcome::error, JsonText{json_string_literal(text)}};
}

const std::string* InvokeReply::json_text() const noexcept {
  const auto* json = std::get_if<JsonText>(&body);
  return json ? &json->text : nullptr;
}

}  // namespace talvero::bridge
