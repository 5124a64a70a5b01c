/*
 * Replaces labelled stock items in a web view's context menus with fresh items that carry the
 * program's own translated text. For each menu the engine is about to show, the signal handler
 * hands it to a walk that looks up every non-separator item's stock action in one constant table.
 * On a hit it builds a replacement, moves state and submenu across and swaps it in at the same
 * position; on a miss the item stays. Submenus are walked the same way. The language is tested
 * once, when a view is hooked up, so in English no handler is connected at all.
 */
#include "runtime/web/context_menu.hpp"

#include <array>
#include <utility>

#include "util/gobject.hpp"
#include "util/i18n.hpp"

namespace talvero::runtime {

namespace {

// The texts are only marked for extraction here and translated when an item is built, so the table
// can be constexpr. The size is written out: an entry beyond it does not compile, and a missing
// one leaves a pair with a null label at the end.
constexpr std::array<std::pair<WebKitContextMenuAction, const char*>, 41> labels{{
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, N_("_Open Link")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, N_("Open Link in New _Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, N_("_Download Linked File")},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, N_("Copy Link Loc_ation")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, N_("Open _Image in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, N_("Sa_ve Image As")},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, N_("Cop_y Image")},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, N_("Copy Image _Address")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, N_("Open _Frame in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, N_("_Back")},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, N_("_Forward")},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, N_("_Stop")},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, N_("_Reload")},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, N_("_Copy")},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, N_("Cu_t")},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, N_("_Paste")},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, N_("Paste as Plain _Text")},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, N_("_Delete")},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, N_("Select _All")},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, N_("Insert _Emoji")},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, N_("_Input Methods")},
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, N_("_Insert Unicode Control Character")},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, N_("No Guesses Found")},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, N_("_Ignore Spelling")},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, N_("_Learn Spelling")},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, N_("Ignore _Grammar")},
    {WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU, N_("_Font")},
    {WEBKIT_CONTEXT_MENU_ACTION_BOLD, N_("_Bold")},
    {WEBKIT_CONTEXT_MENU_ACTION_ITALIC, N_("_Italic")},
    {WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE, N_("_Underline")},
    {WEBKIT_CONTEXT_MENU_ACTION_OUTLINE, N_("_Outline")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, N_("Open _Video in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, N_("Open _Audio in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD, N_("Copy Video Link Loc_ation")},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD, N_("Copy Audio Link Loc_ation")},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, N_("Download _Video")},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, N_("Download _Audio")},
    {WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, N_("Switch Video to _Full Screen")},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, N_("_Play")},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE, N_("_Pause")},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE, N_("_Mute")},
}};

// The item of `action` with the program's label, the old item's state (sensitive or
// not) and submenu.
WebKitContextMenuItem* relabelled(WebKitContextMenuItem* item, WebKitContextMenuAction action, const char* label) {
  // Without a translation g_dgettext hands back the English text itself, so the item is never left
  // blank.
  WebKitContextMenuItem* fresh =
      webkit_context_menu_item_new_from_stock_action_with_label(action, g_dgettext(util::text_domain, label));
  GAction* old_action = webkit_context_menu_item_get_gaction(item);
  GAction* new_action = webkit_context_menu_item_get_gaction(fresh);
  // A new stock item knows nothing of the page's state: without this copy, a greyed-out Paste
  // would come back as clickable.
  if (old_action && G_IS_SIMPLE_ACTION(new_action))
    g_simple_action_set_enabled(G_SIMPLE_ACTION(new_action), g_action_get_enabled(old_action));
  if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
    // The extra reference keeps the submenu alive between the two calls, as detaching it drops the
    // old item's hold. It must be detached first, because a menu that still has a parent item is
    // refused as a submenu.
    auto kept = util::GObjectPtr<WebKitContextMenu>::ref(submenu);
    webkit_context_menu_item_set_submenu(item, nullptr);
    webkit_context_menu_item_set_submenu(fresh, kept.get());
  }
  return fresh;
}

void relabel(WebKitContextMenu* menu) {
  // The count stays valid through the loop because each removal is paired with an insertion.
  const guint count = webkit_context_menu_get_n_items(menu);
  for (guint i = 0; i < count; ++i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (!item || webkit_context_menu_item_is_separator(item)) continue;
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    const char* label = context_menu_label(action);
    if (!label) {
      // An item that keeps the engine's label may still hold stock items further down.
      if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) relabel(submenu);
      continue;
    }
    WebKitContextMenuItem* fresh = relabelled(item, action, label);
    // The submenu has moved by now, so it is reached through the fresh item; the old one no longer
    // has it.
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(fresh)) relabel(submenu);
    // The menu takes the fresh item's floating reference; the old one goes with it.
    webkit_context_menu_remove(menu, item);
    // Same index, so the order holds: with five items, removing number 2 leaves four, inserting at
    // 2 restores five, and number 3 is still the next to visit.
    webkit_context_menu_insert(menu, fresh, static_cast<gint>(i));
  }
}

}  // namespace

const char* context_menu_label(WebKitContextMenuAction action) {
  for (const auto& [stock, label] : labels)
    if (stock == action) return label;
  return nullptr;
}

// The match is exact: "de" gives true, "en" and an empty language give false.
bool relabels_context_menu(std::string_view catalogue_language) {
  return !catalogue_language.empty() && catalogue_language != "en";
}

void relabel_context_menus(WebKitWebView* view) {
  // The catalogue's language is chosen once at start.
  if (!relabels_context_menu(util::catalogue_language())) return;
  util::connect<gboolean(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*)>(
      view, "context-menu", [](WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*) {
        relabel(menu);
        return FALSE;  // the engine shows it
      });
}

}  // namespace talvero::runtime
