// A GTK module for the end-to-end tests: runs JavaScript in the main web view of the
// program it is loaded into, whatever page that view shows (also the program's own
// pages, which load no test driver of their own). Loaded through GTK_MODULES; the
// program itself knows nothing of it.
//
// It listens on the Unix socket named by TALVERO_VIEW_DRIVER. Per connection the test
// writes the body of an async JavaScript function and shuts down its writing side; the
// module answers one JSON object, {"result": <value>} or {"error": "<text>"}, and
// closes the connection. The text "@spelling" instead answers the web context's
// spell-checking switch and languages, and "@find" the window's search bar: whether it
// is open, its entry's text, focus and "error" style, and the text of its label.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace {

WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_web_view(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

WebKitWebView* main_web_view() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next) found = find_web_view(GTK_WIDGET(w->data));
  g_list_free(windows);
  return found;
}

// A JSON string literal. Written out by hand: a JavaScriptCore context made and dropped
// here would tear down a whole engine VM inside the program under test.
std::string json_text(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      g_snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Every widget below `widget`, internal children included.
void walk(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
  visit(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  std::vector<GtkWidget*> children;
  gtk_container_forall(
      GTK_CONTAINER(widget), [](GtkWidget* child, gpointer list) {
        static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
      },
      &children);
  for (GtkWidget* child : children) walk(child, visit);
}

std::string find_bar_state(WebKitWebView* view) {
  GtkWidget* bar = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* label = nullptr;
  walk(gtk_widget_get_toplevel(GTK_WIDGET(view)), [&](GtkWidget* w) {
    if (GTK_IS_SEARCH_BAR(w)) bar = w;
    if (bar && GTK_IS_SEARCH_ENTRY(w)) entry = w;
    if (bar && GTK_IS_LABEL(w) && gtk_widget_is_ancestor(w, bar)) label = w;
  });
  if (!bar || !entry) return "{\"error\":\"no search bar\"}";
  const bool error = gtk_style_context_has_class(gtk_widget_get_style_context(entry), GTK_STYLE_CLASS_ERROR);
  return std::string("{\"result\":{\"open\":") +
         (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar)) ? "true" : "false") +
         ",\"text\":" + json_text(gtk_entry_get_text(GTK_ENTRY(entry))) +
         ",\"focus\":" + (gtk_widget_has_focus(entry) ? "true" : "false") +
         ",\"not_found\":" + (error ? "true" : "false") +
         ",\"count\":" + json_text(label ? gtk_label_get_text(GTK_LABEL(label)) : "") + "}}";
}

void answer(GSocketConnection* connection, const std::string& reply) {
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  g_output_stream_write_all(out, reply.data(), reply.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  g_object_unref(connection);
}

void script_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* connection = static_cast<GSocketConnection*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    answer(connection, "{\"error\":" + json_text(error->message) + "}");
    g_error_free(error);
    return;
  }
  char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  answer(connection, std::string("{\"result\":") + (json ? json : "null") + "}");
  g_free(json);
  g_object_unref(value);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
  g_object_ref(connection);
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  std::string code;
  char chunk[4096];
  gssize n;
  while ((n = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr)) > 0) code.append(chunk, n);
  WebKitWebView* view = main_web_view();
  if (!view) {
    answer(connection, "{\"error\":\"no web view\"}");
    return TRUE;
  }
  if (code == "@spelling") {  // the web context's spell checking, as the engine reports it
    WebKitWebContext* context = webkit_web_view_get_context(view);
    std::string reply = std::string("{\"result\":{\"enabled\":") +
                        (webkit_web_context_get_spell_checking_enabled(context) ? "true" : "false") +
                        ",\"languages\":[";
    const char* const* languages = webkit_web_context_get_spell_checking_languages(context);
    for (int i = 0; languages && languages[i]; ++i) reply += (i ? "," : "") + json_text(languages[i]);
    answer(connection, reply + "]}}");
    return TRUE;
  }
  if (code == "@find") {
    answer(connection, find_bar_state(view));
    return TRUE;
  }
  webkit_web_view_call_async_javascript_function(view, code.c_str(), static_cast<gssize>(code.size()),
                                                 nullptr, nullptr, nullptr, nullptr, script_done, connection);
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  const char* path = g_getenv("TALVERO_VIEW_DRIVER");
  if (!path) return;
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(path);
  GError* error = nullptr;
  // Helper processes of the engine that load GTK find the socket taken: only the first
  // process, the program itself, listens.
  const bool listening =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!listening) {
    g_error_free(error);
    g_object_unref(service);
    return;
  }
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), nullptr);
  g_socket_service_start(service);
}
