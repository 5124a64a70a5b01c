#pragma once
// Z85: 4 bytes (most significant first) become 5 characters of an 85-letter alphabet.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace talvero::util {

// Nothing when the input length is not a multiple of 4.
[[nodiscard]] std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace talvero::util
