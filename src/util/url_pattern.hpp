#pragma once
// URL parsing into comparable parts, and the small URL-pattern matcher that remote
// grant rules use.
//
// A pattern is written like a URL: "scheme://host[:port][/path][?search][#hash]".
// In every part, '*' stands for any run of characters (the empty run included) and
// '\' makes the next character literal. In the path, ":name" stands for one non-empty
// path segment (no '/'). A part that the pattern leaves out matches anything, except the
// port: a pattern without a port matches only URLs on the scheme's default port.
// Scheme and host compare without regard to ASCII case; the other parts compare exactly.
// Groups, regular expressions and modifiers of richer pattern syntaxes are not accepted.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvero::util {

// The parts of an absolute URL. Scheme and host are lower case; `port` is empty when the
// URL names no port or the scheme's default port; `path` is "/" when an http(s), ws(s)
// or ftp URL has none; path, query and fragment stay percent-encoded as written.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
  std::string query;
  std::string fragment;
};

// The default port of a scheme ("80" for http, "443" for https, ...), or empty.
[[nodiscard]] std::string_view default_port(std::string_view scheme) noexcept;

// Parses an absolute URL; nothing for a relative reference, an opaque text such as
// "null", or an http(s), ws(s) or ftp URL without a host.
[[nodiscard]] std::optional<UrlParts> parse_url(std::string_view url) noexcept;

// Whether two URLs have the same scheme, host and port (a default port counts as no
// port). False when either does not parse.
[[nodiscard]] bool same_origin(std::string_view a, std::string_view b) noexcept;

class UrlPattern {
 public:
  // Nothing when the text is not a pattern of the form above.
  [[nodiscard]] static std::optional<UrlPattern> parse(std::string_view pattern) noexcept;

  [[nodiscard]] bool matches(std::string_view url) const noexcept;
  [[nodiscard]] bool matches(const UrlParts& url) const noexcept;
  [[nodiscard]] const std::string& text() const noexcept { return text_; }

 private:
  struct Token {
    enum class Kind { literal, any, segment };
    Kind kind;
    std::string literal;
  };
  using Part = std::optional<std::vector<Token>>;  // nothing: matches anything

  UrlPattern() = default;
  static bool match_part(const Part& part, std::string_view value);

  std::string text_;
  Part scheme_, host_, port_, path_, query_, fragment_;
};

}  // namespace talvero::util
