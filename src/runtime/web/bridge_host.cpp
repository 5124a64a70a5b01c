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
    : key_(std::move(key)),
      remote_key_(make_key()),
      scheme_key_(make_key()),
      own_origin_(bridge::origin_of_url(settings.ownPagesBase)),
      own_page_patterns_(bridge::own_page_url_patterns(own_origin_)),
      scripts_(bridge::InvokeKeys{own_origin_, key_.text_for_transport_script(),
                                  remote_key_.text_for_transport_script(), scheme_key_.text_for_transport_script()},
               family_scripts, settings.globalApiScripts),
      channels_(channel_store_,
                [&gui](bridge::DocumentRef document) -> bridge::ScriptDelivery {
                  return [&gui, document](std::string script) {
                    deliver_to_document(gui, document,
                                        [script = std::move(script)](WebView& view) { view.evaluate_script(script); });
                  };
                }),
      dispatcher_(grant, key_, settings.ownPagesBase, &remote_key_),
      workers_(workers),
      gui_(gui),
      calls_(random_seed()) {
  for (auto& family : families) dispatcher_.register_family(std::move(family));
  dispatcher_.register_family(families::make_channel_family(channel_store_));
  dispatcher_.set_command_handler(std::move(command_handler));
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
  webview.on_document_committed([this, owner = webview.id()] {
    channel_store_.drop_owner(owner);
    calls_.forget(owner);
  });
  webview.on_gone([this, owner = webview.id()] { calls_.forget(owner); });
}

// A scheme request whose body is being read. What the body stream has ready is read at
// once, the rest asynchronously, so that the GUI thread never waits for it. Reading
// stops past max_request_bytes.
struct BridgeHost::PendingRequest {
  BridgeHost* host;
  util::GObjectPtr<WebKitURISchemeRequest> request;
  util::GObjectPtr<GInputStream> stream;
  bridge::SchemeRequest plain;
  bridge::DocumentRef document;  // webview 0: the calling web view was not found
};

void BridgeHost::on_scheme_request(WebKitURISchemeRequest* request) {
  WebView* webview = WebView::find(webkit_uri_scheme_request_get_web_view(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto pending = std::make_unique<PendingRequest>(PendingRequest{
      .host = this,
      .request = util::GObjectPtr<WebKitURISchemeRequest>::ref(request),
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
    // A call with a wrong key is dropped before its body is read.
    const std::string* key = bridge::find_header(pending->plain.headers, "Bridge-Invoke-Key");
    if (key && util::is_visible_ascii(*key) && dispatcher_.match_key(*key) == bridge::KeyMatch::none) {
      std::string_view command = pending->plain.path;
      if (command.starts_with('/')) command.remove_prefix(1);
      // Only the part of the name that the line shows is decoded.
      bridge::report_key_mismatch(
          util::utf8_lossy(util::percent_decode(command.substr(0, 3 * bridge::logged_command_bytes))));
      return;  // no reply of any kind
    }
    // The engine crashes reading a body that holds a Blob or a File (form data with
    // one included): only a call that the bridge's own transport sent and that may run
    // with the platform's grant has its body read; every other call is answered without
    // it (see body_may_be_read).
    if (body_may_be_read(*pending, webview)) {
      pending->stream = util::GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    }
  }
  if (!pending->stream) return continue_scheme_request(std::move(pending));
  if (bodies_reading_ >= max_bodies_reading) {
    waiting_bodies_.push_back(std::move(pending));
    return;
  }
  ++bodies_reading_;
  read_body(std::move(pending));
}

// Judges a call by its headers alone, as continue_scheme_request would with an empty
// body: its body is read only when the call carries the scheme key (which only the
// transport's closure holds and sends, with the bodies it makes itself: a text or bytes,
// never a Blob), the headers are well-formed (a content type other than JSON or bytes,
// form data for one, is refused by its header), the call comes from the committed
// document's own frame, carries the key of the platform's pages and the grant allows
// it. Any other call runs with an empty body: one that page code sends by hand with the
// key it read on the relay's event, and one with the remote key (which may only open
// the Downloads folder, whose arguments are none).
bool BridgeHost::body_may_be_read(const PendingRequest& pending, const WebView* webview) const {
  if (!webview) return false;
  const std::string* scheme_key = bridge::find_header(pending.plain.headers, "Bridge-Scheme-Key");
  if (!scheme_key || !scheme_key_.matches(*scheme_key)) return false;
  auto outcome = bridge::build_invoke_from_scheme(
      bridge::SchemeRequest{.method = pending.plain.method, .path = pending.plain.path,
                            .headers = pending.plain.headers, .body = {}},
      true);
  auto* message = std::get_if<bridge::InvokeMessage>(&outcome);
  if (!message) return false;
  bridge::bind_to_document(*message, webview->document_origin());
  if (message->from_other_frame) return false;
  const bridge::CallContext context{webview->window().label(), webview->label(), pending.document.webview,
                                    pending.document.generation};
  return dispatcher_.allows_body(*message, context);
}

void BridgeHost::body_read(std::unique_ptr<PendingRequest> pending, bool complete) {
  --bodies_reading_;
  if (complete) {
    continue_scheme_request(std::move(pending));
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
      if (n > 0 && append_chunk(pending->plain, chunk, static_cast<gsize>(n))) continue;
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
        const bool more = size > 0 && append_chunk(pending->plain, chunk, size);
        g_bytes_unref(bytes);
        if (more) return host->read_body(std::move(pending));
        host->body_read(std::move(pending), true);
      },
      pending.release());
}

void BridgeHost::continue_scheme_request(std::unique_ptr<PendingRequest> pending) {
  WebKitURISchemeRequest* request = pending->request.get();
  bridge::DocumentRef document = pending->document;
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

  // The engine sets the Origin header from the frame that made the request.
  auto message = std::get<bridge::InvokeMessage>(std::move(outcome));
  bridge::bind_to_document(message, webview->document_origin());
  document.token = message.document_token;

  bridge::ReplySink sink([this, request = std::move(pending->request), document](bridge::InvokeReply reply) {
    deliver_to_document(
        gui_, document,
        [request, reply = std::move(reply)](WebView&) mutable {
          finish(request.get(), bridge::scheme_response_from_reply(std::move(reply)));
        },
        [request] { finish_dropped(request.get()); });
  });
  dispatch(std::move(message), *webview, document, std::move(sink), true);
}

// Dispatches a call on the GUI thread. A call seen before in the same document (the
// same callback ids) joins the first and does not run again. `sink` delivers on the GUI
// thread; its reply is also handed to any copy of the call that joined it, and kept for
// a later copy when it went by the scheme, whose reply the page may lose (its fetch
// stopped) and then send the call again.
void BridgeHost::dispatch(bridge::InvokeMessage message, const WebView& webview, bridge::DocumentRef document,
                          bridge::ReplySink sink, bool reply_may_be_lost) {
  bridge::CallContext context{webview.window().label(), webview.label(), document.webview, document.generation,
                              document.token};
  if (dispatcher_.match_key(message.invoke_key) == bridge::KeyMatch::none) {
    return dispatcher_.dispatch_invoke(std::move(message), context, std::move(sink));  // dropped there
  }
  // A call from another frame has no bridge that would send it again, and never joins
  // a call of the document.
  std::optional<bridge::CallRegistry::Key> call;
  if (!message.from_other_frame) {
    call = bridge::CallRegistry::Key{document, message.callback, message.error};
    if (calls_.arrive(*call, sink) != bridge::CallRegistry::Arrival::first) return;
  }
  auto deliver = std::make_shared<bridge::ReplySink>(std::move(sink));
  bridge::ReplySink first([this, call, deliver, reply_may_be_lost](bridge::InvokeReply reply) {
    gui_.run([this, call, deliver, reply_may_be_lost, reply = std::move(reply)]() mutable {
      if (call) calls_.answered(*call, reply, reply_may_be_lost);
      deliver->send(std::move(reply));
    });
  });
  dispatcher_.dispatch_invoke(std::move(message), context, std::move(first));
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
  // The call is judged by the origin of the document that sent it, which must also be
  // the committed document's: an opaque origin (a sandboxed document) or a message of a
  // document the view has left since is remote, whatever its address.
  auto parsed = bridge::parse_handler_message(text ? text.get() : "", origin ? origin.get() : "null");
  if (!parsed) {
    webview.evaluate_script(bridge::handler_error_script(parsed.error()));
    return;
  }
  bridge::bind_to_document(parsed.value().message, webview.document_origin());
  bridge::ReplyRoute route{parsed.value().message.callback, parsed.value().message.error,
                           parsed.value().message.command, parsed.value().customProtocolIpcBlocked};
  bridge::DocumentRef document = webview.document();
  document.token = parsed.value().message.document_token;
  // A late reply goes only to the document that made the call: once the view is gone
  // or shows another document, it is dropped before anything is stored or evaluated.
  bridge::ReplySink sink([this, route = std::move(route), document](bridge::InvokeReply reply) {
    deliver_to_document(gui_, document, [this, route, document, reply = std::move(reply)](WebView&) mutable {
      queue_reply_script(document, bridge::render_reply_script(std::move(reply), route, channel_store_, document));
    });
  });
  dispatch(std::move(parsed.value().message), webview, document, std::move(sink), false);
}

}  // namespace talvero::runtime
