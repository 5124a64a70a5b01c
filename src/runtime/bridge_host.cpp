#include "runtime/bridge_host.hpp"

#include <libsoup/soup.h>

#include "bridge/channel_family.hpp"
#include "bridge/message_handler.hpp"
#include "bridge/reply_script.hpp"
#include "bridge/scheme_request.hpp"
#include "runtime/application.hpp"
#include "runtime/web_window.hpp"

namespace talvero::runtime {

namespace {

bridge::Bytes read_all(GInputStream* stream) {
  bridge::Bytes body;
  if (!stream) return body;
  std::uint8_t chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  return body;
}

bridge::Headers read_headers(SoupMessageHeaders* soup_headers) {
  bridge::Headers headers;
  if (!soup_headers) return headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_headers);
  const char *name, *value;
  while (soup_message_headers_iter_next(&iter, &name, &value)) headers.emplace_back(name, value);
  return headers;
}

void finish(WebKitURISchemeRequest* request, const bridge::SchemeResponse& response) {
  auto* bytes = g_bytes_new(response.body.data(), response.body.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto reply = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(reply.get(), response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace

BridgeHost::BridgeHost(const settings::AppSettings& settings, const settings::AccessGrant& grant,
                       bridge::InvokeKey key, std::span<const bridge::FamilyScript> family_scripts,
                       std::vector<bridge::CommandFamily> families, bridge::CommandHandler command_handler)
    : key_(std::move(key)),
      scripts_(key_.text_for_transport_script(), family_scripts, settings.globalApiScripts),
      dispatcher_(grant, key_, settings.ownPagesBase),
      workers_(4) {
  for (auto& family : families) dispatcher_.register_family(std::move(family));
  dispatcher_.register_family(bridge::make_channel_family(channel_store_));
  dispatcher_.set_command_handler(std::move(command_handler));
}

BridgeHost::~BridgeHost() = default;

std::vector<std::string> BridgeHost::page_scripts(std::string_view window_label,
                                                  std::string_view webview_label) const {
  return scripts_.for_webview(window_label, webview_label);
}

void BridgeHost::register_schemes(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(
      context, "ipc",
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<BridgeHost*>(self)->on_scheme_request(request);
      },
      this, nullptr);
  // No built-in pages are served: the application's own address answers "not found".
  webkit_web_context_register_uri_scheme(
      context, "bridge",
      [](WebKitURISchemeRequest* request, gpointer) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
        webkit_uri_scheme_request_finish_error(request, error.get());
      },
      nullptr, nullptr);
  for (const char* scheme : {"ipc", "bridge"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

void BridgeHost::attach(WebView& webview, WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler(content, "ipc");
  connect<void(WebKitUserContentManager*, WebKitJavascriptResult*)>(
      content, "script-message-received::ipc", [this, id = webview.id()](WebKitJavascriptResult* message) {
        if (WebView* target = WebView::find(id)) on_script_message(*target, message);
      });
  webview.on_document_committed([this, owner = webview.id()] { channel_store_.drop_owner(owner); });
}

void BridgeHost::on_scheme_request(WebKitURISchemeRequest* request) {
  WebView* webview = WebView::find(webkit_uri_scheme_request_get_web_view(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  bridge::SchemeRequest plain{
      .method = method ? method : "GET",
      .path = path ? path : "",
      .headers = read_headers(webkit_uri_scheme_request_get_http_headers(request)),
      .body = {},
  };
  if (plain.method == "POST") {
    auto body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    plain.body = read_all(body.get());
  }
  auto outcome = bridge::build_invoke_from_scheme(std::move(plain), webview != nullptr);
  if (auto* response = std::get_if<bridge::SchemeResponse>(&outcome)) return finish(request, *response);

  auto pending = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  bridge::ReplySink sink([pending](bridge::InvokeReply reply) {
    Application::run_on_gui_thread([pending, reply = std::move(reply)] {
      finish(pending.get(), bridge::scheme_response_from_reply(reply));
    });
  });
  bridge::CallContext context{webview->window().label(), webview->label(), webview->id()};
  dispatcher_.dispatch_invoke(std::get<bridge::InvokeMessage>(std::move(outcome)), context, std::move(sink));
}

void BridgeHost::on_script_message(WebView& webview, WebKitJavascriptResult* message) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  GCharPtr text(jsc_value_to_string(value));
  const char* uri = webview.native() ? webkit_web_view_get_uri(webview.native()) : nullptr;
  auto parsed = bridge::parse_handler_message(text ? text.get() : "", uri ? uri : "");
  if (!parsed) {
    webview.evaluate_script(bridge::handler_error_script(parsed.error()));
    return;
  }
  bridge::ReplyRoute route{parsed.value().message.callback, parsed.value().message.error,
                           parsed.value().message.command, parsed.value().customProtocolIpcBlocked};
  // The web view may be gone when a late reply arrives: look it up again by its id.
  bridge::ReplySink sink([this, route = std::move(route), owner = webview.id()](bridge::InvokeReply reply) {
    Application::run_on_gui_thread([this, route, owner, reply = std::move(reply)]() mutable {
      if (WebView* target = WebView::find(owner))
        target->evaluate_script(bridge::render_reply_script(std::move(reply), route, channel_store_, owner));
    });
  });
  bridge::CallContext context{webview.window().label(), webview.label(), webview.id()};
  dispatcher_.dispatch_invoke(std::move(parsed.value().message), context, std::move(sink));
}

}  // namespace talvero::runtime
