#pragma once
// Reads a callback script of the message-handler transport back, the way the page's
// script engine would: "window.__BRIDGE_INTERNALS__.runCallback(<id>, <argument>)" where
// the argument is JSON text or JSON.parse('<JSON text as a single-quoted literal>').
// Used by the reply tests and the reply fuzz target to show that a rendered script
// gives back exactly the value it was made from.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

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

// Nothing when the script is not a callback script, the argument does not parse, or
// the script holds text that must never reach a page's script parser raw (U+2028,
// U+2029 or "</script").
inline std::optional<DecodedCallback> decode_callback_script(std::string_view script) {
  constexpr std::string_view head = "window.__BRIDGE_INTERNALS__.runCallback(";
  if (!script.starts_with(head) || !script.ends_with(")")) return std::nullopt;
  if (script.find("\xE2\x80\xA8") != std::string_view::npos ||
      script.find("\xE2\x80\xA9") != std::string_view::npos || script.find("</") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view rest = script.substr(head.size(), script.size() - head.size() - 1);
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
  std::string_view argument = rest.substr(comma + 2);
  std::string json_text;
  constexpr std::string_view parse_open = "JSON.parse('";
  if (argument.starts_with(parse_open) && argument.ends_with("')")) {
    auto text = unquote_single(argument.substr(parse_open.size(), argument.size() - parse_open.size() - 2));
    if (!text) return std::nullopt;
    json_text = std::move(*text);
  } else {
    json_text = std::string(argument);
  }
  try {
    decoded.value = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return decoded;
}

}  // namespace talvero::test_support
