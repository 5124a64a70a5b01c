#pragma once
// What the hands of a browser user expect of the main web view, decided without GTK:
// which key or mouse button does what, which addresses the engine shows and which go to
// the desktop, and the few texts a person reads on the way.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/i18n.hpp"

namespace talvero::runtime {

enum class PageAction {
  none,  // not ours: the key goes its usual way
  back,
  forward,
  reload,
  reload_bypass_cache,
  stop,
  find,  // open the search bar (or select its text when open)
  find_next,
  find_previous,
  close_find,  // close the search bar and give the focus back to the page
  print,
  quit,
};

// A key press: its key value (GDK's key symbols, lower-cased) and the modifiers held.
struct KeyChord {
  unsigned keyval = 0;
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;  // Super, Hyper or Meta
};

struct KeyContext {
  bool loading = false;       // the web view is loading a page
  bool find_open = false;     // the search bar is shown
  bool find_focused = false;  // the search bar's entry has the focus
};

// The action of a key. Zoom keys have none: the window's zoom shortcuts are off.
[[nodiscard]] PageAction action_for_key(const KeyChord& key, const KeyContext& context);

// Whether a page's keydown with this `key` property is the key GDK names `keyval_name`
// ("ArrowLeft" is "Left", "r" and "R" are "r"): the page's report of a key it let pass
// is matched with the key the program handed to it.
[[nodiscard]] bool same_key(std::string_view dom_key, std::string_view keyval_name);

// The action of a mouse button press (GDK's numbering: 8 back, 9 forward).
[[nodiscard]] PageAction action_for_button(unsigned button);

// Whether a main-frame navigation to `uri` goes to the desktop's handler instead of the
// web view: its scheme is neither a web scheme (http, https) nor one the engine shows
// itself (about, data, blob, file, javascript) nor one of `engine_schemes` (those the
// program registered with the engine). Schemes compare without regard to letter case;
// an address without a scheme stays with the engine.
[[nodiscard]] bool opens_on_desktop(std::string_view uri,
                                    const std::vector<std::string_view>& engine_schemes);

// Schemes the program itself registered with the engine, and the address scheme of its
// own pages: the engine shows them.
inline const std::vector<std::string_view> program_schemes{"ipc", "bridge", "talvero-app"};

// Where an address that a page asks to open in a new window goes (a link with target
// "_blank", window.open, the context menu's "Open Link in New Window").
enum class NewWindowRoad {
  this_view,  // a page of the platform: shown in the program's window, with the session
  desktop,    // another web address, or one the engine does not show: the desktop's handler
  nowhere,    // nothing to open (no address, about:blank, data:, ...)
};
// `platform_origin` is the platform's "scheme://host[:port]"; the address's origin is
// compared with it as the engine writes addresses (lower-case scheme and host, no
// default port).
[[nodiscard]] NewWindowRoad new_window_road(std::string_view uri, std::string_view platform_origin,
                                            const std::vector<std::string_view>& engine_schemes);

// ---- Texts a person reads --------------------------------------------------------

// The search bar's placeholder (its English text: translate with _()).
inline constexpr const char* find_placeholder = N_("Find in page");
// The number of matches beside the search entry: "1 match", "12 matches".
[[nodiscard]] std::string match_count_text(unsigned count);
// Why an address was not handed to the desktop when no click or key of the user asked
// for it (a frame's address, a script on a timer); its English text, as above.
inline constexpr const char* not_asked_reason = N_("no click or key of the user asked for it");
// The line on standard error when a link that the engine does not show was not opened;
// the address as log_text gives it.
[[nodiscard]] std::string link_not_opened_text(std::string_view uri, std::string_view reason);
// Reasons for a link a click asked for that was not opened (English, as above).
inline constexpr const char* gesture_used_reason = N_("this click or key already opened a program");
inline constexpr const char* same_target_reason = N_("the same address was opened a moment ago");
inline constexpr const char* no_program_reason = N_("no program to open it was found");

// Page text made fit for one log line: control characters, line and paragraph
// separators and bytes that are not UTF-8 written as escapes (\x1b, \u2028), and cut
// after at most `limit` bytes (at a character's end), marked as cut.
[[nodiscard]] std::string log_text(std::string_view text, std::size_t limit = 200);

// Bounds the lines one page can have written: at most `lines` in a window of `window`;
// those beyond are left out and counted, and the count goes out with the next line
// written. Safe from any thread.
class LineBound {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LineBound(std::size_t lines = 5, std::chrono::milliseconds window = std::chrono::seconds(10))
      : lines_(lines), window_(window) {}
  // The text to write for `line` at `now` (with the count left out before it, a line of
  // its own), or nothing when it is left out.
  [[nodiscard]] std::optional<std::string> admit(std::string line, Clock::time_point now);

 private:
  const std::size_t lines_;
  const std::chrono::milliseconds window_;
  std::mutex mutex_;
  std::optional<Clock::time_point> window_start_;
  std::size_t written_ = 0;
  std::size_t left_out_ = 0;
};

}  // namespace talvero::runtime
