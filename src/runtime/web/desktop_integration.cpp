#include "runtime/web/desktop_integration.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/web/assets.hpp"
#include "runtime/web/browsing.hpp"
#include "runtime/web/languages.hpp"
#include "util/gobject.hpp"
#include "runtime/web/load_recovery.hpp"

namespace talvero::runtime {

namespace {

void enable_spell_checking(WebKitWebContext* context) {
  const auto languages = runtime::spelling_languages(user_locales());
  std::vector<const char*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

// The dictionaries take several MiB once loaded, so they are loaded when the user first
// types or clicks in the page, before the engine sees that event: the engine checks
// words as they are edited.
void enable_spell_checking_on_first_input(WebKitWebView* view) {
  auto enable = [view](GdkEvent*) -> gboolean {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    if (!webkit_web_context_get_spell_checking_enabled(context)) enable_spell_checking(context);
    return FALSE;  // the event goes on to the page
  };
  util::connect<gboolean(GtkWidget*, GdkEvent*)>(view, "key-press-event", enable);
  util::connect<gboolean(GtkWidget*, GdkEvent*)>(view, "button-press-event", enable);
}

}  // namespace

std::vector<std::string> user_locales() {
  std::vector<std::string> locales;
  for (const char* const* name = g_get_language_names(); *name; ++name) locales.emplace_back(*name);
  return locales;
}

void apply_desktop_identity(GdkPixbuf* icon) {
  gdk_set_program_class(window_class);
  if (!icon) return;
  // A copy: the toolkit keeps the window icons for the life of the process.
  auto small = util::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_copy(icon));
  GList* list = g_list_append(nullptr, small.get());
  // The same picture at 128 pixels for switchers and docks that show large icons.
  auto loader = util::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  GdkPixbuf* large = nullptr;
  if (gdk_pixbuf_loader_write(loader.get(), runtime::icon_128_png.data(), runtime::icon_128_png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr))
    large = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (large) list = g_list_append(list, large);
  gtk_window_set_default_icon_list(list);  // takes its own references
  g_list_free(list);
}

void integrate_web_window(GtkWindow*, WebKitWebView* view, const settings::WindowSettings& settings) {
  enable_spell_checking_on_first_input(view);
  install_load_recovery(view, settings.url);
}

void install_link_handoff(WebKitWebView* view, LinkHandoff handoff) {
  auto hooks = std::make_shared<const LinkHandoff>(std::move(handoff));
  auto input = [hooks](GdkEvent* event) -> gboolean {
    const bool press = event->type == GDK_BUTTON_PRESS || (event->type == GDK_KEY_PRESS && !event->key.is_modifier);
    if (press && hooks->user_input) hooks->user_input();
    return FALSE;  // the event goes on to the page
  };
  util::connect<gboolean(GtkWidget*, GdkEvent*)>(view, "button-press-event", input);
  util::connect<gboolean(GtkWidget*, GdkEvent*)>(view, "key-press-event", input);
  util::connect<void(WebKitWebView*)>(view, "context-menu-dismissed", [hooks] {
    if (hooks->user_input) hooks->user_input();
  });

  util::connect<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
      view, "decide-policy", [hooks](WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) -> gboolean {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (!uri || !opens_on_desktop(uri, program_schemes)) return FALSE;
        // The engine cannot show it: the page (and the frame) stays.
        const std::string address = uri;
        const bool asked = webkit_navigation_action_is_user_gesture(action);
        webkit_policy_decision_ignore(decision);
        if (hooks->open_on_desktop) hooks->open_on_desktop(address, asked);
        return TRUE;
      });

  util::connect<GtkWidget*(WebKitWebView*, WebKitNavigationAction*)>(
      view, "create", [hooks, view](WebKitNavigationAction* action) -> GtkWidget* {
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (!uri) return nullptr;
        switch (new_window_road(uri, hooks->platform_origin, program_schemes)) {
          case NewWindowRoad::this_view:
            webkit_web_view_load_uri(view, uri);
            break;
          case NewWindowRoad::desktop:
            // The engine asks for a window only for a click or key of the user (or the
            // context menu); the opener gate asks for one of its own.
            if (hooks->open_on_desktop) hooks->open_on_desktop(uri, true);
            break;
          case NewWindowRoad::nowhere:
            break;
        }
        return nullptr;  // no second view: the page's window.open gets null
      });
}

}  // namespace talvero::runtime
