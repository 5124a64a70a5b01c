#pragma once
// Keyboard accelerators as menus name them, read into GTK's key and modifiers.
#include <gtk/gtk.h>

#include <string_view>

#include "util/result.hpp"

namespace talvero::runtime {

// A key with its modifiers, in GTK's terms.
struct Accelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
  bool operator==(const Accelerator&) const = default;
};

// Reads an accelerator in GTK's own syntax ("<Control><Shift>q", "<Primary>F4") or
// written as modifiers and one key joined by "+", for example "Ctrl+Shift+Q", "Alt+F4"
// or "CmdOrCtrl+Space". Modifiers are Ctrl (Control, CmdOrCtrl, CommandOrControl, Cmd,
// Command, Primary), Shift, Alt (Option) and Super (Meta), in any case and order; the
// key is a single character or a key name (F1, Enter, Escape, Delete, Space, Tab, Up,
// ...). An error names the text: "invalid accelerator \"...\"".
util::Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace talvero::runtime
