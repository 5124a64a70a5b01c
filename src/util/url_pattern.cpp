/*
 * Decides whether a URL fits a pattern that is itself written like a URL, with '*' for any text
 * and ":name" for a run without '/' in the path. GLib's GUri splits the URL into parts; the
 * pattern is compiled into one token list for each part, and matching goes part by part. Both
 * sides fold scheme and host to lower case and drop a scheme's default port, so a change to that
 * on one side needs the same on the other. Failures, exceptions included, come out as nothing or
 * as no match.
 */
#include "util/url_pattern.hpp"

#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "util/text.hpp"

namespace talvero::util {
namespace {

struct UriDeleter {
  void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};

// For these schemes parse_url refuses an empty host and turns an empty path into "/". The scheme
// must already be in lower case.
bool needs_host(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// The authority of "scheme://authority...", up to the first '/', '?' or '#'.
std::optional<std::string_view> authority_of(std::string_view url) {
  const std::size_t colon = url.find(':');
  // Without "//" after the first ':', as in "data:text", there is no authority, and parse_url then
  // has nothing to check for ambiguity.
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return std::nullopt;
  const std::string_view rest = url.substr(colon + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// An authority that browsers and GUri read differently: a backslash (a path separator
// to a browser) or more than one '@'.
bool ambiguous_authority(std::string_view authority) {
  return authority.find('\\') != std::string_view::npos ||
         std::count(authority.begin(), authority.end(), '@') > 1;
}

// Where `c` stands in a pattern's `text` unescaped (after no backslash): the first
// place, or the last one with `last`; npos when nowhere.
std::size_t find_unescaped(std::string_view text, char c, bool last = false) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped character as well: in "a\:b:80" the ':' at 2 is skipped, and the
      // search for the last one finds 4.
      ++i;
    } else if (text[i] == c) {
      found = i;
      if (!last) break;
    }
  }
  return found;
}

}  // namespace

// Expects a lower-case scheme. The empty answer for other schemes equals no written port, so
// callers keep the ports of those schemes.
std::string_view default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

std::optional<UrlParts> parse_url(std::string_view url) noexcept {
  try {
    const std::string text(url);
    // GUri reads a C string and would stop at a NUL, so the parts would describe only the
    // beginning of the given URL.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    if (const auto authority = authority_of(text); authority && ambiguous_authority(*authority)) {
      return std::nullopt;
    }
    // G_URI_FLAGS_ENCODED leaves escapes in path, query and fragment as written. A "%2F" in a path
    // therefore does not become a '/', which would end a ":name" run in matching.
    std::unique_ptr<GUri, UriDeleter> uri(
        g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED), nullptr));
    if (!uri) return std::nullopt;
    UrlParts parts;
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    parts.scheme = fold_ascii(scheme ? scheme : "");
    parts.host = fold_ascii(host ? host : "");
    if (parts.scheme.empty()) return std::nullopt;
    if (needs_host(parts.scheme) && parts.host.empty()) return std::nullopt;
    const int port = g_uri_get_port(uri.get());
    // GUri gives -1 when no port is written; `parts.port` then stays empty, the same form that a
    // default port is reduced to below.
    if (port >= 0) {
      parts.port = std::to_string(port);
      if (parts.port == default_port(parts.scheme)) parts.port.clear();
    }
    const char* path = g_uri_get_path(uri.get());
    parts.path = path ? path : "";
    if (parts.path.empty() && needs_host(parts.scheme)) parts.path.push_back('/');
    const char* query = g_uri_get_query(uri.get());
    const char* fragment = g_uri_get_fragment(uri.get());
    parts.query = query ? query : "";
    parts.fragment = fragment ? fragment : "";
    return parts;
  } catch (...) {
    return std::nullopt;
  }
}

bool same_origin(std::string_view a, std::string_view b) noexcept {
  const std::optional<UrlParts> x = parse_url(a);
  const std::optional<UrlParts> y = parse_url(b);
  // A URL that does not parse has no origin here, so it is not even the same as itself.
  return x && y && x->scheme == y->scheme && x->host == y->host && x->port == y->port;
}

std::optional<UrlPattern> UrlPattern::parse(std::string_view pattern) noexcept {
  try {
    // Splits one part into tokens; `segments` enables ":name".
    auto tokenize = [](std::string_view text, bool segments,
                       bool lower) -> std::optional<std::vector<Token>> {
      std::vector<Token> tokens;
      auto literal = [&](char c) {
        // Set for scheme and host, whose URL side parse_url folds too; port, path, query and
        // fragment are compared as written.
        if (lower) c = fold_ascii(c);
        if (tokens.empty() || tokens.back().kind != Token::Kind::literal) {
          tokens.push_back({Token::Kind::literal, {}});
        }
        tokens.back().literal.push_back(c);
      };
      for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
          // A backslash makes the next character literal, so one at the very end has nothing to
          // escape and the pattern is refused.
          if (i + 1 == text.size()) return std::nullopt;
          literal(text[++i]);
        } else if (c == '*') {
          // Neighbouring '*' collapse into one token, which saves match_part a sweep that would
          // change nothing.
          if (tokens.empty() || tokens.back().kind != Token::Kind::any) {
            tokens.push_back({Token::Kind::any, {}});
          }
        } else if (segments && c == ':') {
          std::size_t j = i + 1;
          while (j < text.size() && (g_ascii_isalnum(text[j]) || text[j] == '_')) ++j;
          // A ':' in the path needs a name after it; a literal one is written "\:". The name
          // itself is not kept, only the fact that a segment stands there.
          if (j == i + 1) return std::nullopt;
          tokens.push_back({Token::Kind::segment, {}});
          // The loop's own increment moves on to the first character after the name, so
          // "/:id.json" becomes "/", a segment and ".json".
          i = j - 1;
        } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == '+') {
          // Grouping and repetition signs are refused instead of being matched as plain
          // characters; escaped with a backslash they are literals.
          return std::nullopt;
        } else {
          literal(c);
        }
      }
      return tokens;
    };

    UrlPattern result;
    result.text_ = std::string(pattern);
    const std::size_t sep = pattern.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    result.scheme_ = tokenize(pattern.substr(0, sep), false, true);
    if (!result.scheme_) return std::nullopt;

    std::string_view rest = pattern.substr(sep + 3);
    auto take_until = [&rest](std::string_view stops) {
      std::size_t end = 0;
      while (end < rest.size() && stops.find(rest[end]) == std::string_view::npos) {
        // An escaped stop character does not end the part. The backslash stays in the returned
        // text, where tokenize interprets it.
        if (rest[end] == '\\' && end + 1 < rest.size()) ++end;
        ++end;
      }
      std::string_view head = rest.substr(0, end);
      rest.remove_prefix(end);
      return head;
    };

    // The authority is split where its '@', ']' and ':' are unescaped; an escaped one is
    // a character of the host like any other.
    std::string_view authority = take_until("/?#");
    if (find_unescaped(authority, '@') != std::string_view::npos) return std::nullopt;  // no user info
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
      const std::size_t close = find_unescaped(authority, ']');
      if (close == std::string_view::npos) return std::nullopt;
      // GUri returns an IPv6 host without its brackets, so they are dropped here too: "[::1]:8080"
      // gives host "::1" and port "8080".
      host = authority.substr(1, close - 1);
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        port = after.substr(1);
      }
    } else if (const std::size_t colon = find_unescaped(authority, ':', true);
               colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    result.host_ = tokenize(host, false, true);
    if (!result.host_) return std::nullopt;
    // The port list is set even when the pattern names no port. Being empty, it then matches only
    // URLs whose port is empty after parse_url, not just any port.
    result.port_ = tokenize(port, false, false);
    if (!result.port_) return std::nullopt;

    if (!rest.empty() && rest.front() == '/') {
      result.path_ = tokenize(take_until("?#"), true, false);
      if (!result.path_) return std::nullopt;
    }
    if (!rest.empty() && rest.front() == '?') {
      rest.remove_prefix(1);
      result.query_ = tokenize(take_until("#"), false, false);
      if (!result.query_) return std::nullopt;
    }
    if (!rest.empty() && rest.front() == '#') {
      rest.remove_prefix(1);
      result.fragment_ = tokenize(rest, false, false);
      if (!result.fragment_) return std::nullopt;
    }
    // A default port written out is the same as no port.
    if (result.port_->size() == 1 && result.port_->front().kind == Token::Kind::literal) {
      const std::string scheme = fold_ascii(pattern.substr(0, sep));
      // Clearing leaves a set but empty list, so the pattern still demands the default port;
      // unsetting it would accept all ports.
      if (result.port_->front().literal == default_port(scheme)) result.port_->clear();
    }
    return result;
  } catch (...) {
    return std::nullopt;
  }
}

bool UrlPattern::match_part(const Part& part, std::string_view value) {
  if (!part) return true;
  const std::vector<Token>& tokens = *part;
  // reachable[i] is true when the tokens before the current one can consume value[0, i).
  // Each token is one left-to-right sweep, so matching is linear in the value's length
  // for each '*' and ":name" (only literals compare text at each reachable position).
  std::vector<char> reachable(value.size() + 1, 0);
  reachable[0] = 1;
  std::vector<char> next(value.size() + 1, 0);
  // For "/:id/x" against "/7/x", the literal "/" reaches position 1, the segment position 2, and
  // the literal "/x" position 4, which is the value's length, so it matches.
  for (const Token& token : tokens) {
    std::fill(next.begin(), next.end(), 0);
    switch (token.kind) {
      case Token::Kind::literal:
        for (std::size_t i = 0; i + token.literal.size() <= value.size(); ++i) {
          if (reachable[i] && value.compare(i, token.literal.size(), token.literal) == 0) {
            next[i + token.literal.size()] = 1;
          }
        }
        break;
      case Token::Kind::any: {
        // Everything from the first reachable position on.
        const auto first = std::find(reachable.begin(), reachable.end(), 1);
        // The first reachable position is included, so '*' may match nothing; it also runs across
        // '/'. When no position is reachable, `first` is the end and nothing is filled.
        std::fill(next.begin() + (first - reachable.begin()), next.end(), 1);
        break;
      }
      case Token::Kind::segment: {
        // A non-empty run without '/' that starts at a reachable position.
        bool open = false;
        for (std::size_t j = 0; j < value.size(); ++j) {
          // A '/' closes the run until another reachable position opens a new one. Writing to j +
          // 1 leaves next[0] unset, which is what makes the run non-empty.
          open = (open || reachable[j]) && value[j] != '/';
          next[j + 1] = open;
        }
        break;
      }
    }
    std::swap(reachable, next);
  }
  // The whole value has to be consumed: a pattern part "/a" does not match "/ab".
  return reachable[value.size()] != 0;
}

bool UrlPattern::matches(const UrlParts& url) const noexcept {
  // match_part allocates its position tables, and an exception from that must not leave a noexcept
  // function; it counts as no match.
  try {
    return match_part(scheme_, url.scheme) && match_part(host_, url.host) && match_part(port_, url.port) &&
           match_part(path_, url.path) && match_part(query_, url.query) &&
           match_part(fragment_, url.fragment);
  } catch (...) {
    return false;
  }
}

bool UrlPattern::matches(std::string_view url) const noexcept {
  const std::optional<UrlParts> parts = parse_url(url);
  // A URL that parse_url refuses matches no pattern, not even one made of '*' alone.
  return parts && matches(*parts);
}

}  // namespace talvero::util
