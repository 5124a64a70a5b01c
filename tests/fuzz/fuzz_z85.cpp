// Z85 encoding gives back the bytes exactly.
#include <string_view>
#include <vector>

#include "util/z85.hpp"
#include "fuzz_support.hpp"

using namespace talvero;

// Encodes the input, then decodes the text here, five digits to four bytes, and requires the
// original bytes back. A length that is not a multiple of four must be refused; empty input must
// give empty text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  const auto text = util::z85_encode({data, size});
  fuzz::require(text.has_value() == (size % 4 == 0));
  if (!text) return 0;
  fuzz::require(text->size() == size / 4 * 5);
  std::vector<std::uint8_t> decoded;
  for (std::size_t i = 0; i < text->size(); i += 5) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      const std::size_t digit = alphabet.find((*text)[i + k]);
      fuzz::require(digit != std::string_view::npos);
      value = value * 85 + digit;
    }
    // Five digits can reach 4437053124, more than 32 bits hold, so the group must fit before it is
    // cut into bytes, highest first.
    fuzz::require(value <= 0xFFFFFFFFull);
    for (int shift = 24; shift >= 0; shift -= 8) decoded.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  fuzz::require(decoded == std::vector<std::uint8_t>(data, data + size));
  return 0;
}
