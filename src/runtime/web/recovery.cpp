/*
 * Turns a failed main-frame load or a dead web process into a decision and, where one is due, a
 * page of HTML. A load error becomes a LoadFailure, respond_to_load_failure maps that and the
 * address to a page and a retry flag, and render_own_page builds the document from the catalogue
 * texts for that page. CrashPolicy alone keeps state between calls; the functions work from their
 * arguments and the catalogue.
 */
#include "runtime/web/recovery.hpp"

#include <gio/gio.h>

#include <algorithm>

#include "util/i18n.hpp"
#include "util/text.hpp"
#include "util/url_pattern.hpp"

namespace talvero::runtime {

// A plain, case-sensitive prefix test: whatever follows the final slash of own_page_address still
// counts, while the address without that slash does not.
bool is_own_page(std::string_view address) { return address.starts_with(own_page_address); }

namespace {

// The engine's own error domain and its codes.
constexpr std::string_view webkit_network_error = "WebKitNetworkError";
constexpr int webkit_network_error_failed = 399;
constexpr int webkit_network_error_transport = 300;

// Codes not listed, G_IO_ERROR_CANCELLED among them, stay with the engine, so a load that was
// stopped on purpose does not bring up a page about the network.
bool is_unreachable_io_error(int code) {
  switch (code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_TIMED_OUT:
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_NOT_CONNECTED:
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A code has meaning only within its domain, so the domain is settled first, by the name GLib
// registers for its quark. TLS and resolver errors count whatever their code. For example,
// G_IO_ERROR_TIMED_OUT in the G_IO_ERROR domain gives unreachable, and G_IO_ERROR_CANCELLED there
// gives engine.
LoadFailure classify_load_error(std::string_view domain, int code) {
  if (domain == g_quark_to_string(G_TLS_ERROR)) return LoadFailure::certificate;
  if (domain == g_quark_to_string(G_RESOLVER_ERROR)) return LoadFailure::unreachable;
  if (domain == g_quark_to_string(G_IO_ERROR))
    return is_unreachable_io_error(code) ? LoadFailure::unreachable : LoadFailure::engine;
  // Other codes of this domain fall through to the engine's own handling below.
  if (domain == webkit_network_error &&
      (code == webkit_network_error_failed || code == webkit_network_error_transport))
    return LoadFailure::unreachable;
  return LoadFailure::engine;
}

FailureResponse respond_to_load_failure(LoadFailure failure, std::string_view address,
                                        std::string_view platform_address) {
  // Compares origins, not whole addresses, so any path on the platform's origin counts as the
  // platform.
  const bool platform = util::same_origin(address, platform_address);
  switch (failure) {
    case LoadFailure::engine:
      return {};
    case LoadFailure::certificate:
      return {platform ? OwnPage::certificate : OwnPage::foreign_certificate, false};
    case LoadFailure::unreachable:
      if (platform) return {OwnPage::unreachable, true};
      return {OwnPage::foreign_unreachable, false};
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new LoadFailure is not handled above.
  return {};
}

// Attempts 1, 2 and 5 give 2, 4 and 32 s; attempt 6 reaches 64 and is cut to 60. Attempt 0 gives 2
// s as well. The loop stops once the delay passes the limit, so a huge attempt number neither
// overflows nor loops for long.
std::chrono::seconds retry_delay(unsigned attempt) {
  constexpr unsigned first = 2, longest = 60;
  unsigned delay = first;
  for (unsigned i = 1; i < attempt && delay < longest; ++i) delay *= 2;
  return std::chrono::seconds(std::min(delay, longest));
}

// With the 60 s window, a death at 0 s reloads, one at 30 s shows the page and clears the record,
// and one at 40 s reloads again because nothing is remembered. The comparison is strict: a death
// exactly 60 s after the reload counts as a first one.
CrashPolicy::Action CrashPolicy::on_terminated(Clock::time_point now) {
  if (last_reload_ && now - *last_reload_ < window_) {
    last_reload_.reset();  // the "Reload" button starts afresh
    return Action::show_page;
  }
  last_reload_ = now;
  return Action::reload;
}

OwnPageTexts own_page_texts(OwnPage page) {
  const std::string product = "Talvero";
  switch (page) {
    case OwnPage::unreachable:
      return {product, _("Talvero cannot reach the platform right now. The app will try again by itself."),
              _("Try again")};
    case OwnPage::certificate:
      return {product,
              _("The security certificate of this site could not be verified, so Talvero did not open the page."),
              _("Try again")};
    case OwnPage::crashed:
      return {product, _("The page stopped unexpectedly."), _("Reload")};
    // The empty sentence makes render_own_page leave out the message paragraph.
    case OwnPage::foreign_unreachable:
      return {_("This page cannot be shown"), {}, _("Try again")};
    case OwnPage::foreign_certificate:
      return {_("This page cannot be shown"),
              _("The security certificate of this site could not be verified, so Talvero did not open the page."),
              _("Try again")};
  }
  return {};
}

// render_own_page leaves the icon out for these pages, so a new page about another site has to be
// added here too.
bool is_neutral(OwnPage page) {
  return page == OwnPage::foreign_unreachable || page == OwnPage::foreign_certificate;
}

namespace {

// Escapes both kinds of quote, so the result fits a quoted attribute as well as running text. Each
// input character is replaced once; text that is already escaped would be escaped again, so
// callers pass it raw.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Only a web address becomes a link: nothing else may be opened from this page.
bool is_web_address(std::string_view address) {
  auto starts = [&](std::string_view prefix) {
    return address.size() > prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), address.begin(),
                      [](char a, char b) { return a == util::fold_ascii(b); });
  };
  return starts("http://") || starts("https://");
}

// Inserted unescaped, and has to stay self-contained: the page's policy allows inline style but no
// loading, so a web font or image named here would not appear.
constexpr std::string_view style = R"(
:root { color-scheme: light dark; font-family: Cantarell, "Noto Sans", "DejaVu Sans", sans-serif; }
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
       background: Canvas; color: CanvasText; }
main { max-width: 36rem; padding: 2rem; text-align: center; }
.icon svg { width: 96px; height: 96px; }
h1 { font-size: 1.6rem; margin: 0.5rem 0 1rem; }
p { font-size: 1.1rem; line-height: 1.5; }
.address { font-family: monospace; font-size: 0.95rem; opacity: 0.75; overflow-wrap: anywhere; }
.button { display: inline-block; margin-top: 1rem; padding: 0.6rem 1.4rem; border-radius: 6px;
          background: #2f7fe6; color: white; text-decoration: none; font-weight: bold; }
.button:focus { outline: 3px solid #9cc3f5; outline-offset: 2px; }
)";

}  // namespace

std::string render_own_page(OwnPage page, std::string_view language, std::string_view address,
                            std::string_view icon_svg) {
  const OwnPageTexts texts = own_page_texts(page);
  // Drops whatever precedes the svg element, such as an XML declaration, which has no place inside
  // an HTML body. Without such an element the icon box stays empty.
  const auto svg_start = icon_svg.find("<svg");
  const std::string_view svg =
      svg_start == std::string_view::npos ? std::string_view{} : icon_svg.substr(svg_start);

  std::string html;
  html += "<!doctype html>\n<html lang=\"";
  html += escape_html(language);
  html += "\"><head><meta charset=\"utf-8\">";
  html +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'\">";
  html += "<title>";
  html += escape_html(texts.heading);
  html += "</title><style>";
  html += style;
  html += "</style></head><body><main>";
  // A page of another site shows nothing of the program's: the failure is that site's.
  if (!is_neutral(page)) {
    html += "<div class=\"icon\" aria-hidden=\"true\">";
    html += svg;
    html += "</div>";
  }
  html += "<h1 id=\"heading\">";
  html += escape_html(texts.heading);
  html += "</h1>";
  if (!texts.sentence.empty()) {
    html += "<p id=\"message\">";
    html += escape_html(texts.sentence);
    html += "</p>";
  }
  html += "<p class=\"address\" id=\"address\">";
  html += escape_html(address);
  html += "</p>";
  // For any other address the page shows the text above but offers no button.
  if (is_web_address(address)) {
    html += "<a class=\"button\" id=\"action\" autofocus href=\"";
    html += escape_html(address);
    html += "\">";
    html += escape_html(texts.button);
    html += "</a>";
  }
  html += "</main></body></html>\n";
  return html;
}

}  // namespace talvero::runtime
