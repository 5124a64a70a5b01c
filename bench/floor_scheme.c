/* Floor of the scheme transport: the page fetches a POST to floor://localhost/, whose
 * handler answers a fixed JSON body at once.
 *   floor_scheme URL */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

/* The body is a JSON string, so its quotes are part of the data: 7 letters and 2 quotes make 9
   bytes, while sizeof gives 10 because it counts the closing NUL. */
static const char body[] = "\"Talvero\"";

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  /* The stream reads the array in place, which static storage allows, so no free function is
     passed. Both lengths leave out the NUL, which would not be valid JSON. */
  GInputStream* stream = g_memory_input_stream_new_from_data(body, sizeof body - 1, NULL);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof body - 1);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  /* A page from another origin may read the answer only with this header. */
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  /* The response takes ownership of the headers, so they are not freed here, unlike the response
     and the stream below. */
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  /* Registered on the default context, which the plain web view below uses, and before the load,
     so that the page's first fetch finds the handler. */
  webkit_web_context_register_uri_scheme(context, "floor", on_request, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
  GtkWidget* view = webkit_web_view_new();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor: scheme");
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
