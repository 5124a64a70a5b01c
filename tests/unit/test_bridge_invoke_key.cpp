/*
 * Checks Z85 encoding against fixed vectors first, then the invoke key built on it, both for
 * generated keys and for one made from known bytes. The key tests read the text through
 * text_for_transport_script and compare it through matches.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "bridge/invoke_key.hpp"
#include "util/z85.hpp"

namespace talvero::bridge {
namespace {

constexpr std::array<std::uint8_t, 8> hello_world{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};

TEST(Z85, EncodesThePublishedVector) {
  EXPECT_EQ(util::z85_encode(hello_world), "HelloWorld");
  // The largest group: 0xFFFFFFFF in base 85 has digits 82, 23, 54, 12, 0, which index the
  // alphabet as %, n, S, c, 0.
  EXPECT_EQ(util::z85_encode(std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
  EXPECT_EQ(util::z85_encode(std::array<std::uint8_t, 4>{}), "00000");
  EXPECT_EQ(util::z85_encode({}), "");
  // Input must come in 4-byte groups, so five bytes give no value, while empty input gives an
  // empty string.
  EXPECT_FALSE(util::z85_encode(std::array<std::uint8_t, 5>{}).has_value());
}

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
  auto first = InvokeKey::generate();
  auto second = InvokeKey::generate();
  // ASSERT stops the test here, before value() is called on a failed result.
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  const std::string_view text = first.value().text_for_transport_script();
  EXPECT_EQ(text.size(), 20u);
  constexpr std::string_view alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  EXPECT_EQ(text.find_first_not_of(alphabet), std::string_view::npos);
  // No character that would end the script's string literal.
  EXPECT_EQ(text.find_first_of("'\"\\"), std::string_view::npos);
  EXPECT_NE(text, second.value().text_for_transport_script());
}

TEST(InvokeKey, MatchesOnlyItsOwnText) {
  std::array<std::uint8_t, 16> bytes{};
  // Repeats the 8-byte vector twice, so 16 bytes become 20 known characters.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = hello_world[i % 8];
  const InvokeKey key = InvokeKey::from_bytes(bytes);
  ASSERT_EQ(key.text_for_transport_script(), "HelloWorldHelloWorld");
  EXPECT_TRUE(key.matches("HelloWorldHelloWorld"));
  // Near misses: empty, one short, trailing space, wrong case, last character changed, and the
  // full key with extra text that a prefix comparison would accept.
  for (const char* other : {"", "HelloWorldHelloWorl", "HelloWorldHelloWorld ", "helloWorldHelloWorld",
                            "HelloWorldHelloWorle", "HelloWorldHelloWorldHelloWorld"}) {
    EXPECT_FALSE(key.matches(other)) << other;
  }
}

}  // namespace
}  // namespace talvero::bridge
