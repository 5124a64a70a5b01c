/*
 * Checks the choice of spelling languages from the locale and what happens when the platform page
 * cannot be shown. The recovery tests follow that path: a load error is classified, retries are
 * spaced out, repeated crashes lead to a page of the program's own, and that page is rendered with
 * the failed address in it. The last test ties the page to the access grant and checks that it
 * counts as remote there. Retry delays and crash decisions are computed from numbers and times
 * passed in, so nothing here waits.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/authorization.hpp"
#include "runtime/web/languages.hpp"
#include "runtime/web/recovery.hpp"
#include "settings/access_grant.hpp"

namespace talvero::runtime {
namespace {

using Locales = std::vector<std::string>;

// Locale lists as the C library's conventions give them (LANGUAGE entries first).
TEST(Languages, SpellingLanguagesFromTheLocale) {
  struct Case {
    Locales locales;
    std::vector<std::string> spelling;
  };
  // Only the language part decides, and it leads to one fixed dictionary: nl_BE gives nl_NL and
  // en_GB gives en_US. The first row names Dutch four times and still yields one entry. English is
  // a fallback, not an addition, so Italian followed by German gives German alone. "nld" must not
  // be taken for "nl" on its first two letters.
  const std::vector<Case> cases{
      {{"nl_BE.UTF-8", "nl_BE", "nl.UTF-8", "nl", "C"}, {"nl_NL"}},
      {{"fr_BE.UTF-8@euro", "C"}, {"fr_FR"}},
      {{"de_BE.utf8"}, {"de_DE"}},
      {{"en_GB.UTF-8"}, {"en_US"}},
      {{"DE_de"}, {"de_DE"}},
      {{"nl-BE"}, {"nl_NL"}},
      // Several preferred languages: all the known ones, in order, once each.
      {{"fr_BE", "nl_BE", "fr", "en", "C"}, {"fr_FR", "nl_NL", "en_US"}},
      // Unknown languages are passed over; English when none is known.
      {{"it_IT.UTF-8", "de_DE", "C"}, {"de_DE"}},
      {{"it_IT.UTF-8", "it", "C"}, {"en_US"}},
      {{"C.UTF-8", "C"}, {"en_US"}},
      {{"POSIX"}, {"en_US"}},
      {{"", "nld"}, {"en_US"}},
      {{}, {"en_US"}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& l : c.locales) label += l + ":";
    EXPECT_EQ(spelling_languages(c.locales), c.spelling) << label;
  }
}

TEST(Recovery, ClassifiesLoadErrors) {
  struct Case {
    const char* domain;
    int code;
    LoadFailure expected;
  };
  // A code means something only within its domain, so both are passed. The domain is the text of
  // the error quark, which is why it appears here as a string. Within one domain the verdict still
  // varies: a refused connection is unreachable, but a cancelled operation is left to the engine.
  const Case cases[] = {
      {"g-io-error-quark", G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::unreachable},
      {"g-io-error-quark", G_IO_ERROR_TIMED_OUT, LoadFailure::unreachable},
      {"g-io-error-quark", G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::unreachable},
      {"g-io-error-quark", G_IO_ERROR_HOST_UNREACHABLE, LoadFailure::unreachable},
      {"g-io-error-quark", G_IO_ERROR_CONNECTION_CLOSED, LoadFailure::unreachable},
      {"g-resolver-error-quark", G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::unreachable},
      {"g-resolver-error-quark", G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::unreachable},
      {"WebKitNetworkError", 399, LoadFailure::unreachable},  // failed
      {"WebKitNetworkError", 300, LoadFailure::unreachable},  // transport
      {"g-tls-error-quark", G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::certificate},
      // Not ours: the engine handles or ignores these.
      {"g-io-error-quark", G_IO_ERROR_CANCELLED, LoadFailure::engine},
      {"g-io-error-quark", G_IO_ERROR_PERMISSION_DENIED, LoadFailure::engine},
      {"WebKitNetworkError", 302, LoadFailure::engine},  // cancelled
      {"WebKitNetworkError", 301, LoadFailure::engine},  // unknown scheme
      {"WebKitPolicyError", 102, LoadFailure::engine},   // interrupted by a download
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_load_error(c.domain, c.code), c.expected) << c.domain << c.code;
}

TEST(Recovery, RetryDelaysGrowToOneMinute) {
  std::vector<long> delays;
  for (unsigned attempt = 1; attempt <= 8; ++attempt) delays.push_back(retry_delay(attempt).count());
  // The delay doubles from 2 seconds: the fifth attempt waits 32, and the sixth would wait 64 but
  // is held to 60.
  EXPECT_EQ(delays, (std::vector<long>{2, 4, 8, 16, 32, 60, 60, 60}));
  // Doubling a thousand times would overflow, so the limit has to hold for very large attempt
  // numbers too.
  EXPECT_EQ(retry_delay(1000).count(), 60);
}

TEST(Recovery, SecondCrashSoonAfterAReloadShowsThePage) {
  using namespace std::chrono_literals;
  CrashPolicy policy(60s);
  const auto t0 = CrashPolicy::Clock::time_point{} + 1h;
  EXPECT_EQ(policy.on_terminated(t0), CrashPolicy::Action::reload);
  // This death comes 59 seconds after the reload, inside the 60 second period, so another reload
  // is not tried.
  EXPECT_EQ(policy.on_terminated(t0 + 59s), CrashPolicy::Action::show_page);
  // After the page, the next death reloads again; a death long after a reload too.
  EXPECT_EQ(policy.on_terminated(t0 + 70s), CrashPolicy::Action::reload);
  // Exactly 60 seconds after the reload at 70 s already counts as long after, so the page reloads
  // and a new period starts. The death one second later falls within that period and shows the
  // page.
  EXPECT_EQ(policy.on_terminated(t0 + 70s + 60s), CrashPolicy::Action::reload);
  EXPECT_EQ(policy.on_terminated(t0 + 70s + 61s), CrashPolicy::Action::show_page);
}

TEST(Recovery, OwnPageShowsTheAddressAsTextAndLinksOnlyToWebAddresses) {
  // The address carries a double quote, angle brackets, an ampersand and a single quote, the
  // characters that could end an attribute or open a tag if they were copied as they are.
  const std::string hostile = "https://app.talvero.be/x?a=\"><script>alert(1)</script>&b='";
  const std::string page =
      render_own_page(OwnPage::unreachable, "fr", hostile, "<?xml?><svg id=i></svg>");
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("x?a=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;b=&#39;"), std::string::npos);
  // The address appears twice, as visible text and as the link's target, and must be escaped in
  // both places.
  EXPECT_NE(page.find("href=\"https://app.talvero.be/x?a=&quot;"), std::string::npos);
  EXPECT_NE(page.find("<html lang=\"fr\">"), std::string::npos);
  // No catalogue in this process: the English texts.
  EXPECT_NE(page.find(own_page_texts(OwnPage::unreachable).sentence), std::string::npos);
  EXPECT_NE(page.find(">Try again</a>"), std::string::npos);
  EXPECT_NE(page.find("<svg id=i></svg>"), std::string::npos);
  // The picture is placed inside the HTML, where an XML declaration does not belong, so it is
  // dropped while the svg element stays.
  EXPECT_EQ(page.find("<?xml"), std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);

  for (const char* address : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "http://"}) {
    const std::string other = render_own_page(OwnPage::crashed, "en", address, "");
    EXPECT_EQ(other.find("href="), std::string::npos) << address;
  }
  EXPECT_NE(render_own_page(OwnPage::crashed, "en", "HTTP://host/", "").find(">Reload</a>"),
            std::string::npos);
}

// The program's own pages are remote to the grant, so a script on them can call no
// command of a family.
TEST(Recovery, OwnPagesGetNoFamilyCommand) {
  const auto grant = settings::build_access_grant();
  // The query string is added so that the verdict also covers the page with parameters, not just
  // its bare address.
  const auto origin =
      bridge::is_local_origin(std::string(own_page_address) + "?x", "https://app.talvero.be/");
  EXPECT_FALSE(origin.is_local());
  for (const char* command : {"plugin:app|version", "plugin:window|close", "plugin:event|listen"})
    EXPECT_FALSE(bridge::authorize_call(grant, command, "main", "main", origin)) << command;
  EXPECT_TRUE(is_own_page(own_page_address));
  EXPECT_FALSE(is_own_page("https://app.talvero.be/"));
}

}  // namespace
}  // namespace talvero::runtime
