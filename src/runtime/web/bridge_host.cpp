#include "runtime/web/bridge_host.hpp"

#include <libsoup/soup.h>

#include <random>
#include <utility>

#include "families/channel/channel.hpp"
#include "bridge/message_handler.hpp"
#include "bridge/reply_script.hpp"
#include "bridge/scheme_request.hpp"
#include "util/text.hpp"
#include "util/fatal.hpp"
#include "util/i18n.hpp"
#include "runtime/web/web_window.hpp"

namespace talvero::runtime {

namespace {

constexpr gsize body_chunk = 64 * 1024;
// The longest origin the relay may report ("scheme://host:port"; hosts are at most 253
// bytes): anything longer is not the relay's.
constexpr std::size_t max_origin_length = 512;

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
  util::GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the calling document is gone"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void finish(WebKitURISchemeRequest* request, bridge::SchemeResponse response) {
  // The stream reads the body where it lies: no copy of a large reply.
  auto* body = new bridge::Bytes(std::move(response.body));
  const gsize size = body->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer data) { delete static_cast<bridge::Bytes*>(data); }, body);
  auto stream = util::GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto reply = util::GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(reply.get(), response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (util::equals_ignore_ascii_case(name, "Content-Type"))
      webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

// Keys the hash of the call registry's id sets, so that a page cannot pick ids that
// crowd them.
std::uint64_t random_seed() {
  std::random_device source;
  return (std::uint64_t{source()} << 32) ^ source();
}

bridge::InvokeKey make_key() {
  auto key = bridge::InvokeKey::generate();
  if (!key) util::fatal_stop(util::fill_in(_("Failed to create the invoke key: %s"), {key.error()}));
  return std::move(key).value();
}

// The length of a JavaScript string in UTF-16 code units, read without converting it.
std::optional<double> string_length(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  auto length = util::GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
  if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
  return jsc_value_to_double(length.get());
}

}  // namespace

BridgeHost::BridgeHost(const settings::AppSettings& settings, const settings::AccessGrant& grant,
                       bridge::InvokeKey key, std::span<const bridge::FamilyScript> family_scripts,
                       std::vector<bridge::CommandFamily> families, bridge::CommandHandler command_handler,
                       util::WorkerPool& workers, const util::GuiThread& gui)
    : own_origin_(bridge::origin_of_url(settings.ownPagesBase)),
      own_page_patterns_(bridge::own_page_url_patterns(own_origin_)),
      channels_(channel_store_,
                [&gui](bridge::DocumentRef document) -> bridge::ScriptDelivery {
                  return [&gui, document](std::string script) {
                    deliver_to_document(gui, document,
                                        [script = std::move(script)](WebView& view) { view.evaluate_script(script); });
                  };
                }),
      session_(grant, settings.ownPagesBase, bridge::SessionKeys{std::move(key), make_key(), make_key()},
               channel_store_,
               bridge::SessionGlue{
                   .on_gui = [&gui](std::function<void()> work) { gui.run(std::move(work)); },
                   .shows = [](bridge::DocumentRef document) { return WebView::find_document(document) != nullptr; },
               },
               random_seed()),
      scripts_(bridge::InvokeKeys{own_origin_, session_.keys().own.text_for_transport_script(),
                                  session_.keys().remote.text_for_transport_script(),
                                  session_.keys().scheme.text_for_transport_script()},
               family_scripts, settings.globalApiScripts),
      workers_(workers) {
  bridge::Dispatcher& dispatcher = session_.dispatcher();
  for (auto& family : families) dispatcher.register_family(std::move(family));
  dispatcher.register_family(families::make_channel_family(channel_store_));
  dispatcher.set_command_handler(std::move(command_handler));
}

BridgeHost::~BridgeHost() {
  if (flush_source_ != 0) g_source_remove(flush_source_);
}

std::vector<std::string> BridgeHost::page_scripts(std::string_view window_label, std::string_view webview_label,
                                                  bridge::PageKind kind) const {
  return scripts_.for_webview(window_label, webview_label, kind);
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
        util::GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
        webkit_uri_scheme_request_finish_error(request, error.get());
      },
      nullptr, nullptr);
  for (const char* scheme : {"ipc", "bridge"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

void BridgeHost::attach(WebView& webview, WebKitUserContentManager* content) {
  // In the bridge's own world: only its relay, in top-level documents, can post to it.
  webkit_user_content_manager_register_script_message_handler_in_world(content, "ipc",
                                                                      std::string(bridge::bridge_world).c_str());
  util::connect<void(WebKitUserContentManager*, WebKitJavascriptResult*)>(
      content, "script-message-received::ipc", [this, id = webview.id()](WebKitJavascriptResult* message) {
        if (WebView* target = WebView::find(id)) on_script_message(*target, message);
      });
}

namespace {
// What the session knows of the document that a web view shows.
bridge::Caller caller_of(const WebView& webview) {
  return bridge::Caller{webview.document(), webview.document_origin(), webview.window().label(), webview.label()};
}
}  // namespace

// A scheme request whose body is being read. What the body stream has ready is read at
// once, the rest asynchronously, so that the GUI thread never waits for it. Reading
// stops past max_request_bytes.
struct BridgeHost::PendingRequest {
  BridgeHost* host;
  util::GObjectPtr<WebKitURISchemeRequest> request;
  util::GObjectPtr<GInputStream> stream;
  bridge::SchemeCall call;
};

void BridgeHost::on_scheme_request(WebKitURISchemeRequest* request) {
  WebView* webview = WebView::find(webkit_uri_scheme_request_get_web_view(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto call = session_.scheme_head(
      bridge::SchemeRequest{
          .method = method ? method : "GET",
          .path = path ? path : "",
          .headers = read_headers(webkit_uri_scheme_request_get_http_headers(request)),
          .body = {},
      },
      webview ? caller_of(*webview) : bridge::Caller{});
  if (!call) return;  // a wrong key: no reply of any kind
  auto pending = std::make_unique<PendingRequest>(PendingRequest{
      .host = this,
      .request = util::GObjectPtr<WebKitURISchemeRequest>::ref(request),
      .stream = {},
      .call = std::move(*call),
  });
  if (pending->call.read_body) {
    pending->stream = util::GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  }
  if (!pending->stream) return answer_scheme_request(std::move(pending));
  if (bodies_reading_ >= max_bodies_reading) {
    waiting_bodies_.push_back(std::move(pending));
    return;
  }
  ++bodies_reading_;
  read_body(std::move(pending));
}

void BridgeHost::body_read(std::unique_ptr<PendingRequest> pending, bool complete) {
  --bodies_reading_;
  if (complete) {
    answer_scheme_request(std::move(pending));
  } else {
    finish_dropped(pending->request.get());  // the page gave up the request
  }
  start_waiting_bodies();
}

void BridgeHost::start_waiting_bodies() {
  if (starting_bodies_) return;  // a body read at once ended inside the loop below
  starting_bodies_ = true;
  while (bodies_reading_ < max_bodies_reading && !waiting_bodies_.empty()) {
    auto next = std::move(waiting_bodies_.front());
    waiting_bodies_.pop_front();
    ++bodies_reading_;
    read_body(std::move(next));
  }
  starting_bodies_ = false;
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
      util::GErrorPtr error;
      const gssize n =
          g_pollable_input_stream_read_nonblocking(pollable, chunk, sizeof chunk, nullptr, util::GErrorOut(error));
      if (n > 0 && append_chunk(pending->call.request, chunk, static_cast<gsize>(n))) continue;
      if (n >= 0) return body_read(std::move(pending), true);  // the end, or past the limit
      if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
        return body_read(std::move(pending), false);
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
        util::GErrorPtr error;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, util::GErrorOut(error));
        BridgeHost* host = pending->host;
        if (!bytes) return host->body_read(std::move(pending), false);
        gsize size = 0;
        const auto* chunk = static_cast<const guint8*>(g_bytes_get_data(bytes, &size));
        const bool more = size > 0 && append_chunk(pending->call.request, chunk, size);
        g_bytes_unref(bytes);
        if (more) return host->read_body(std::move(pending));
        host->body_read(std::move(pending), true);
      },
      pending.release());
}

void BridgeHost::answer_scheme_request(std::unique_ptr<PendingRequest> pending) {
  session_.scheme_call(std::move(pending->call),
                       [request = std::move(pending->request)](std::optional<bridge::SchemeResponse> response) {
                         if (response) {
                           finish(request.get(), std::move(*response));
                         } else {
                           finish_dropped(request.get());
                         }
                       });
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
  // The relay posts [origin, text]: the security origin of the document it runs in, as
  // its own world reads it (no page code can change it there), and the page's text.
  JSCValue* posted = webkit_javascript_result_get_js_value(message);
  auto origin_value = util::GObjectPtr<JSCValue>::adopt(
      jsc_value_is_array(posted) ? jsc_value_object_get_property_at_index(posted, 0) : nullptr);
  auto text_value = util::GObjectPtr<JSCValue>::adopt(
      jsc_value_is_array(posted) ? jsc_value_object_get_property_at_index(posted, 1) : nullptr);
  const std::optional<double> origin_length = origin_value ? string_length(origin_value.get()) : std::nullopt;
  if (!origin_length || *origin_length > static_cast<double>(max_origin_length) || !text_value) return;
  util::GCharPtr origin(jsc_value_to_string(origin_value.get()));
  JSCValue* value = text_value.get();
  // Refused by its length before it is converted or read: the bridge never sends a
  // longer text (it refuses such a call in the page), and a text in UTF-16 code units
  // is at least as long in UTF-8.
  const std::optional<double> length = string_length(value);
  if (!length) {
    webview.evaluate_script(bridge::handler_error_script("invalid type: expected a message text"));
    return;
  }
  if (*length > static_cast<double>(bridge::max_request_bytes)) {
    webview.evaluate_script(bridge::handler_error_script(bridge::message_too_large_text()));
    return;
  }
  util::GCharPtr text(jsc_value_to_string(value));
  const bridge::DocumentRef document = webview.document();
  auto failed = session_.message_call(text ? text.get() : "", origin ? origin.get() : "null", caller_of(webview),
                                      [this, document](std::string script) {
                                        queue_reply_script(document, std::move(script));
                                      });
  if (failed) webview.evaluate_script(*failed);
}

}  // namespace talvero::runtime
