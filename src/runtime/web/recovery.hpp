#pragma once
// What the main web view does when a page cannot be shown: which failed loads get the
// program's own page instead of the engine's error page, when to try again, when a
// crashed page is reloaded by itself, and the program's own pages.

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

enum class OwnPage { unreachable, certificate, crashed };

// The program's own page, a self-contained HTML document: product name, icon (SVG
// text), one sentence, the address, and a link button ("Try again", or "Reload" on the
// crashed page) back to that address, in the language of the program's catalogue
// (`language`: its code, for the document's lang attribute). The page has no script and
// its content-security policy allows none.
[[nodiscard]] std::string render_own_page(OwnPage page, std::string_view language, std::string_view address,
                                          std::string_view icon_svg);

// The sentence and the button text of a page, from the program's catalogue.
struct OwnPageTexts {
  std::string sentence;
  std::string button;
};
[[nodiscard]] OwnPageTexts own_page_texts(OwnPage page);

}  // namespace talvero::runtime
