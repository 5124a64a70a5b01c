#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvero::util {

// A semantic version: MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD].
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // empty when absent
  std::string build;  // empty when absent

  // "major.minor.patch", without pre-release or build texts.
  std::string core_text() const;
  bool operator==(const SemVer&) const = default;
};

// Parses a strict semantic version; nothing on any deviation (leading zeros,
// missing parts, overflow, empty identifiers, characters outside [0-9A-Za-z-]).
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace talvero::util
