/*
 * Pins down how browser shortcuts, mouse buttons, link addresses and log lines are judged, without
 * a window or a web view. Most tests run a table of inputs through a function that returns its
 * verdict from its arguments alone, so rows are independent and may be added in any order. The
 * line limiter at the end is the exception: it carries counts from one call to the next, so its
 * calls must stay in order. It takes the time as an argument, which lets the test choose the
 * moments instead of waiting.
 */
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/web/browsing.hpp"

namespace talvero::runtime {
namespace {

using A = PageAction;

// Modifier sets, written as they are pressed.
KeyChord key(unsigned keyval, std::string_view mods = "") {
  // A letter that is absent leaves its flag false, so "CS" sets control and shift only, and the
  // default empty set is the bare key. W stands for super.
  return {.keyval = keyval,
          .control = mods.find('C') != std::string_view::npos,
          .shift = mods.find('S') != std::string_view::npos,
          .alt = mods.find('A') != std::string_view::npos,
          .super = mods.find('W') != std::string_view::npos};
}

TEST(Browsing, KeysAndTheirActions) {
  const KeyContext idle{};
  const KeyContext loading{.loading = true};
  const KeyContext bar_open{.find_open = true};
  // Loading is set here as well, so the Escape row for this context also proves precedence:
  // closing the search bar wins over stopping the load.
  const KeyContext in_bar{.loading = true, .find_open = true, .find_focused = true};
  struct Case {
    KeyChord key;
    KeyContext context;
    PageAction action;
  };
  // Each row is judged alone, with exact modifiers. Ctrl+R reloads and Ctrl+Shift+R bypasses the
  // cache, while Ctrl+Alt+R must give none, so an extra modifier may not simply be ignored. A none
  // row matters as much as the others: it keeps a key from being taken away from the page.
  const std::vector<Case> cases{
      {key(GDK_KEY_Left, "A"), idle, A::back},
      {key(GDK_KEY_Right, "A"), idle, A::forward},
      {key(GDK_KEY_Back), idle, A::back},
      {key(GDK_KEY_Forward), idle, A::forward},
      {key(GDK_KEY_F5), idle, A::reload},
      {key(GDK_KEY_r, "C"), idle, A::reload},
      {key(GDK_KEY_F5, "S"), idle, A::reload_bypass_cache},
      {key(GDK_KEY_F5, "C"), idle, A::reload_bypass_cache},
      {key(GDK_KEY_r, "CS"), idle, A::reload_bypass_cache},
      {key(GDK_KEY_f, "C"), idle, A::find},
      {key(GDK_KEY_f, "C"), in_bar, A::find},
      {key(GDK_KEY_p, "C"), idle, A::print},
      {key(GDK_KEY_q, "C"), idle, A::quit},
      {key(GDK_KEY_q, "C"), in_bar, A::quit},
      // Escape stops a load, closes the search bar from its entry, and is otherwise the page's.
      {key(GDK_KEY_Escape), loading, A::stop},
      {key(GDK_KEY_Escape), idle, A::none},
      {key(GDK_KEY_Escape), bar_open, A::none},
      {key(GDK_KEY_Escape), in_bar, A::close_find},
      // Next and previous match, only while the bar is open; Enter only in its entry.
      {key(GDK_KEY_F3), bar_open, A::find_next},
      {key(GDK_KEY_F3, "S"), bar_open, A::find_previous},
      {key(GDK_KEY_g, "C"), bar_open, A::find_next},
      {key(GDK_KEY_g, "CS"), bar_open, A::find_previous},
      {key(GDK_KEY_Return), in_bar, A::find_next},
      {key(GDK_KEY_KP_Enter), in_bar, A::find_next},
      {key(GDK_KEY_Return, "S"), in_bar, A::find_previous},
      {key(GDK_KEY_F3), idle, A::none},
      {key(GDK_KEY_g, "C"), idle, A::none},
      {key(GDK_KEY_Return), bar_open, A::none},
      // Other modifiers than the shortcut's are another key.
      {key(GDK_KEY_Left, "CA"), idle, A::none},
      {key(GDK_KEY_Left, "AS"), idle, A::none},
      {key(GDK_KEY_Left), idle, A::none},
      {key(GDK_KEY_r, "CA"), idle, A::none},
      {key(GDK_KEY_q, "W"), idle, A::none},
      {key(GDK_KEY_q, "CW"), idle, A::none},
      {key(GDK_KEY_f), idle, A::none},
      {key(GDK_KEY_Escape, "S"), loading, A::none},
      // The zoom keys stay off.
      {key(GDK_KEY_plus, "C"), idle, A::none},
      {key(GDK_KEY_equal, "C"), idle, A::none},
      {key(GDK_KEY_minus, "C"), idle, A::none},
      {key(GDK_KEY_0, "C"), idle, A::none},
      {key(GDK_KEY_KP_Add, "C"), idle, A::none},
  };
  for (const auto& c : cases) {
    // The failure message spells out the modifiers and the context, because many rows share a key
    // and differ only in those.
    EXPECT_EQ(action_for_key(c.key, c.context), c.action)
        << gdk_keyval_name(c.key.keyval) << " ctrl " << c.key.control << " shift " << c.key.shift << " alt "
        << c.key.alt << " super " << c.key.super << " open " << c.context.find_open << " focused "
        << c.context.find_focused << " loading " << c.context.loading;
  }
}

TEST(Browsing, MouseButtons) {
  EXPECT_EQ(action_for_button(8), A::back);
  EXPECT_EQ(action_for_button(9), A::forward);
  // Buttons 4 to 7 are the scroll directions under X11 and must not navigate. Button 10 checks the
  // upper edge, so a test such as "8 or higher" would fail.
  for (unsigned button : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u})
    EXPECT_EQ(action_for_button(button), A::none) << button;
}

TEST(Browsing, AddressesThatGoToTheDesktop) {
  const std::vector<std::string_view> registered{"ipc", "talvero-app"};
  // Schemes such as http, data and javascript are refused although they are not in the registered
  // list, so the function must know them itself. The odd custom scheme shows that digits, plus,
  // hyphen and dot are accepted after the first letter. "1tel:123" fails because a scheme starts
  // with a letter, and "relative/path:x" because a slash comes before the colon.
  const std::vector<std::pair<std::string_view, bool>> cases{
      {"mailto:boekhouding@example.be", true},
      {"tel:0032470123456", true},
      {"sms:+32470123456", true},
      {"callto:someone", true},
      {"MAILTO:x@y.be", true},
      {"ftp://files.example/x", true},
      {"x-custom+v1.2:thing", true},
      {"http://127.0.0.1/", false},
      {"HTTPS://example.be/", false},
      {"about:blank", false},
      {"data:text/html,x", false},
      {"blob:https://example.be/1", false},
      {"file:///tmp/x", false},
      {"javascript:void(0)", false},
      {"ipc://localhost/x", false},
      {"IPC://localhost/x", false},
      {"talvero-app://recovery/", false},
      // No scheme at all: not ours to hand out.
      {"", false},
      {"relative/path:x", false},
      {":nothing", false},
      {"1tel:123", false},
  };
  for (const auto& [uri, desktop] : cases) EXPECT_EQ(opens_on_desktop(uri, registered), desktop) << uri;
}

// The argument order counts: the page's name comes first and GDK's second, so "Left" against
// "ArrowLeft" is false. Letters match whatever their case, since a page reports "R" while Shift is
// held. An empty name on either side does not match a real key.
TEST(Browsing, PageKeyNamesAndGdkKeyNames) {
  const std::vector<std::tuple<std::string_view, std::string_view, bool>> cases{
      {"ArrowLeft", "Left", true},
      {"ArrowRight", "Right", true},
      {"ArrowRight", "Left", false},
      {"F5", "F5", true},
      {"F3", "F5", false},
      {"r", "r", true},
      {"R", "r", true},
      {"Escape", "Escape", true},
      {"BrowserBack", "Back", true},
      {"Left", "ArrowLeft", false},
      {"", "r", false},
      {"q", "", false},
  };
  for (const auto& [dom, gdk, same] : cases) EXPECT_EQ(same_key(dom, gdk), same) << dom << " " << gdk;
}

TEST(Browsing, Texts) {
  EXPECT_EQ(match_count_text(0), "0 matches");
  EXPECT_EQ(match_count_text(1), "1 match");
  EXPECT_EQ(match_count_text(12), "12 matches");
}

TEST(Browsing, WhereANewWindowGoes) {
  using R = NewWindowRoad;
  const std::string_view platform = "https://app.talvero.be";
  const std::vector<std::pair<std::string_view, R>> cases{
      {"https://app.talvero.be/invoices/7", R::this_view},
      {"https://app.talvero.be", R::this_view},
      {"https://app.talvero.be?x=1", R::this_view},
      {"https://app.talvero.be#top", R::this_view},
      {"http://app.talvero.be/invoices/7", R::desktop},   // another origin: the scheme differs
      {"https://app.talvero.be:8443/x", R::desktop},     // ... the port
      {"https://app.talvero.be.evil.example/x", R::desktop},
      {"https://evil.example/app.talvero.be", R::desktop},
      {"https://app.talvero.be@evil.example/", R::desktop},
      {"https://user@app.talvero.be/", R::desktop},  // user information: not the platform's own form
      {"https://example.be/", R::desktop},
      {"mailto:x@example.be", R::desktop},
      {"tel:+3225551234", R::desktop},
      {"about:blank", R::nowhere},
      {"", R::nowhere},
      {"data:text/html,x", R::nowhere},
      {"javascript:alert(1)", R::nowhere},
      {"blob:https://app.talvero.be/1", R::nowhere},
      {"talvero-app://recovery/", R::nowhere},
  };
  for (const auto& [uri, road] : cases) EXPECT_EQ(new_window_road(uri, platform, program_schemes), road) << uri;
  // An origin with a port of its own and plain http also counts as the platform when scheme, host
  // and port all agree.
  EXPECT_EQ(new_window_road("http://127.0.0.1:38417/x", "http://127.0.0.1:38417", program_schemes), R::this_view);
}

TEST(Browsing, LogTextIsEscapedAndCut) {
  // Some literals are split, as in "\x9b" "b", because a hex escape would otherwise swallow the
  // following b as another digit. The last row gives its length, 3, since building the string from
  // the bare literal would stop at the zero byte.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"mailto:a@b.be", "mailto:a@b.be"},
      {"tel:0470\r\nX", "tel:0470\\x0d\\x0aX"},
      {"tel:\x1b[31m", "tel:\\x1b[31m"},
      {"a\xc2\x9b" "b", "a\\x9bb"},              // a C1 control
      {"a\xe2\x80\xa8" "b", "a\\u2028b"},        // a line separator
      {"a\xff" "b", "a\\xffb"},                  // not UTF-8
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& [text, logged] : cases) EXPECT_EQ(log_text(text), logged) << text;

  // The prefix "mailto:" is 7 bytes and 256 * 1024 is 262144, which gives the 262151 expected in
  // the note about the cut.
  const std::string huge = "mailto:" + std::string(256 * 1024, 'a');
  const std::string cut = log_text(huge);
  // The limit covers the text kept, not the note after it: 200 bytes and a note of 27 make 227,
  // below the 260 allowed here.
  EXPECT_LT(cut.size(), 260u);
  EXPECT_TRUE(cut.starts_with("mailto:aaa"));
  EXPECT_TRUE(cut.ends_with(" (cut: 262151 bytes in all)")) << cut;
  // Cut at a character's end, never inside one.
  const std::string cut_e = log_text(std::string(199, 'x') + "\xc3\xa9\xc3\xa9");
  // The input is 199 + 2 + 2 = 203 bytes. A cut at 200 would fall between the two bytes of the
  // first "é", so the text ends at 199.
  EXPECT_EQ(cut_e, std::string(199, 'x') + " (cut: 203 bytes in all)");
  EXPECT_EQ(log_text(std::string(200, 'x')), std::string(200, 'x'));  // exactly the limit: whole

  // The finished line must be bounded too, even though the address handed in is 262151 bytes long.
  const std::string line = link_not_opened_text(huge, "reason");
  EXPECT_LT(line.size(), 320u);
}

TEST(Browsing, LineBoundLeavesOutAndCounts) {
  using std::chrono::milliseconds;
  // The times are built from this fixed point, so the result does not depend on how fast the test
  // runs.
  const LineBound::Clock::time_point t0{std::chrono::hours(1)};
  LineBound bound(2, milliseconds(1000));
  std::vector<std::string> written;
  // An empty result from admit means the line was left out. Otherwise the text returned is what
  // must be written, and it may carry a count in front of the line.
  auto at = [&](int ms, std::string line) {
    if (auto text = bound.admit(std::move(line), t0 + milliseconds(ms))) written.push_back(*text);
  };
  at(0, "a");
  at(1, "b");
  // These times stay between 2 and 901 ms, inside the first window, whose two places "a" and "b"
  // have already used. The 1000 lines here and "c" at 999 make the 1001 reported with "d".
  for (int i = 0; i < 1000; ++i) at(2 + i % 900, "flood");
  at(999, "c");
  at(1000, "d");  // a new window: written, with the count of those left out
  at(1001, "e");
  at(1002, "f");
  // "d" and "e" fill the second window, so "f" is left out. That count appears only when "g" is
  // admitted at 2500 ms, because nothing is written when a window merely ends.
  at(2500, "g");
  EXPECT_EQ(written, (std::vector<std::string>{"a", "b", "(1001 more such lines left out)\nd", "e",
                                               "(1 more such line left out)\ng"}));
}

}  // namespace
}  // namespace talvero::runtime
