#pragma once
// Reads a callback script of the message-handler transport back, the way the page's
// bridge would: "window.__BRIDGE_INTERNALS__.deliver("<token>", <id>, <form>, <literal>)"
// where the literal is JSON text (forms 0 and 2), JSON text as a single-quoted literal
// (form 1) or base64 of a byte array (form 3).
// Used by the reply tests and the reply fuzz target to show that a rendered script
// gives back exactly the value it was made from.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/reply_script.hpp"

namespace talvero::test_support {

struct DecodedCallback {
  std::uint32_t id = 0;
  nlohmann::json value;
};

// Undoes the escapes that a single-quoted literal may hold in these scripts.
inline std::optional<std::string> unquote_single(std::string_view literal) {
  std::string out;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '\'' || c == '\n' || c == '\r') return std::nullopt;  // would end or break the literal
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == literal.size()) return std::nullopt;
    switch (literal[i]) {
      case '\\': out += '\\'; break;
      case '\'': out += '\''; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;  // the renderer writes no other escape
    }
  }
  return out;
}

// Strict base64 with padding, as atob reads what the renderer writes.
inline std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t v = 0;
    int pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
        v <<= 6;
        continue;
      }
      const auto at = alphabet.find(c);
      if (at == std::string_view::npos || pad > 0) return std::nullopt;
      v = (v << 6) | static_cast<std::uint32_t>(at);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Nothing when the script is not a callback script, the argument does not parse, or
// the script holds text that must never reach a page's script parser raw (U+2028,
// U+2029 or "</script").
inline std::optional<DecodedCallback> decode_callback_script(std::string_view script) {
  constexpr std::string_view head = bridge::deliver_head;
  if (!script.starts_with(head) || !script.ends_with(")")) return std::nullopt;
  if (script.find("\xE2\x80\xA8") != std::string_view::npos ||
      script.find("\xE2\x80\xA9") != std::string_view::npos || script.find("</") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view rest = script.substr(head.size(), script.size() - head.size() - 1);
  // "<token>", then the id, then the form.
  if (rest.size() < 20 || rest[0] != '"' || rest[17] != '"' || rest.substr(18, 2) != ", ") return std::nullopt;
  rest.remove_prefix(20);
  const std::size_t comma = rest.find(", ");
  if (comma == std::string_view::npos || comma == 0 || comma > 10) return std::nullopt;
  DecodedCallback decoded;
  std::uint64_t id = 0;
  for (const char c : rest.substr(0, comma)) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (id > 0xFFFFFFFFull) return std::nullopt;
  decoded.id = static_cast<std::uint32_t>(id);
  rest.remove_prefix(comma + 2);
  if (rest.size() < 3 || rest[1] != ',' || rest[2] != ' ') return std::nullopt;
  const char form = rest[0];
  std::string_view argument = rest.substr(3);
  const bool quoted = argument.size() >= 2 && argument.front() == '\'' && argument.back() == '\'';
  std::string json_text;
  if (form == '3') {
    if (!quoted) return std::nullopt;
    auto bytes = base64_decode(argument.substr(1, argument.size() - 2));
    if (!bytes) return std::nullopt;
    decoded.value = std::move(*bytes);
    return decoded;
  }
  if (form == '1') {
    if (!quoted) return std::nullopt;
    auto text = unquote_single(argument.substr(1, argument.size() - 2));
    if (!text) return std::nullopt;
    json_text = std::move(*text);
  } else if (form == '0' || form == '2') {
    json_text = std::string(argument);
  } else {
    return std::nullopt;
  }
  try {
    decoded.value = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return decoded;
}

}  // namespace talvero::test_support
