#include "runtime/bridge_host.hpp"

#include <libsoup/soup.h>

#include <utility>

#include "bridge/channel_family.hpp"
#include "bridge/message_handler.hpp"
#include "bridge/reply_script.hpp"
#include "bridge/scheme_request.hpp"
#include "runtime/application.hpp"
#include "runtime/web_window.hpp"
#include "settings/url_pattern.hpp"

namespace talvero::runtime {

namespace {

constexpr gsize body_chunk = 64 * 1024;

// Appends a chunk to a body being read; false once the body has grown past the limit.
bool append_chunk(bridge::SchemeRequest& plain, const guint8* data, gsize size) {
  if (plain.body.size() + size > bridge::max_request_bytes) {
    plain.body_too_large = true;
    plain.body.clear();
    return false;
  }
  plain.body.insert(plain.body.end(), data, data + size);
  return true;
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

// Ends a request whose document is gone: nothing of the reply goes back.
void finish_dropped(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the calling document is gone"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void finish(WebKitURISchemeRequest* request, bridge::SchemeResponse response) {
  // The stream reads the body where it lies: no copy of a large reply.
  auto* body = new bridge::Bytes(std::move(response.body));
  const gsize size = body->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer data) { delete static_cast<bridge::Bytes*>(data); }, body);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto reply = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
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
                       std::vector<bridge::CommandFamily> families, bridge::CommandHandler command_handler,
                       bridge::WorkerPool& workers)
    : key_(std::move(key)),
      scripts_(key_.text_for_transport_script(), family_scripts, settings.globalApiScripts),
      channels_(channel_store_,
                [](bridge::DocumentRef document) -> bridge::ScriptDelivery {
                  return [document](std::string script) {
                    Application::run_on_gui_thread([document, script = std::move(script)] {
                      if (WebView* view = WebView::find_document(document)) view->evaluate_script(script);
                    });
                  };
                }),
      dispatcher_(grant, key_, settings.ownPagesBase),
      workers_(workers) {
  for (auto& family : families) dispatcher_.register_family(std::move(family));
  dispatcher_.register_family(bridge::make_channel_family(channel_store_));
  dispatcher_.set_command_handler(std::move(command_handler));
}

BridgeHost::~BridgeHost() {
  if (flush_source_ != 0) g_source_remove(flush_source_);
}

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

// A scheme request whose body is being read. What the body stream has ready is read at
// once, the rest asynchronously, so that the GUI thread never waits for it. Reading
// stops past max_request_bytes.
struct BridgeHost::PendingRequest {
  BridgeHost* host;
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> stream;
  bridge::SchemeRequest plain;
  bridge::DocumentRef document;  // webview 0: the calling web view was not found
};

void BridgeHost::on_scheme_request(WebKitURISchemeRequest* request) {
  WebView* webview = WebView::find(webkit_uri_scheme_request_get_web_view(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto pending = std::make_unique<PendingRequest>(PendingRequest{
      .host = this,
      .request = GObjectPtr<WebKitURISchemeRequest>::ref(request),
      .stream = {},
      .plain =
          bridge::SchemeRequest{
              .method = method ? method : "GET",
              .path = path ? path : "",
              .headers = read_headers(webkit_uri_scheme_request_get_http_headers(request)),
              .body = {},
          },
      .document = webview ? webview->document() : bridge::DocumentRef{},
  });
  if (pending->plain.method == "POST") {
    pending->stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  }
  if (!pending->stream) return continue_scheme_request(std::move(pending));
  read_body(std::move(pending));
}

void BridgeHost::read_body(std::unique_ptr<PendingRequest> pending) {
  // What the stream has ready is taken at once (the engine's body streams hold a fetch's
  // body in memory): a round through the main loop per read would add to every call.
  auto* pollable = G_IS_POLLABLE_INPUT_STREAM(pending->stream.get())
                       ? G_POLLABLE_INPUT_STREAM(pending->stream.get())
                       : nullptr;
  if (pollable && g_pollable_input_stream_can_poll(pollable)) {
    guint8 chunk[16384];
    for (;;) {
      GErrorPtr error;
      const gssize n =
          g_pollable_input_stream_read_nonblocking(pollable, chunk, sizeof chunk, nullptr, GErrorOut(error));
      if (n > 0 && append_chunk(pending->plain, chunk, static_cast<gsize>(n))) continue;
      if (n >= 0) return continue_scheme_request(std::move(pending));  // the end, or past the limit
      if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
        return finish_dropped(pending->request.get());  // the page gave up the request
      }
      break;  // the rest comes later
    }
  }
  read_body_async(std::move(pending));
}

void BridgeHost::read_body_async(std::unique_ptr<PendingRequest> pending) {
  GInputStream* stream = pending->stream.get();
  g_input_stream_read_bytes_async(
      stream, body_chunk, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingRequest> pending(static_cast<PendingRequest*>(data));
        GErrorPtr error;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, GErrorOut(error));
        if (!bytes) return finish_dropped(pending->request.get());  // the page gave up the request
        gsize size = 0;
        const auto* chunk = static_cast<const guint8*>(g_bytes_get_data(bytes, &size));
        const bool more = size > 0 && append_chunk(pending->plain, chunk, size);
        g_bytes_unref(bytes);
        BridgeHost* host = pending->host;
        if (more) return host->read_body(std::move(pending));
        host->continue_scheme_request(std::move(pending));
      },
      pending.release());
}

void BridgeHost::continue_scheme_request(std::unique_ptr<PendingRequest> pending) {
  WebKitURISchemeRequest* request = pending->request.get();
  const bridge::DocumentRef document = pending->document;
  WebView* webview = nullptr;
  if (document.webview != 0) {
    webview = WebView::find_document(document);
    // The document that sent it was replaced while its body was read.
    if (!webview) return finish_dropped(request);
  }
  auto outcome = bridge::build_invoke_from_scheme(std::move(pending->plain), webview != nullptr);
  if (auto* response = std::get_if<bridge::SchemeResponse>(&outcome)) {
    return finish(request, std::move(*response));
  }

  auto message = std::get<bridge::InvokeMessage>(std::move(outcome));
  // The engine's Origin header names the document that made the request; unless that
  // is the committed document, the call comes from one that is gone.
  if (!settings::same_origin(message.origin, webview->document_origin())) return finish_dropped(request);
  message.origin = webview->document_origin();

  bridge::ReplySink sink([request = std::move(pending->request), document](bridge::InvokeReply reply) {
    Application::run_on_gui_thread([request, document, reply = std::move(reply)]() mutable {
      if (WebView::find_document(document)) {
        finish(request.get(), bridge::scheme_response_from_reply(std::move(reply)));
      } else {
        finish_dropped(request.get());
      }
    });
  });
  bridge::CallContext context{webview->window().label(), webview->label(), document.webview, document.generation};
  dispatcher_.dispatch_invoke(std::move(message), context, std::move(sink));
}

namespace {
// A batch goes to the page once it holds this much; a larger script goes alone.
constexpr std::size_t reply_batch_bytes = 256 * 1024;
}  // namespace

void BridgeHost::queue_reply_script(bridge::DocumentRef document, std::string script) {
  if (flush_source_ == 0) {
    // The first reply of a main-loop turn goes at once, so that a lone call waits for
    // nothing; the replies that follow it in the same turn are gathered below.
    if (WebView* target = WebView::find_document(document)) target->evaluate_script(script);
    flush_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE + 1, flush_reply_scripts_later, this, nullptr);
    return;
  }
  if (reply_queue_bytes_ + script.size() > reply_batch_bytes) flush_reply_scripts();
  reply_queue_bytes_ += script.size();
  reply_queue_.emplace_back(document, std::move(script));
  if (reply_queue_bytes_ >= reply_batch_bytes) flush_reply_scripts();
}

// Runs just below the engine's own message dispatch (and above GTK's layout and
// drawing): the replies to every call that has arrived by then leave together.
gboolean BridgeHost::flush_reply_scripts_later(gpointer self) {
  auto* host = static_cast<BridgeHost*>(self);
  host->flush_source_ = 0;
  host->flush_reply_scripts();
  return G_SOURCE_REMOVE;
}

void BridgeHost::flush_reply_scripts() {
  auto queue = std::exchange(reply_queue_, {});
  reply_queue_bytes_ = 0;
  std::vector<std::string> group;
  for (std::size_t i = 0; i < queue.size();) {
    const bridge::DocumentRef document = queue[i].first;
    group.clear();
    for (; i < queue.size() && queue[i].first == document; ++i) group.push_back(std::move(queue[i].second));
    // A document replaced since its replies were queued gets none of them.
    if (WebView* target = WebView::find_document(document)) {
      target->evaluate_script(bridge::join_reply_scripts(group));
    }
  }
}

void BridgeHost::on_script_message(WebView& webview, WebKitJavascriptResult* message) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  GCharPtr text(jsc_value_to_string(value));
  auto parsed = bridge::parse_handler_message(text ? text.get() : "", webview.document_origin());
  if (!parsed) {
    webview.evaluate_script(bridge::handler_error_script(parsed.error()));
    return;
  }
  bridge::ReplyRoute route{parsed.value().message.callback, parsed.value().message.error,
                           parsed.value().message.command, parsed.value().customProtocolIpcBlocked};
  const bridge::DocumentRef document = webview.document();
  // A late reply goes only to the document that made the call: once the view is gone
  // or shows another document, it is dropped before anything is stored or evaluated.
  bridge::ReplySink sink([this, route = std::move(route), document](bridge::InvokeReply reply) {
    Application::run_on_gui_thread([this, route, document, reply = std::move(reply)]() mutable {
      if (WebView::find_document(document))
        queue_reply_script(document,
                           bridge::render_reply_script(std::move(reply), route, channel_store_, document));
    });
  });
  bridge::CallContext context{webview.window().label(), webview.label(), document.webview, document.generation};
  dispatcher_.dispatch_invoke(std::move(parsed.value().message), context, std::move(sink));
}

}  // namespace talvero::runtime
