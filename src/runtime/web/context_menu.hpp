#pragma once
// The engine's context menu in the program's languages. The engine builds the menu and
// keeps its items and their actions; the program gives the items of the engine's stock
// actions their labels from its own catalogue, since the engine's catalogues leave many
// of them English (some in every language). GUI thread only.
#include <webkit2/webkit2.h>

#include <string_view>

namespace talvero::runtime {

// The label (English, with its mnemonic: the catalogue's key) that the program gives to
// the item of a stock action; nullptr for actions whose label it leaves to the engine
// (custom items, spelling guesses, the inspector).
[[nodiscard]] const char* context_menu_label(WebKitContextMenuAction action);

// Whether the program gives the menu's labels, by the language its texts come from now
// ("en" when none of its catalogues applies): not in English, where the engine's own
// texts are the right ones, and not in a language the program does not speak, where the
// engine's catalogue is the only one.
[[nodiscard]] bool relabels_context_menu(std::string_view catalogue_language);

// Relabels every context menu of `view` before it is shown.
void relabel_context_menus(WebKitWebView* view);

}  // namespace talvero::runtime
