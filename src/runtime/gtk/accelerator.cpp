/*
 * Turns the text of a keyboard shortcut into a GDK key value and modifier mask, or an error that
 * quotes the text. Text that starts with "<" goes to GTK's own parser; other text is split at each
 * "+", where the last part names the key and the parts before it name modifiers. The two lookup
 * helpers report an unknown name by their return value, and the parser turns that into the error.
 */
#include "runtime/gtk/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "util/text.hpp"

namespace talvero::runtime {

namespace {

// Case is ignored, and an unknown name gives nullopt, which makes the whole accelerator invalid.
// "cmd" and "command" mean Control here, while "super" and "meta" mean the Super key.
std::optional<GdkModifierType> modifier_named(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, GdkModifierType>, 12> modifiers{{
      {"ctrl", GDK_CONTROL_MASK},
      {"control", GDK_CONTROL_MASK},
      {"cmdorctrl", GDK_CONTROL_MASK},
      {"commandorcontrol", GDK_CONTROL_MASK},
      {"cmd", GDK_CONTROL_MASK},
      {"command", GDK_CONTROL_MASK},
      {"primary", GDK_CONTROL_MASK},
      {"shift", GDK_SHIFT_MASK},
      {"alt", GDK_MOD1_MASK},
      {"option", GDK_MOD1_MASK},
      {"super", GDK_SUPER_MASK},
      {"meta", GDK_SUPER_MASK},
  }};
  for (const auto& [text, mask] : modifiers)
    if (util::equals_ignore_ascii_case(name, text)) return mask;
  return std::nullopt;
}

// The order of the lookups matters: a lone "f" is taken as a letter before the function-key test
// sees it. A name that nothing matches ends as GDK_KEY_VoidSymbol, so callers must test for that
// as well as for 0.
guint key_named(std::string_view name) {
  // One character: the key that types it (letters lower case, as GTK binds them).
  const char* end = nullptr;
  if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), &end) && !name.empty() &&
      g_utf8_next_char(name.data()) == name.data() + name.size()) {
    gunichar c = g_unichar_tolower(g_utf8_get_char(name.data()));
    return gdk_unicode_to_keyval(c);
  }
  // "plus" has to be spelled out in the "+" form, since the parser takes the character itself as a
  // separator: "Ctrl++" fails on an empty modifier name.
  static constexpr std::array<std::pair<std::string_view, guint>, 19> aliases{{
      {"enter", GDK_KEY_Return},     {"return", GDK_KEY_Return},   {"esc", GDK_KEY_Escape},
      {"escape", GDK_KEY_Escape},    {"space", GDK_KEY_space},     {"plus", GDK_KEY_plus},
      {"tab", GDK_KEY_Tab},          {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete},
      {"insert", GDK_KEY_Insert},    {"home", GDK_KEY_Home},       {"end", GDK_KEY_End},
      {"pageup", GDK_KEY_Page_Up},   {"pagedown", GDK_KEY_Page_Down}, {"up", GDK_KEY_Up},
      {"down", GDK_KEY_Down},        {"left", GDK_KEY_Left},       {"right", GDK_KEY_Right},
      {"minus", GDK_KEY_minus},
  }};
  for (const auto& [text, key] : aliases)
    if (util::equals_ignore_ascii_case(name, text)) return key;
  // F1 .. F35, then any key name GTK knows as written.
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f') &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    int n = std::atoi(std::string(name.substr(1)).c_str());
    // "F12" gives GDK_KEY_F1 + 11; "F0" and "F36" are out of range and give the void symbol.
    return n >= 1 && n <= 35 ? GDK_KEY_F1 + static_cast<guint>(n - 1) : GDK_KEY_VoidSymbol;
  }
  return gdk_keyval_from_name(std::string(name).c_str());
}

}  // namespace

util::Result<Accelerator> parse_accelerator(std::string_view text) {
  auto invalid = [&] { return util::Error{"invalid accelerator \"" + std::string(text) + "\""}; };
  Accelerator accelerator;
  if (text.starts_with('<')) {
    // GTK's own form: "<Control><Shift>q". <Primary> is Control here; said so before
    // GTK reads it, which would otherwise need the display's keymap.
    std::string gtk_text(text);
    // The search ends because the replacement never contains "<Primary>"; 9 is the length of that
    // tag.
    for (auto at = gtk_text.find("<Primary>"); at != std::string::npos; at = gtk_text.find("<Primary>"))
      gtk_text.replace(at, 9, "<Control>");
    gtk_accelerator_parse(gtk_text.c_str(), &accelerator.key, &accelerator.modifiers);
    // GTK reports text it cannot parse by a key of 0.
    if (accelerator.key == 0) return invalid();
    return accelerator;
  }
  std::string_view rest = text;
  // "Ctrl+Shift+Q" adds Control, then Shift, and then finds no further "+", so "Q" is looked up as
  // the key and gives q. Empty text and a trailing "+" both leave an empty key part, which is
  // refused.
  for (;;) {
    auto plus = rest.find('+');
    std::string_view part = rest.substr(0, plus);
    if (plus == std::string_view::npos) {
      if (part.empty()) return invalid();
      accelerator.key = key_named(part);
      if (accelerator.key == 0 || accelerator.key == GDK_KEY_VoidSymbol) return invalid();
      return accelerator;
    }
    auto modifier = modifier_named(part);
    if (!modifier) return invalid();
    // Masks are combined with OR, so a repeated modifier changes nothing.
    accelerator.modifiers = GdkModifierType(accelerator.modifiers | *modifier);
    rest.remove_prefix(plus + 1);
  }
}

}  // namespace talvero::runtime
