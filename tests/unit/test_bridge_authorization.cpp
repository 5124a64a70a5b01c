/*
 * Checks how a call from a page is judged, from the address it comes from to the rules that let it
 * run. The first two tests turn an address, a frame and a key into a local or remote CallOrigin;
 * the last two feed such origins, with window and web-view labels, into authorize_call and
 * find_grant_entries. They use two grants: the program's own, and a small fixture with the remote
 * patterns and the denial. Every test walks a table of cases, so a further case is normally one
 * more row.
 */
#include <gtest/gtest.h>

#include "bridge/authorization.hpp"

namespace talvero::bridge {
namespace {

using settings::AccessGrant;
using settings::CommandRule;

TEST(Authorization, ClassifiesOrigins) {
  struct Case {
    const char* url;
    const char* base;
    bool local;
  };
  constexpr const char* platform = "https://app.talvero.be/";
  // The loopback rows show that hosts are compared as text and not resolved: localhost is not
  // 127.0.0.1. An http address without a port means port 80, so it does not match a base on 38417.
  const Case cases[] = {
      {"https://app.talvero.be", platform, true},
      {"https://app.talvero.be:443", platform, true},
      {"https://app.talvero.be/invoices/7?x=1#top", platform, true},
      {"https://APP.Talvero.BE", platform, true},
      {"http://app.talvero.be", platform, false},
      {"https://app.talvero.be:8443", platform, false},
      {"https://www.app.talvero.be", platform, false},
      {"https://app.talvero.be.evil.example", platform, false},
      {"https://talvero.be", platform, false},
      {"bridge://localhost", platform, true},
      {"bridge://localhost/index.html", platform, true},
      {"bridge://other", platform, false},
      {"ipc://localhost", platform, false},
      {"null", platform, false},
      {"", platform, false},
      {"http://127.0.0.1:38417", "http://127.0.0.1:38417/", true},
      {"http://127.0.0.1:38418", "http://127.0.0.1:38417/", false},
      {"http://127.0.0.1", "http://127.0.0.1:38417/", false},
      {"http://localhost:38417", "http://127.0.0.1:38417/", false},
      {"http://example.test", "http://example.test:80/", true},  // default port named in the base
  };
  for (const Case& c : cases) {
    const CallOrigin origin = is_local_origin(c.url, c.base);
    EXPECT_EQ(origin.is_local(), c.local) << c.url << " against " << c.base;
    // The address is kept as the caller spelled it, upper case, explicit port and empty text
    // included, whichever way it was judged.
    EXPECT_EQ(origin.url, c.url);
  }
}

// A scheme call names its frame's origin; the call takes the committed document's
// origin only when the frame's is the same, and is otherwise judged as another frame's.
TEST(Authorization, BindsACallToItsDocument) {
  struct Case {
    const char* frame;
    const char* document;
    const char* origin;  // what the call carries afterwards
    bool other_frame;
  };
  // Rows two and three differ from the document only in spelling, so the call ends up with the
  // document's text. In the last row the document is "null", an opaque origin that equals nothing,
  // so even a frame on the platform's address counts as another one.
  const Case cases[] = {
      {"https://app.talvero.be", "https://app.talvero.be", "https://app.talvero.be", false},
      {"https://app.talvero.be:443", "https://app.talvero.be", "https://app.talvero.be", false},
      {"https://APP.talvero.be", "https://app.talvero.be", "https://app.talvero.be", false},
      {"https://ads.example", "https://app.talvero.be", "https://ads.example", true},
      {"https://app.talvero.be:8443", "https://app.talvero.be", "https://app.talvero.be:8443", true},
      {"https://app.talvero.be", "null", "https://app.talvero.be", true},
  };
  for (const Case& c : cases) {
    InvokeMessage message;
    message.origin = c.frame;
    bind_to_document(message, c.document);
    EXPECT_EQ(message.origin, c.origin) << c.frame << " in " << c.document;
    EXPECT_EQ(message.from_other_frame, c.other_frame) << c.frame << " in " << c.document;
    // Another frame is remote even on the platform's origin, and so is the remote key.
    EXPECT_EQ(judge_call_origin(message, false, "https://app.talvero.be/").is_local(),
              !c.other_frame && c.document == std::string_view("https://app.talvero.be"));
    EXPECT_FALSE(judge_call_origin(message, true, "https://app.talvero.be/").is_local());
  }
}

// A result without a value is a refusal. A result holding an empty list is still permission, as
// for bare names and the channel fetch, so callers must test has_value() and not the size.
TEST(Authorization, DecidesWithTheProgramsGrant) {
  const AccessGrant grant = settings::build_access_grant();
  const CallOrigin local{CallOrigin::Kind::local, "https://app.talvero.be"};
  const CallOrigin remote{CallOrigin::Kind::remote, "https://elsewhere.example"};
  struct Case {
    const char* command;
    const char* window;
    const CallOrigin* origin;
    bool allowed;
    // Looked at only when the call is allowed; the 0 in refused rows is not checked.
    std::size_t entries;
  };
  const Case cases[] = {
      {"plugin:notification|notify", "main", &local, true, 1},
      {"plugin:window|close", "main", &local, true, 1},
      {"plugin:shell|open", "main", &local, true, 1},
      {"plugin:shell|execute", "main", &local, false, 0},
      {"plugin:window|show", "main", &local, false, 0},
      {"plugin:webview|set_webview_zoom", "main", &local, false, 0},
      {"plugin:window|start_dragging", "main", &local, false, 0},
      {"plugin:Notification|notify", "main", &local, false, 0},
      {"plugin:nosuch|thing", "main", &local, false, 0},
      {"plugin:app", "main", &local, false, 0},
      {"plugin:window|close", "main2", &local, false, 0},
      {"plugin:window|close", "Main", &local, false, 0},
      {"plugin:notification|notify", "main", &remote, false, 0},
      {"plugin:shell|open", "main", &remote, false, 0},
      {"open_downloads_folder", "main", &local, true, 0},
      {"open_downloads_folder", "main", &remote, true, 0},
      {"plugin:__BRIDGE_CHANNEL__|fetch", "main", &remote, true, 0},
      {"plugin:__BRIDGE_CHANNEL__|fetch", "other", &local, true, 0},
  };
  for (const Case& c : cases) {
    // The web-view label stays "main" in every row, so the refusals for "main2" and "Main" come
    // from the window label alone, which must match exactly.
    const auto decision = authorize_call(grant, c.command, c.window, "main", *c.origin);
    ASSERT_EQ(decision.has_value(), c.allowed) << c.command << " in " << c.window;
    if (decision) {
      EXPECT_EQ(decision->size(), c.entries) << c.command;
    }
  }
  EXPECT_EQ(acl_refusal_text("plugin:window|show"), "Command plugin:window|show not allowed by ACL");
}

// A grant with remote rules, label patterns and a denial.
AccessGrant fixture_grant() {
  AccessGrant grant;
  CommandRule remote_any_window;
  // The parse result is dereferenced unchecked, so the literal has to be a valid pattern.
  remote_any_window.context =
      settings::RemoteContext{*util::UrlPattern::parse("https://*.example.com/*")};
  remote_any_window.windows.emplace_back("*");
  CommandRule local_window;
  local_window.context = settings::LocalContext{};
  local_window.windows.emplace_back("ma?n");
  CommandRule local_webview;
  local_webview.context = settings::LocalContext{};
  // No window pattern is given here: a matching web-view label is enough, even in window "other".
  local_webview.webviews.emplace_back("side-*");
  grant.allowed["plugin:x|y"] = {remote_any_window, local_window, local_webview};
  grant.allowed["plugin:x|z"] = {remote_any_window, local_window};
  CommandRule deny_remote;
  deny_remote.context = settings::RemoteContext{*util::UrlPattern::parse("https://bad.example.com")};
  // A denial beats an allowing rule. The address bad.example.com also fits *.example.com, yet
  // plugin:x|z yields no entries for it; the denied pattern has no path and still covers "/page".
  grant.denied["plugin:x|z"] = {deny_remote};
  return grant;
}

// The expected number counts matching rules. For plugin:x|y, window "main" with web view "side-1"
// satisfies both local rules and gives 2, while the remote rule adds nothing to a local call.
TEST(Authorization, MatchesRulesByOriginAndLabels) {
  const AccessGrant grant = fixture_grant();
  const CallOrigin local{CallOrigin::Kind::local, "https://app.talvero.be"};
  const CallOrigin good{CallOrigin::Kind::remote, "https://a.example.com/page"};
  const CallOrigin bad{CallOrigin::Kind::remote, "https://bad.example.com/page"};
  const CallOrigin other{CallOrigin::Kind::remote, "https://other.test/"};
  struct Case {
    const char* command;
    const char* window;
    const char* webview;
    const CallOrigin* origin;
    std::size_t entries;
  };
  const Case cases[] = {
      {"plugin:x|y", "main", "main", &local, 1},     // window pattern
      {"plugin:x|y", "main", "side-1", &local, 2},   // window and web-view patterns
      {"plugin:x|y", "other", "side-1", &local, 1},  // web-view pattern alone
      {"plugin:x|y", "other", "main", &local, 0},
      {"plugin:x|y", "anything", "x", &good, 1},  // remote rule
      {"plugin:x|y", "main", "main", &other, 0},  // remote, pattern does not match
      {"plugin:x|z", "main", "main", &good, 1},
      {"plugin:x|z", "main", "main", &bad, 0},    // denied for that origin
      {"plugin:x|z", "main", "main", &local, 1},  // the denial is for a remote origin
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_grant_entries(grant, c.command, c.window, c.webview, *c.origin).size(), c.entries)
        << c.command << " " << c.window << " " << c.webview << " " << c.origin->url;
  }
  // The program's own commands (bare names) need no rule; the channel-data command neither.
  EXPECT_TRUE(authorize_call(grant, "open_downloads_folder", "main", "main", other).has_value());
  EXPECT_TRUE(authorize_call(grant, "plugin:__BRIDGE_CHANNEL__|fetch", "main", "main", bad).has_value());
}

}  // namespace
}  // namespace talvero::bridge
