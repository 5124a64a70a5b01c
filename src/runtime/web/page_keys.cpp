#include "runtime/web/page_keys.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/web/browsing.hpp"
#include "runtime/web/find_bar.hpp"
#include "runtime/web/printing.hpp"
#include "util/gobject.hpp"

namespace talvero::runtime {

extern const std::string_view key_report;  // src/runtime/web/page/key_report.js

namespace {

// The world of the key report (page/key_report.js), in every frame: after a keydown that
// may be a shortcut has been dispatched, it tells the program when no listener of the page called preventDefault. The
// engine takes the default of some keys itself (an arrow scrolls, with Alt as well), and
// then never hands them back to the window, whether the page wanted them or not.
constexpr const char* keys_world = "talvero-keys";

struct PageKeys {
  GtkWindow* window;
  WebKitWebView* view;
  PageKeyHooks hooks;
  std::unique_ptr<FindBar> find;
  // The action of the last key handed to the page, until the page lets it pass (the
  // engine hands it back, or the page's report says so) or another key comes.
  PageAction pending = PageAction::none;
  unsigned pending_keyval = 0;

  // The page let a key pass that it was handed; `dom_key` is its name in the page
  // (nothing: the engine handed the very event back).
  void let_pass(std::optional<std::string_view> dom_key) {
    if (pending == PageAction::none) return;
    if (dom_key) {
      const char* name = gdk_keyval_name(pending_keyval);
      if (!name || !same_key(*dom_key, name)) return;
    }
    perform(std::exchange(pending, PageAction::none));
  }

  void perform(PageAction action) {
    switch (action) {
      case PageAction::none:
        break;
      case PageAction::back:
        if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
        break;
      case PageAction::forward:
        if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
        break;
      case PageAction::reload:
        webkit_web_view_reload(view);
        break;
      case PageAction::reload_bypass_cache:
        webkit_web_view_reload_bypass_cache(view);
        break;
      case PageAction::stop:
        webkit_web_view_stop_loading(view);
        break;
      case PageAction::find:
        if (find) find->open();
        break;
      case PageAction::find_next:
        if (find) find->next();
        break;
      case PageAction::find_previous:
        if (find) find->previous();
        break;
      case PageAction::close_find:
        if (find) find->close();
        break;
      case PageAction::print:
        print_view(view);
        break;
      case PageAction::quit:
        if (hooks.quit) hooks.quit();
        break;
    }
  }

  // GtkWindow hands a key to its accelerators before the focused widget. Here the page
  // comes first when it has the focus: the web view passes the key to the page, and the
  // action runs when the page let it pass: when the engine sends the same event through
  // the window again (the web view then lets it through), or when the key report says so
  // for a key whose default the engine took.
  gboolean on_key(GdkEventKey* event) {
    const auto state = static_cast<GdkModifierType>(event->state);
    const KeyChord chord{
        .keyval = gdk_keyval_to_lower(event->keyval),
        .control = (state & GDK_CONTROL_MASK) != 0,
        .shift = (state & GDK_SHIFT_MASK) != 0,
        .alt = (state & GDK_MOD1_MASK) != 0,
        .super = (state & (GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK)) != 0,
    };
    const KeyContext context{
        .loading = webkit_web_view_is_loading(view) != FALSE,
        .find_open = find && find->is_open(),
        .find_focused = find && find->has_focus(),
    };
    const PageAction action = action_for_key(chord, context);
    if (action == PageAction::none) {
      if (!event->is_modifier) pending = PageAction::none;
      return FALSE;
    }
    // Quitting is the program's own, as a browser keeps it: a page that takes every key
    // cannot keep the user in.
    if (action == PageAction::quit || gtk_window_get_focus(window) != GTK_WIDGET(view)) {
      pending = PageAction::none;
      perform(action);
      return TRUE;
    }
    if (gtk_window_propagate_key_event(window, event)) {
      pending = action;  // the page's turn
      pending_keyval = chord.keyval;
      return TRUE;
    }
    // The engine handed the key back: the page let it pass.
    if (pending == action && pending_keyval == chord.keyval) let_pass(std::nullopt);
    return TRUE;
  }

  gboolean on_button(GdkEventButton* event) {
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    const PageAction action = action_for_button(event->button);
    if (action == PageAction::none) return FALSE;
    perform(action);
    return TRUE;
  }
};

}  // namespace

void install_page_keys(Window& window, WebView& view, PageKeyHooks hooks) {
  GtkWindow* gtk_window = window.native();
  WebKitWebView* web_view = view.native();
  if (!gtk_window || !web_view) return;
  auto* keys = new PageKeys{gtk_window, web_view, std::move(hooks), nullptr};
  // The column that holds the view (and a page's menu bar) takes the search bar.
  if (GtkWidget* column = gtk_widget_get_parent(GTK_WIDGET(web_view)); GTK_IS_BOX(column))
    keys->find = std::make_unique<FindBar>(GTK_BOX(column), web_view);
  // The window owns the state: it goes with the window, after the signals below.
  g_object_set_data_full(G_OBJECT(gtk_window), "talvero-page-keys", keys,
                         [](gpointer data) { delete static_cast<PageKeys*>(data); });
  util::connect<gboolean(GtkWidget*, GdkEventKey*)>(gtk_window, "key-press-event",
                                                    [keys](GdkEventKey* event) { return keys->on_key(event); });
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
  webkit_user_content_manager_register_script_message_handler_in_world(content, "keys", keys_world);
  WebKitUserScript* report = webkit_user_script_new_for_world(
      std::string(key_report).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, keys_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, report);
  webkit_user_script_unref(report);
  util::connect<void(WebKitUserContentManager*, WebKitJavascriptResult*)>(
      content, "script-message-received::keys", [keys](WebKitJavascriptResult* message) {
        JSCValue* value = webkit_javascript_result_get_js_value(message);
        if (!jsc_value_is_string(value)) return;
        util::GCharPtr key(jsc_value_to_string(value));
        keys->let_pass(std::string_view(key.get()));
      });
  util::connect<gboolean(GtkWidget*, GdkEventButton*)>(
      web_view, "button-press-event", [keys](GdkEventButton* event) { return keys->on_button(event); });
  install_printing(web_view, keys->hooks.quit);
}

}  // namespace talvero::runtime
