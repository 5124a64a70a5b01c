/*
 * Maps key presses, mouse buttons and link addresses to decisions, and builds the texts shown or
 * logged about them. Nothing here acts on a page: each function returns a value and leaves
 * carrying it out to its caller. Keys are first reduced to a modifier set and then matched
 * exactly, with the state of the search bar able to override or suppress the result. Link
 * decisions start from the scheme, and an origin is compared only for web addresses. Only the line
 * limiter at the end keeps state between calls, under its mutex.
 */
#include "runtime/web/browsing.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <utility>

namespace talvero::runtime {

namespace {

// Modifier sets.
constexpr unsigned plain = 0, ctrl = 1, shift = 2, alt = 4, ctrl_shift = ctrl | shift;

// With Super held, all bits are set, which equals none of the sets above, so Super+F5 matches
// neither a table row nor the plain Escape case.
unsigned mods_of(const KeyChord& key) {
  if (key.super) return ~0u;  // no shortcut of ours uses Super
  return (key.control ? ctrl : 0) | (key.shift ? shift : 0) | (key.alt ? alt : 0);
}

// Both fields must be equal for a match, so an extra modifier defeats a row: Ctrl+Alt+R does
// nothing. Letter rows hold lowercase keyvals, even those with Shift.
struct Row {
  unsigned keyval;
  unsigned mods;
  PageAction action;
};

// Keys that act whatever the search bar does.
constexpr std::array<Row, 20> page_keys{{
    {GDK_KEY_Left, alt, PageAction::back},
    {GDK_KEY_Right, alt, PageAction::forward},
    {GDK_KEY_Back, plain, PageAction::back},
    {GDK_KEY_Forward, plain, PageAction::forward},
    {GDK_KEY_F5, plain, PageAction::reload},
    {GDK_KEY_r, ctrl, PageAction::reload},
    {GDK_KEY_Reload, plain, PageAction::reload},
    {GDK_KEY_Refresh, plain, PageAction::reload},
    {GDK_KEY_F5, shift, PageAction::reload_bypass_cache},
    {GDK_KEY_F5, ctrl, PageAction::reload_bypass_cache},
    {GDK_KEY_r, ctrl_shift, PageAction::reload_bypass_cache},
    {GDK_KEY_Stop, plain, PageAction::stop},
    {GDK_KEY_f, ctrl, PageAction::find},
    {GDK_KEY_Find, plain, PageAction::find},
    {GDK_KEY_p, ctrl, PageAction::print},
    {GDK_KEY_Print, ctrl, PageAction::print},
    {GDK_KEY_q, ctrl, PageAction::quit},
    {GDK_KEY_F3, plain, PageAction::find_next},
    {GDK_KEY_F3, shift, PageAction::find_previous},
    {GDK_KEY_g, ctrl, PageAction::find_next},
}};

bool is_enter(unsigned keyval) {
  return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

}  // namespace

// Escape and Enter are settled before the table because their meaning depends on the context.
// Escape closes a focused search bar even during a load; a second press, with the focus gone, can
// then stop the load.
PageAction action_for_key(const KeyChord& key, const KeyContext& context) {
  const unsigned mods = mods_of(key);
  if (key.keyval == GDK_KEY_Escape && mods == plain) {
    if (context.find_focused) return PageAction::close_find;
    return context.loading ? PageAction::stop : PageAction::none;
  }
  if (context.find_focused && is_enter(key.keyval)) {
    if (mods == plain) return PageAction::find_next;
    if (mods == shift) return PageAction::find_previous;
  }
  PageAction action = PageAction::none;
  if (key.keyval == GDK_KEY_g && mods == ctrl_shift) {
    action = PageAction::find_previous;
  } else {
    const auto row = std::find_if(page_keys.begin(), page_keys.end(),
                                  [&](const Row& r) { return r.keyval == key.keyval && r.mods == mods; });
    if (row != page_keys.end()) action = row->action;
  }
  // Next and previous match belong to an open search bar.
  if ((action == PageAction::find_next || action == PageAction::find_previous) && !context.find_open)
    return PageAction::none;
  return action;
}

// Reduces the DOM name to the keyval's form before comparing without regard to ASCII case:
// "ArrowLeft" becomes "Left", "BrowserBack" becomes "Back". An empty name matches nothing, not
// even another empty one.
bool same_key(std::string_view dom_key, std::string_view keyval_name) {
  if (dom_key.empty() || keyval_name.empty()) return false;
  if (dom_key.starts_with("Arrow")) dom_key.remove_prefix(5);
  if (dom_key == "BrowserBack") dom_key = "Back";
  if (dom_key == "BrowserForward") dom_key = "Forward";
  if (dom_key == "BrowserRefresh") dom_key = "Refresh";
  if (dom_key == "BrowserStop") dom_key = "Stop";
  return std::equal(dom_key.begin(), dom_key.end(), keyval_name.begin(), keyval_name.end(),
                    [](char a, char b) { return (a | 0x20) == (b | 0x20); });
}

PageAction action_for_button(unsigned button) {
  switch (button) {
    case 8:
      return PageAction::back;
    case 9:
      return PageAction::forward;
    default:
      return PageAction::none;
  }
}

// True only for a well-formed scheme that the engine does not handle itself, such as "mailto:".
// Text without a scheme, such as a relative path, gives false.
bool opens_on_desktop(std::string_view uri, const std::vector<std::string_view>& engine_schemes) {
  // RFC 3986: a letter, then letters, digits, "+", "-" and "."; then ":".
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = uri[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (i == 0 || !other)) return false;
    scheme += letter ? static_cast<char>(c | 0x20) : c;
  }
  static constexpr std::array<std::string_view, 7> engine_own{"http", "https", "about",     "data",
                                                              "blob", "file",  "javascript"};
  if (std::find(engine_own.begin(), engine_own.end(), scheme) != engine_own.end()) return false;
  // Only the listed scheme needs folding here, as the other side was lowercased while it was read.
  return std::none_of(engine_schemes.begin(), engine_schemes.end(), [&](std::string_view s) {
    return std::equal(s.begin(), s.end(), scheme.begin(), scheme.end(),
                      [](char a, char b) { return (a | 0x20) == b; });
  });
}

std::string match_count_text(unsigned count) {
  return util::fill_in(g_dngettext(util::text_domain, "%s match", "%s matches", count), {std::to_string(count)});
}

// The desktop test comes first, so what remains has an engine scheme or none, and of that only web
// addresses open anywhere.
NewWindowRoad new_window_road(std::string_view uri, std::string_view platform_origin,
                              const std::vector<std::string_view>& engine_schemes) {
  if (opens_on_desktop(uri, engine_schemes)) return NewWindowRoad::desktop;
  const bool web = uri.starts_with("http://") || uri.starts_with("https://");
  if (!web) return NewWindowRoad::nowhere;
  // The origin ends where the path, query or fragment starts; user information before
  // an "@" is part of the authority, not of the host.
  const std::size_t authority = uri.find("://") + 3;
  const std::size_t end = std::min(uri.find_first_of("/?#", authority), uri.size());
  const std::string_view origin = uri.substr(0, end);
  if (origin.find('@', authority) == std::string_view::npos && origin == platform_origin)
    return NewWindowRoad::this_view;
  return NewWindowRoad::desktop;
}

std::string link_not_opened_text(std::string_view uri, std::string_view reason) {
  return util::fill_in(_("The link %s was not opened: %s"), {log_text(uri), reason});
}

// Makes text fit for one log line: a newline becomes \x0a. The limit counts output bytes after
// escaping, without the closing note. With limit 5, "abc" and a newline give 3 + 4 = 7, so the
// result is "abc (cut: 4 bytes in all)".
std::string log_text(std::string_view text, std::size_t limit) {
  std::string out;
  const char* p = text.data();
  const char* end = p + text.size();
  char escape[16];
  while (p < end) {
    std::string piece;
    const auto byte = static_cast<unsigned char>(*p);
    // ASCII, NUL included, bypasses the validator, which returns -1 or -2 for invalid or
    // incomplete sequences. Those advance by one byte, so reading resumes at the next valid
    // character.
    const gunichar c = byte < 0x80 ? byte : g_utf8_get_char_validated(p, end - p);
    const char* next = p + 1;
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      g_snprintf(escape, sizeof escape, "\\x%02x", byte);
      piece = escape;
    } else {
      next = byte < 0x80 ? p + 1 : g_utf8_next_char(p);
      if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
        g_snprintf(escape, sizeof escape, "\\x%02x", c);
        piece = escape;
      } else if (c == 0x2028 || c == 0x2029) {
        g_snprintf(escape, sizeof escape, "\\u%04x", c);
        piece = escape;
      } else {
        piece.assign(p, next);
      }
    }
    // Pieces are added whole or not at all, so a cut never splits a character or an escape.
    if (out.size() + piece.size() > limit) {
      return out + " " +
             util::fill_in(_("(cut: %s bytes in all)"), {std::to_string(text.size())});
    }
    out += piece;
    p = next;
  }
  return out;
}

// Admits lines_ lines per window, which starts at the first line after the previous one has run
// out. With a limit of 2, five lines in one window leave out 3; the next line admitted is preceded
// by a note of those 3, and the count restarts. Without a later line the note is not given.
std::optional<std::string> LineBound::admit(std::string line, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!window_start_ || now - *window_start_ >= window_) {
    window_start_ = now;
    written_ = 0;
  }
  if (written_ >= lines_) {
    ++left_out_;
    return std::nullopt;
  }
  ++written_;
  if (left_out_ == 0) return line;
  const std::size_t count = std::exchange(left_out_, 0);
  return util::fill_in(g_dngettext(util::text_domain, "(%s more such line left out)",
                                   "(%s more such lines left out)", count),
                       {std::to_string(count)}) +
         "\n" + line;
}

}  // namespace talvero::runtime
