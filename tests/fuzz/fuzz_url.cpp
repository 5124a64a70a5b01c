// Address parsing, origin classification and URL-pattern matching.
#include <fuzzer/FuzzedDataProvider.h>

#include "bridge/authorization.hpp"
#include "fuzz_support.hpp"
#include "util/url_pattern.hpp"

using namespace talvero;

// Splits the input into a pattern and an address and checks that the address functions agree: a
// local origin or a pattern match implies that the address parses, and matching the text gives the
// same answer as matching its parsed parts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string pattern_text = input.ConsumeRandomLengthString(64);
  const std::string url = input.ConsumeRemainingBytesAsString();

  const auto parts = util::parse_url(url);
  const bridge::CallOrigin origin = bridge::is_local_origin(url, "https://app.talvero.be");
  if (origin.is_local()) {
    fuzz::require(parts.has_value());
    fuzz::require(parts->scheme == "bridge" || util::same_origin(url, "https://app.talvero.be"));
  }
  if (parts) {
    // What the origin check accepted, a browser reads the same way: no backslash and at
    // most one '@' in the authority.
    const std::size_t colon = url.find(':');
    const std::size_t start = colon;
    if (colon != std::string::npos && url.compare(colon, 3, "://") == 0) {
      const std::string authority = url.substr(start + 3, url.find_first_of("/?#", start + 3) - start - 3);
      fuzz::require(authority.find('\\') == std::string::npos);
      fuzz::require(std::count(authority.begin(), authority.end(), '@') <= 1);
    }
  }
  if (const auto pattern = util::UrlPattern::parse(pattern_text)) {
    const bool matched = pattern->matches(url);
    fuzz::require(!matched || parts.has_value());
    if (parts) fuzz::require(matched == pattern->matches(*parts));
  }
  return 0;
}
