// Channel references as command arguments carry them: "__CHANNEL__:" and an unsigned
// 32-bit decimal (an optional '+'), nothing else, and only as a string.
#include <charconv>

#include "bridge/channel.hpp"
#include "fuzz_support.hpp"

using namespace talvero;

// Works out the expected verdict separately from the parser and requires both to agree on
// acceptance, value and error text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto reference = bridge::parse_channel_reference(nlohmann::json(text));
  constexpr std::string_view prefix = bridge::channel_reference_prefix;
  if (!text.starts_with(prefix)) {
    fuzz::require(!reference && reference.error() == "invalid channel string");
  } else {
    std::string_view digits = std::string_view(text).substr(prefix.size());
    // Only one sign is removed: "++5" leaves "+5", which from_chars rejects.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t value = 0;
    // The 64-bit target lets 4294967296 parse, so the range check below refuses it; still longer
    // numbers fail here with an error.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const bool valid = !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
                       digits.find_first_not_of("0123456789") == std::string_view::npos && value <= 0xFFFFFFFFu;
    fuzz::require(reference.ok() == valid);
    if (reference) {
      fuzz::require(reference.value() == value);
      // The plain decimal form must give the same id: "+007" yields 7, and the prefix followed by
      // "7" must too.
      fuzz::require(bridge::parse_channel_reference(std::string(prefix) + std::to_string(value)).value() == value);
    } else {
      fuzz::require(reference.error() == "invalid channel ID");
    }
  }
  // Any other JSON value is no reference.
  if (bridge::json_nesting_exceeds(text)) return 0;
  // Malformed text gives a discarded value instead of throwing. Strings are skipped below because
  // a quoted one may hold a valid reference.
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_discarded() && !value.is_string()) fuzz::require(!bridge::parse_channel_reference(value));
  return 0;
}
