/*
 * Draws the random bytes of the invoke key, encodes them as text and checks candidates against it.
 * Failures, exceptions included, come back as an error value.
 */
#include "bridge/invoke_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "util/z85.hpp"

namespace talvero::bridge {

util::Result<InvokeKey> InvokeKey::generate() noexcept {
  try {
    std::array<std::uint8_t, byte_count> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      // May deliver fewer bytes than asked or be interrupted by a signal, so the loop continues
      // from `filled`.
      const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return util::Error{std::string("failed to read random bytes for the invoke key: ") + std::strerror(errno)};
      }
      filled += static_cast<std::size_t>(got);
    }
    InvokeKey key = from_bytes(bytes);
    bytes.fill(0);
    return key;
  } catch (...) {
    return util::Error{"failed to create the invoke key"};
  }
}

InvokeKey InvokeKey::from_bytes(const std::array<std::uint8_t, byte_count>& bytes) {
  // Z85 turns 4 bytes into 5 characters, so 16 bytes encode to 20 without remainder.
  return InvokeKey(util::z85_encode(bytes).value());
}

bool InvokeKey::matches(std::string_view candidate) const noexcept {
  // A length mismatch is recorded here, and the loop still covers the whole key.
  unsigned diff = candidate.size() == text_.size() ? 0u : 1u;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const char other = i < candidate.size() ? candidate[i] : '\0';
    diff |= static_cast<unsigned char>(text_[i] ^ other);
  }
  return diff == 0;
}

}  // namespace talvero::bridge
