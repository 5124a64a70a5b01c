/*
 * Pins down the built-in access grant and the two pattern matchers, wildcard and URL. The grant
 * tests share one built grant and check it from both sides: a walk over its allowed keys with
 * exact totals, then lookups of single keys that must or must not be found. The matcher tests are
 * tables of pattern, input and expected result, with the failing pair printed, so a new case is
 * one more row.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "settings/access_grant.hpp"
#include "util/url_pattern.hpp"
#include "util/wildcard.hpp"

namespace talvero::settings {
namespace {

// Built on first use and then shared by the grant tests, which only read it.
const AccessGrant& grant() {
  static const AccessGrant built = build_access_grant();
  return built;
}

// The ASSERT checks guard what follows them: the prefix makes the fixed offset 7 valid, and the
// size checks come before element 0 is read.
TEST(AccessGrant, AllowedKeysHaveOneLocalRuleForMain) {
  std::map<std::string, int> per_group;
  for (const auto& [key, rules] : grant().allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // The group is the text between "plugin:" (7 characters) and the bar: in "plugin:window|close"
    // the bar is at 13, so 13 - 7 = 6 characters give "window".
    per_group[key.substr(7, key.find('|') - 7)]++;
    ASSERT_EQ(rules.size(), 1u) << key;
    const CommandRule& rule = rules[0];
    EXPECT_TRUE(std::holds_alternative<LocalContext>(rule.context));
    ASSERT_EQ(rule.windows.size(), 1u);
    EXPECT_EQ(rule.windows[0].text(), "main");
    EXPECT_TRUE(rule.webviews.empty());
  }
  // This total is the sum of the group counts below, so a command added to or taken from the grant
  // changes both numbers.
  EXPECT_EQ(grant().allowed.size(), 109u);
  // Comparing whole maps also fails on a group that is missing or new, not just on a wrong count.
  EXPECT_EQ(per_group, (std::map<std::string, int>{{"app", 7},
                                                   {"event", 4},
                                                   {"image", 5},
                                                   {"menu", 22},
                                                   {"notification", 16},
                                                   {"path", 8},
                                                   {"resources", 1},
                                                   {"shell", 1},
                                                   {"tray", 11},
                                                   {"webview", 4},
                                                   {"window", 30}}));
  EXPECT_TRUE(grant().denied.empty());
}

TEST(AccessGrant, LookupsAreExactAndCaseSensitive) {
  struct Case {
    const char* key;
    bool allowed;
  };
  // The refused keys include near misses of allowed ones: another letter case, a trailing space,
  // and the command without its "plugin:" prefix or without its group.
  const Case cases[] = {
      {"plugin:window|close", true},
      {"plugin:notification|notify", true},
      {"plugin:shell|open", true},
      {"plugin:app|bridge_version", true},
      {"plugin:window|set_title", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:resources|close", true},
      {"plugin:window|show", false},
      {"plugin:window|create", false},
      {"plugin:window|start_dragging", false},
      {"plugin:shell|execute", false},
      {"plugin:app|app_show", false},
      {"plugin:webview|set_webview_zoom", false},
      {"plugin:Window|close", false},
      {"plugin:window|Close", false},
      {"plugin:window|close ", false},
      {"window|close", false},
      {"close", false},
      {"open_downloads_folder", false},
      {"plugin:__BRIDGE_CHANNEL__|fetch", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grant().allowed_rules(c.key) != nullptr, c.allowed) << c.key;
    // No key here has a denied rule, so a refused key is one the grant does not list rather than
    // one it forbids.
    EXPECT_EQ(grant().denied_rules(c.key), nullptr) << c.key;
  }
}

TEST(Wildcard, Matches) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  // Besides plain globbing, the rows fix the edge cases: a star matches nothing at all or runs
  // across a slash, a "]" placed first in a set is a member of it, a "[" that is never closed
  // stands for itself, and a backslash makes the star literal.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "mai", false},
      {"main", "", false},
      {"*", "", true},
      {"*", "anything/at all", true},
      {"m*n", "mn", true},
      {"m*n", "main", true},
      {"m*n", "mains", false},
      {"*-*-x", "a-b-c-x", true},
      {"ma?n", "main", true},
      {"ma?n", "man", false},
      {"?", "é", true},  // one character, two bytes
      {"[mn]ain", "nain", true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[]]", "]", true},
      {"[", "[", true},
      {"a\\*", "a*", true},
      {"a\\*", "ab", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::WildcardPattern(c.pattern).matches(c.label), c.match) << c.pattern << " vs " << c.label;
  }
}

TEST(UrlPattern, Matches) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  // A pattern without a path accepts any path, query and fragment, and port 443 equals no port for
  // https. ":id" takes exactly one non-empty segment: "/books/12" matches, "/books/" and
  // "/books/12/pages" do not. "*.example.com" needs something before the dot, so the bare domain
  // fails.
  const Case cases[] = {
      {"https://example.com", "https://example.com/any/path?q#h", true},
      {"https://example.com", "https://EXAMPLE.com:443/", true},
      {"https://example.com", "https://example.com:8443/", false},
      {"https://example.com", "http://example.com/", false},
      {"https://example.com:8443/*", "https://example.com:8443/x", true},
      {"https://*.example.com/*", "https://a.example.com/x", true},
      {"https://*.example.com/*", "https://example.com/x", false},
      {"https://*.example.com/*", "https://a.example.com.evil.net/x", false},
      {"https://example.com/books/:id", "https://example.com/books/12", true},
      {"https://example.com/books/:id", "https://example.com/books/12/pages", false},
      {"https://example.com/books/:id", "https://example.com/books/", false},
      {"https://example.com/a?x=1", "https://example.com/a?x=2", false},
      {"https://example.com/a?x=*", "https://example.com/a?x=2", true},
      {"http*://example.com/*", "http://example.com/", true},
      {"https://example.com/*", "not a url", false},
      {"http://[::1]:8080/*", "http://[::1]:8080/x", true},
      // A backslash makes the next character literal in the authority too: an escaped
      // '@', ':' or ']' is a character of the host, never user info, a port or the end
      // of an address in brackets.
      {"https://ex\\ample.com/*", "https://example.com/x", true},
      {"https://a\\@example.com/*", "https://a@example.com/x", false},
      {"https://example.com\\:8080/*", "https://example.com:8080/x", false},
      {"http://[::1\\]]/*", "http://[::1]/x", false},
  };
  for (const Case& c : cases) {
    const auto pattern = util::UrlPattern::parse(c.pattern);
    // Stops before the dereference below, since a pattern that fails to parse has no value.
    ASSERT_TRUE(pattern.has_value()) << c.pattern;
    EXPECT_EQ(pattern->matches(c.url), c.match) << c.pattern << " vs " << c.url;
  }
  // These must be rejected at parse time rather than match nothing: no scheme, an empty host, a
  // group in the path, an empty scheme, user info, and a bracketed address whose closing bracket
  // is escaped and so never closes it.
  for (const char* bad : {"example.com/*", "https:///x", "https://example.com/(a|b)", "://x",
                          "https://a@example.com/*", "http://[::1\\]/*"}) {
    EXPECT_FALSE(util::UrlPattern::parse(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace talvero::settings
