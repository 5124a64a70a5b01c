/*
 * Checks what the program answers when a page fails to load, in two steps that the program takes
 * one after the other. The first test maps a kind of failure and the failed address, compared with
 * the start address, to a page and a retry flag. The second renders such pages to HTML and
 * searches the text, so it covers what a user would see, including an address that is full of HTML
 * characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/web/recovery.hpp"

namespace talvero::runtime {
namespace {

// Only the origin of this address counts in the comparison: a failure at /invoices?page=2 is still
// the platform's, though path and query differ.
constexpr const char* platform_start = "https://app.talvero.be/login?desktop=1";

TEST(FailureResponse, ThePlatformIsRetriedAndEveryOtherSiteGetsTheNeutralPage) {
  struct Case {
    LoadFailure failure;
    const char* address;
    FailureResponse expected;
  };
  const Case cases[] = {
      {LoadFailure::unreachable, "https://app.talvero.be/invoices?page=2", {OwnPage::unreachable, true}},
      {LoadFailure::unreachable, "HTTPS://App.Talvero.be:443/", {OwnPage::unreachable, true}},
      {LoadFailure::certificate, "https://app.talvero.be/", {OwnPage::certificate, false}},
      // Another origin: a port, a scheme, a look-alike host.
      {LoadFailure::unreachable, "https://app.talvero.be:8443/", {OwnPage::foreign_unreachable, false}},
      {LoadFailure::unreachable, "http://app.talvero.be/", {OwnPage::foreign_unreachable, false}},
      {LoadFailure::unreachable,
       "https://app.talvero.be.example.org/",
       {OwnPage::foreign_unreachable, false}},
      {LoadFailure::unreachable, "https://www.kbo.be/", {OwnPage::foreign_unreachable, false}},
      {LoadFailure::unreachable, "not an address", {OwnPage::foreign_unreachable, false}},
      {LoadFailure::certificate, "https://www.kbo.be/", {OwnPage::foreign_certificate, false}},
      // The engine's own: nothing of ours, wherever.
      {LoadFailure::engine, "https://app.talvero.be/", {}},
      {LoadFailure::engine, "https://www.kbo.be/", {}},
  };
  for (const auto& c : cases) {
    const FailureResponse got = respond_to_load_failure(c.failure, c.address, platform_start);
    // The failure is printed beside the address because the same address occurs in several rows
    // with different failures.
    EXPECT_EQ(got, c.expected) << c.address << " " << static_cast<int>(c.failure);
  }
}

TEST(FailureResponse, TheNeutralPageShowsNothingOfTheProgramAndEscapesTheAddress) {
  // The query holds all five characters that HTML treats specially, so one missed replacement
  // changes the text expected below.
  const std::string address = "https://x.example/a?q=\"><script>alert(1)</script>&b='";
  const std::string page =
      render_own_page(OwnPage::foreign_unreachable, "nl", address, "<svg id=icon></svg>");
  // No catalogue in this process: the English text.
  EXPECT_NE(page.find("<title>This page cannot be shown</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1 id=\"heading\">This page cannot be shown</h1>"), std::string::npos);
  EXPECT_EQ(page.find("Talvero"), std::string::npos);
  // An icon was passed in, so its absence shows that the foreign page drops it.
  EXPECT_EQ(page.find("<svg"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // The ampersand has to be replaced before the others; otherwise the one in &quot; would itself
  // be escaped to &amp;quot;.
  EXPECT_NE(
      page.find(">https://x.example/a?q=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;b=&#39;</p>"),
      std::string::npos);
  // The link needs the same escaping, because a bare quote would end the attribute early.
  EXPECT_NE(page.find("href=\"https://x.example/a?q=&quot;&gt;"), std::string::npos);
  EXPECT_NE(page.find(">Try again</a>"), std::string::npos);

  // A refused certificate of another site says so under the same heading.
  const std::string certificate =
      render_own_page(OwnPage::foreign_certificate, "nl", "https://x.example/", "");
  EXPECT_NE(certificate.find("<h1 id=\"heading\">This page cannot be shown</h1>"), std::string::npos);
  EXPECT_NE(certificate.find(own_page_texts(OwnPage::certificate).sentence), std::string::npos);
  // The platform's own page keeps the product's heading.
  EXPECT_NE(render_own_page(OwnPage::unreachable, "nl", "https://app.talvero.be/", "")
                .find("<h1 id=\"heading\">Talvero</h1>"),
            std::string::npos);
}

}  // namespace
}  // namespace talvero::runtime
