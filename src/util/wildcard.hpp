#pragma once
// Shell-style wildcard patterns for window and web-view labels.
//
//   *        any run of characters, the empty run included
//   ?        exactly one character
//   [abc]    one character of the set; ranges such as [a-z]; [!...] or [^...] negates;
//            a ']' right after the opening bracket (or its negation) is part of the set
//   \c       the character c itself
//
// Matching covers the whole label, is case-sensitive and works on UTF-8 code points.
// A pattern without any of these characters matches only the identical label.

#include <string>
#include <string_view>

namespace talvero::util {

class WildcardPattern {
 public:
  explicit WildcardPattern(std::string pattern);

  [[nodiscard]] bool matches(std::string_view label) const noexcept;
  [[nodiscard]] const std::string& text() const noexcept { return pattern_; }

 private:
  std::string pattern_;
  std::u32string points_;  // the pattern decoded once
};

}  // namespace talvero::util
