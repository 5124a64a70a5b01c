#include "util/wildcard.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace talvero::util {
namespace {

// Decodes UTF-8 into code points. A byte that does not start a well-formed sequence
// becomes a code point of its own in a private range, so that it still compares
// equal only to the same byte.
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
      len = 1;
      cp = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07u;
    }
    bool ok = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0u) != 0x80u) {
        ok = false;
      } else {
        cp = (cp << 6) | (b & 0x3Fu);
      }
    }
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) {
      ok = false;
    }
    if (ok) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(static_cast<char32_t>(0x110000u + b0));
      i += 1;
    }
  }
  return out;
}

// Tests c against the bracket expression starting at p[at] == '['. Sets `end` to the
// index just past the closing ']'. Returns false in `closed` when there is no ']',
// in which case the '[' is an ordinary character.
bool match_class(const std::u32string& p, std::size_t at, char32_t c, std::size_t& end, bool& closed) {
  std::size_t i = at + 1;
  bool negate = false;
  if (i < p.size() && (p[i] == U'!' || p[i] == U'^')) {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  while (i < p.size() && (p[i] != U']' || first)) {
    first = false;
    char32_t lo = p[i];
    if (lo == U'\\' && i + 1 < p.size()) {
      lo = p[++i];
    }
    ++i;
    char32_t hi = lo;
    if (i + 1 < p.size() && p[i] == U'-' && p[i + 1] != U']') {
      hi = p[i + 1];
      if (hi == U'\\' && i + 2 < p.size()) {
        hi = p[i + 2];
        ++i;
      }
      i += 2;
    }
    if (lo <= c && c <= hi) found = true;
  }
  if (i >= p.size()) {
    closed = false;
    return false;
  }
  closed = true;
  end = i + 1;
  return found != negate;
}

// Matches one pattern element at p[pi] against c; advances pi past the element.
bool match_one(const std::u32string& p, std::size_t& pi, char32_t c) {
  const char32_t e = p[pi];
  if (e == U'?') {
    ++pi;
    return true;
  }
  if (e == U'[') {
    std::size_t end = 0;
    bool closed = false;
    const bool hit = match_class(p, pi, c, end, closed);
    if (closed) {
      pi = end;
      return hit;
    }
    ++pi;
    return c == U'[';
  }
  if (e == U'\\' && pi + 1 < p.size()) {
    pi += 2;
    return c == p[pi - 1];
  }
  ++pi;
  return c == e;
}

bool match_points(const std::u32string& p, const std::u32string& s) {
  // Greedy scan that backtracks to the most recent '*' only: enough for globs,
  // because a later '*' can absorb whatever an earlier one would have.
  std::size_t pi = 0;
  std::size_t si = 0;
  std::size_t star_p = std::u32string::npos;
  std::size_t star_s = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == U'*') {
      star_p = ++pi;
      star_s = si;
      continue;
    }
    std::size_t next = pi;
    if (pi < p.size() && match_one(p, next, s[si])) {
      pi = next;
      ++si;
      continue;
    }
    if (star_p == std::u32string::npos) return false;
    pi = star_p;
    si = ++star_s;
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

}  // namespace

WildcardPattern::WildcardPattern(std::string pattern)
    : pattern_(std::move(pattern)), points_(decode(pattern_)) {}

bool WildcardPattern::matches(std::string_view label) const noexcept {
  try {
    return match_points(points_, decode(label));
  } catch (...) {
    return false;
  }
}

}  // namespace talvero::util
