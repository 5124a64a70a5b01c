#pragma once
// Small text helpers shared by the receivers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talvero::util {

// The value of one hexadecimal digit (either case), or -1 for any other character.
[[nodiscard]] int hex_value(char c) noexcept;

// ASCII case folding, the one rule wherever a name ignores case: 'A' to 'Z' become 'a'
// to 'z'; every other byte stays as it is (UTF-8 sequences included), whatever the locale.
[[nodiscard]] constexpr char fold_ascii(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] std::string fold_ascii(std::string_view text);
[[nodiscard]] bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept;

// Visible ASCII (space to '~') and tab only: what a header value may hold to be read as text.
[[nodiscard]] bool is_visible_ascii(std::string_view text) noexcept;

// An unsigned 32-bit decimal with an optional leading '+', nothing else.
[[nodiscard]] std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) noexcept;

// Decodes "%XX" escapes; a '%' not followed by two hex digits stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

// Standard base64 (RFC 4648, with padding).
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// Replaces each ill-formed UTF-8 sequence (each maximal invalid subpart) with U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

}  // namespace talvero::util
