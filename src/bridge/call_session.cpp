#include "bridge/call_session.hpp"

#include <memory>
#include <utility>

#include "bridge/authorization.hpp"
#include "bridge/message_handler.hpp"
#include "bridge/reply_script.hpp"
#include "util/text.hpp"

namespace talvero::bridge {

CallSession::CallSession(const settings::AccessGrant& grant, std::string own_pages_base, SessionKeys keys,
                         ChannelDataStore& channel_store, SessionGlue glue, std::uint64_t seed)
    : keys_(std::move(keys)),
      channel_store_(channel_store),
      glue_(std::move(glue)),
      dispatcher_(grant, keys_.own, std::move(own_pages_base), &keys_.remote),
      calls_(seed) {}

std::optional<SchemeCall> CallSession::scheme_head(SchemeRequest head, Caller caller) const {
  SchemeCall call{.request = std::move(head), .caller = std::move(caller)};
  if (call.request.method != "POST") return call;
  // The key that build_invoke_from_scheme reads later: its first Bridge-Invoke-Key
  // header. A missing or malformed one is answered there.
  const std::string* key = find_header(call.request.headers, "Bridge-Invoke-Key");
  if (!key || !util::is_visible_ascii(*key)) return call;
  call.key = dispatcher_.match_key(*key);
  if (call.key == KeyMatch::none) {
    std::string_view command = call.request.path;
    if (command.starts_with('/')) command.remove_prefix(1);
    // Only the part of the name that the line shows is decoded.
    report_key_mismatch(util::utf8_lossy(util::percent_decode(command.substr(0, 3 * logged_command_bytes))));
    return std::nullopt;
  }
  call.read_body = body_may_be_read(call);
  return call;
}

// Judges a call by its headers alone, as scheme_call would with an empty body: its
// body is read only when the call carries the scheme key (which only the transport's
// closure holds and sends, with the bodies it makes itself: a text or bytes, never a
// Blob), the headers are well-formed (a content type other than JSON or bytes, form
// data for one, is refused by its header), the call comes from the committed
// document's own frame, carries the key of the platform's pages and the grant allows
// it. Any other call runs with an empty body: one that page code sends by hand with the
// key it read on the relay's event, and one with the remote key (which may only open
// the Downloads folder, whose arguments are none).
bool CallSession::body_may_be_read(const SchemeCall& call) const {
  if (call.caller.document.webview == 0) return false;
  const std::string* scheme_key = find_header(call.request.headers, "Bridge-Scheme-Key");
  if (!scheme_key || !keys_.scheme.matches(*scheme_key)) return false;
  auto outcome = build_invoke_from_scheme(
      SchemeRequest{.method = call.request.method, .path = call.request.path, .headers = call.request.headers,
                    .body = {}},
      true);
  auto* message = std::get_if<InvokeMessage>(&outcome);
  if (!message) return false;
  bind_to_document(*message, call.caller.document_origin);
  if (message->from_other_frame) return false;
  const CallContext context{call.caller.window_label, call.caller.webview_label, call.caller.document.webview,
                            call.caller.document.generation};
  return dispatcher_.allows_body(*message, call.key, context);
}

void CallSession::scheme_call(SchemeCall call, SchemeAnswer answer) {
  DocumentRef document = call.caller.document;
  const bool found = document.webview != 0;
  // The document that sent it was replaced while its body was read.
  if (found && !glue_.shows(document)) return answer(std::nullopt);
  auto outcome = build_invoke_from_scheme(std::move(call.request), found);
  if (auto* response = std::get_if<SchemeResponse>(&outcome)) return answer(std::move(*response));

  // The engine sets the Origin header from the frame that made the request.
  auto message = std::get<InvokeMessage>(std::move(outcome));
  bind_to_document(message, call.caller.document_origin);
  document.token = message.document_token;
  ReplySink sink([this, answer = std::move(answer), document](InvokeReply reply) {
    glue_.on_gui([this, answer, document, reply = std::move(reply)]() mutable {
      if (!glue_.shows(document)) return answer(std::nullopt);
      answer(scheme_response_from_reply(std::move(reply)));
    });
  });
  dispatch(std::move(message), call.key, call.caller, document, std::move(sink), true);
}

std::optional<std::string> CallSession::message_call(std::string_view text, std::string_view sender_origin,
                                                     const Caller& caller, ScriptDelivery reply) {
  // The call is judged by the origin of the document that sent it, which must also be
  // the committed document's: an opaque origin (a sandboxed document) or a message of a
  // document the view has left since is remote, whatever its address.
  auto parsed = parse_handler_message(text, sender_origin);
  if (!parsed) return handler_error_script(parsed.error());
  InvokeMessage& message = parsed.value().message;
  bind_to_document(message, caller.document_origin);
  ReplyRoute route{message.callback, message.error, message.command, parsed.value().customProtocolIpcBlocked};
  DocumentRef document = caller.document;
  document.token = message.document_token;
  // A late reply goes only to the document that made the call: once the view is gone
  // or shows another document, it is dropped before anything is stored or rendered.
  ReplySink sink([this, route = std::move(route), document, reply = std::move(reply)](InvokeReply answer) {
    glue_.on_gui([this, route, document, reply, answer = std::move(answer)]() mutable {
      if (!glue_.shows(document)) return;
      reply(render_reply_script(std::move(answer), route, channel_store_, document));
    });
  });
  const KeyMatch key = dispatcher_.match_key(message.invoke_key);
  dispatch(std::move(message), key, caller, document, std::move(sink), false);
  return std::nullopt;
}

// Dispatches a call on the GUI thread. A call seen before in the same document (the
// same callback ids) joins the first and does not run again. `sink` delivers on the GUI
// thread; its reply is also handed to any copy of the call that joined it, and kept for
// a later copy when it went by the scheme, whose reply the page may lose (its fetch
// stopped) and then send the call again.
void CallSession::dispatch(InvokeMessage message, KeyMatch key, const Caller& caller, DocumentRef document,
                           ReplySink sink, bool reply_may_be_lost) {
  const CallContext context{caller.window_label, caller.webview_label, document.webview, document.generation,
                            document.token};
  if (key == KeyMatch::none) {
    return dispatcher_.dispatch_invoke(std::move(message), key, context, std::move(sink));  // dropped there
  }
  // A call from another frame has no bridge that would send it again, and never joins
  // a call of the document.
  std::optional<CallRegistry::Key> call;
  if (!message.from_other_frame) {
    call = CallRegistry::Key{document, message.callback, message.error};
    if (calls_.arrive(*call, sink) != CallRegistry::Arrival::first) return;
  }
  auto deliver = std::make_shared<ReplySink>(std::move(sink));
  ReplySink first([this, call, deliver, reply_may_be_lost](InvokeReply reply) {
    glue_.on_gui([this, call, deliver, reply_may_be_lost, reply = std::move(reply)]() mutable {
      if (call) calls_.answered(*call, reply, reply_may_be_lost);
      deliver->send(std::move(reply));
    });
  });
  dispatcher_.dispatch_invoke(std::move(message), key, context, std::move(first));
}

void CallSession::document_gone(const GoneDocument& gone) {
  channel_store_.document_gone(gone);
  calls_.document_gone(gone);
}

}  // namespace talvero::bridge
