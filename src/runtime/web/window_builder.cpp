#include "runtime/web/window_builder.hpp"

#include "runtime/web/bridge_host.hpp"
#include "runtime/web/context_menu.hpp"
#include "runtime/web/desktop_integration.hpp"
#include "runtime/web/login_dialog.hpp"
#include "runtime/web/page_close.hpp"
#include "util/i18n.hpp"

namespace talvero::runtime {

namespace {

// The main window's title in the settings, in English; shown in the user's language.
[[maybe_unused]] constexpr const char* main_title = N_("Talvero - Belgian Invoicing");

WebKitSettings* make_webkit_settings(const settings::WindowSettings& ws) {
  WebKitSettings* s = webkit_settings_new();
  if (ws.userAgent) webkit_settings_set_user_agent(s, ws.userAgent->c_str());
  webkit_settings_set_enable_javascript(s, !ws.javascriptDisabled);
  webkit_settings_set_enable_webgl(s, TRUE);
  webkit_settings_set_enable_webaudio(s, TRUE);
  webkit_settings_set_enable_page_cache(s, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  // No inspector in this program, whatever the window asks for.
  webkit_settings_set_enable_developer_extras(s, FALSE);
  return s;
}

void apply_geometry(GtkWindow* window, const settings::WindowSettings& ws) {
  // A title that the catalogue has is shown translated; any other as it is.
  gtk_window_set_title(window, ws.title.empty() ? "" : g_dgettext(util::text_domain, ws.title.c_str()));
  gtk_window_set_default_size(window, static_cast<int>(ws.width), static_cast<int>(ws.height));
  GdkGeometry hints{};
  int mask = 0;
  if (ws.minWidth || ws.minHeight) {
    hints.min_width = static_cast<int>(ws.minWidth.value_or(0));
    hints.min_height = static_cast<int>(ws.minHeight.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (ws.maxWidth || ws.maxHeight) {
    hints.max_width = ws.maxWidth ? static_cast<int>(*ws.maxWidth) : G_MAXINT;
    hints.max_height = ws.maxHeight ? static_cast<int>(*ws.maxHeight) : G_MAXINT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  if (ws.x && ws.y) {
    gtk_window_move(window, static_cast<int>(*ws.x), static_cast<int>(*ws.y));
  } else if (ws.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_resizable(window, ws.resizable);
  gtk_window_set_decorated(window, ws.decorations);
  gtk_window_set_deletable(window, ws.closable);
  gtk_window_set_keep_above(window, ws.alwaysOnTop);
  gtk_window_set_keep_below(window, ws.alwaysOnBottom);
  gtk_window_set_skip_taskbar_hint(window, ws.skipTaskbar);
  gtk_window_set_accept_focus(window, ws.focusable);
  if (ws.maximized) gtk_window_maximize(window);
  if (ws.fullscreen) gtk_window_fullscreen(window);
}

}  // namespace

std::unique_ptr<Window> create_web_window(GtkApplication* app, const settings::WindowSettings& ws,
                                          WebKitWebContext* context, BridgeHost& bridge,
                                          bool hardware_acceleration) {
  auto content = util::GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Top-level documents only. The platform's pages get the scripts that carry the
  // platform's invoke key; every other document gets the same bridge with the remote
  // key, so that its calls are answered as a remote page's.
  std::vector<const char*> patterns;
  for (const auto& pattern : bridge.own_page_patterns()) patterns.push_back(pattern.c_str());
  patterns.push_back(nullptr);
  for (const auto kind : {bridge::PageKind::own, bridge::PageKind::remote}) {
    const bool own = kind == bridge::PageKind::own;
    for (const auto& source : bridge.page_scripts(ws.label, ws.label, kind)) {
      WebKitUserScript* script = webkit_user_script_new(
          source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
          own ? patterns.data() : nullptr, own ? nullptr : patterns.data());
      webkit_user_content_manager_add_script(content.get(), script);
      webkit_user_script_unref(script);
    }
  }
  const std::string world(bridge::bridge_world);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      std::string(bridge::ipc_relay_script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), relay);
  webkit_user_script_unref(relay);
  auto webkit_settings = util::GObjectPtr<WebKitSettings>::adopt(make_webkit_settings(ws));
  if (!hardware_acceleration) {
    webkit_settings_set_hardware_acceleration_policy(webkit_settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content.get(), "settings",
                                            webkit_settings.get(), nullptr));

  GtkWindow* gtk_window = GTK_WINDOW(gtk_application_window_new(app));
  // The accessibility tree names the program as the desktop does ("Talvero"): GTK's
  // root object (of its own class, made once) answers the program's identifier instead.
  ATK_OBJECT_GET_CLASS(atk_get_root())->get_name = [](AtkObject*) { return g_get_application_name(); };
  apply_geometry(gtk_window, ws);
  // A column: a menu bar (when a page sets one) above the web view.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_window), box);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_show(box);

  auto window = std::make_unique<Window>(ws.label, gtk_window);
  window->set_content_box(GTK_BOX(box));
  bridge.attach(window->add_webview(ws.label, view), content.get());
  integrate_web_window(gtk_window, view, ws);
  watch_page_leave(view);
  relabel_context_menus(view);
  ask_for_logins(view);
  webkit_web_view_load_uri(view, ws.url.c_str());
  return window;
}

}  // namespace talvero::runtime
