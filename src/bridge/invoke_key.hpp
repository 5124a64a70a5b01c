#pragma once
// The per-process key that proves a call comes from a bridged page: 20 Z85 characters
// over 16 random bytes. It is never printed; its text is handed out only to render the
// transport script, and candidates are compared in constant time.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace talvero::bridge {

class InvokeKey {
 public:
  static constexpr std::size_t byte_count = 16;
  static constexpr std::size_t text_length = 20;

  // A fresh key from the operating system's random source; an error when it fails.
  [[nodiscard]] static util::Result<InvokeKey> generate() noexcept;
  // A key over the given bytes (tests).
  [[nodiscard]] static InvokeKey from_bytes(const std::array<std::uint8_t, byte_count>& bytes);

  // Whether `candidate` is this key, in time that depends only on the lengths.
  [[nodiscard]] bool matches(std::string_view candidate) const noexcept;

  // The key text, for the one place that embeds it: the transport script.
  [[nodiscard]] std::string_view text_for_transport_script() const noexcept { return text_; }

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace talvero::bridge
