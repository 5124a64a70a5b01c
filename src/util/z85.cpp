/*
 * Packs each run of four bytes into one 32-bit number and writes that number as five base-85
 * digits.
 */
#include "util/z85.hpp"

#include <string_view>

namespace talvero::util {
namespace {
constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(alphabet.size() == 85);
}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  // No padding is added for a short tail; empty input passes and gives an empty string, not
  // nothing.
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Remainders come out lowest digit first, so the group fills from the back: 86 gives "00011".
    // Five digits always suffice, since 85^5 exceeds 2^32.
    for (int k = 4; k >= 0; --k) {
      group[k] = alphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

}  // namespace talvero::util
