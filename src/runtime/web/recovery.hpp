#pragma once
// What the main web view does when a page cannot be shown: which failed loads get the
// program's own page instead of the engine's error page, which page that is (the
// platform's, or a neutral one for other sites), when to try again, when a crashed page
// is reloaded by itself, and the program's own pages.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>


namespace talvero::runtime {

// The address of the program's own pages. Its scheme is neither the platform's nor
// the bridge's, so a page shown there is remote to the access grant: it may call no
// command of a family.
inline constexpr std::string_view own_page_address = "talvero-app://recovery/";

// True for addresses of the program's own pages.
[[nodiscard]] bool is_own_page(std::string_view address);

enum class LoadFailure {
  engine,       // not ours to show: cancelled loads, policy decisions, unknown schemes
  unreachable,  // no network, name not resolved, connection refused or reset, timeout
  certificate,  // the server's TLS certificate was not accepted
};

// Classifies the error of a failed main-frame load by its GLib error domain name and
// code.
[[nodiscard]] LoadFailure classify_load_error(std::string_view domain, int code);

// The delay before retry number `attempt` (1 for the first retry after a failure):
// 2 s, doubling each time, at most one minute.
[[nodiscard]] std::chrono::seconds retry_delay(unsigned attempt);

// Decides what happens when the web process of the view dies: the first death is
// followed by a reload; a death within `window` after that reload shows the program's
// own page instead of reloading in a loop.
class CrashPolicy {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Action { reload, show_page };

  explicit CrashPolicy(std::chrono::seconds window = std::chrono::seconds(60)) : window_(window) {}
  Action on_terminated(Clock::time_point now);

 private:
  std::chrono::seconds window_;
  std::optional<Clock::time_point> last_reload_;
};

enum class OwnPage {
  unreachable,          // the platform cannot be reached
  certificate,          // the platform's certificate was refused
  crashed,              // the web process died again soon after a reload
  foreign_unreachable,  // another site's page could not be loaded
  foreign_certificate,  // another site's certificate was refused
};

// What the view does about a failed main-frame load.
struct FailureResponse {
  std::optional<OwnPage> page;  // nothing: the engine's own handling
  bool retry = false;           // load the address again by itself until it loads

  bool operator==(const FailureResponse&) const = default;
};

// Whether `page` is the neutral page of another site.
[[nodiscard]] bool is_neutral(OwnPage page);

// The response to `failure` of a load of `address`. Only the platform's pages (those of
// the origin of `platform_address`) are the program's to bring back: they get the
// program's page and, when unreachable, retries. Any other site gets the neutral page,
// which claims nothing about the platform and is never retried: the user's "Try again"
// or going back decides.
[[nodiscard]] FailureResponse respond_to_load_failure(LoadFailure failure, std::string_view address,
                                                      std::string_view platform_address);

// The program's own page, a self-contained HTML document in the language of the
// program's catalogue (`language`: its code, for the document's lang attribute): the
// platform's pages show the product name and icon (SVG text) above one sentence, the
// neutral pages of other sites their heading and a sentence where there is one; then the
// address, and a link button ("Try again", or "Reload" on the crashed page) back to that
// address. The page has no script and its content-security policy allows none.
[[nodiscard]] std::string render_own_page(OwnPage page, std::string_view language, std::string_view address,
                                          std::string_view icon_svg);

// The texts of a page, from the program's catalogue: its heading ("Talvero" on the
// platform's pages), its sentence (may be empty) and its button.
struct OwnPageTexts {
  std::string heading;
  std::string sentence;
  std::string button;
};
[[nodiscard]] OwnPageTexts own_page_texts(OwnPage page);

}  // namespace talvero::runtime
