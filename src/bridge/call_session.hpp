#pragma once
// The call session: where a page call of either transport goes from the plain values
// that the WebKit glue read (a scheme request's method, path, headers and body; a
// message handler's text) to its reply as plain data (a scheme response; a script). It
// judges the invoke key once, joins a call sent again to the first with the call
// registry (and keeps the answers that a page may lose), dispatches, and wraps the
// reply for the transport that brought the call. The glue only converts WebKit objects
// to these values and back, finishes scheme requests and evaluates scripts.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/call_registry.hpp"
#include "bridge/channel.hpp"
#include "bridge/channel_store.hpp"
#include "bridge/command.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/document.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/scheme_request.hpp"
#include "settings/access_grant.hpp"

namespace talvero::bridge {

// The process's keys: the platform's pages' key, every other document's key, and the
// key that only the transport's own scheme requests carry (the body of a scheme request
// is read only in a call that holds it).
struct SessionKeys {
  InvokeKey own;
  InvokeKey remote;
  InvokeKey scheme;
};

// What the glue knows of the document that made a call, read when the call arrives.
struct Caller {
  DocumentRef document;        // webview 0: the calling web view was not found
  std::string document_origin;  // the committed document's origin (see bind_to_document)
  std::string window_label;
  std::string webview_label;
};

// What the session asks of the glue.
struct SessionGlue {
  // Runs work on the GUI thread: at once when called there while the main loop runs,
  // otherwise posted (util::GuiThread::run).
  std::function<void(std::function<void()>)> on_gui;
  // Whether the web view still shows `document` (GUI thread): a reply to a document
  // that has gone is dropped before anything of it is rendered or stored.
  std::function<bool(DocumentRef)> shows;
};

// A scheme request between its head and its body: the key it carries judged once, and
// whether the glue is to read its body (at most max_request_bytes of it, into
// `request.body`, setting `request.body_too_large` past that) before it answers it.
struct SchemeCall {
  SchemeRequest request;
  Caller caller;
  KeyMatch key = KeyMatch::none;
  bool read_body = false;
};

// How a scheme call ends: with a response, or, when its document has gone, without
// data (nothing).
using SchemeAnswer = std::function<void(std::optional<SchemeResponse>)>;

class CallSession {
 public:
  // The grant must outlive the session, and so must the channel store, where the
  // message handler's large replies wait for the page. `seed` keys the call registry's
  // id sets (the program takes a random one).
  CallSession(const settings::AccessGrant& grant, std::string own_pages_base, SessionKeys keys,
              ChannelDataStore& channel_store, SessionGlue glue, std::uint64_t seed = 0);
  CallSession(const CallSession&) = delete;
  CallSession& operator=(const CallSession&) = delete;

  [[nodiscard]] const SessionKeys& keys() const noexcept { return keys_; }
  // Where the families and the program's own command handler are registered.
  [[nodiscard]] Dispatcher& dispatcher() noexcept { return dispatcher_; }

  // ---- Scheme transport ---------------------------------------------------------
  // The request's head (its body still unread). A POST with a key that is neither of
  // the host's is dropped here, with one line on standard error naming at most the
  // first 64 bytes of its command: nothing, and the request gets no reply of any kind.
  // Otherwise the call, whose body is to be read only when it carries the scheme key,
  // its headers are well-formed, it comes from the committed document's own frame,
  // carries the platform's key and the grant allows it: every other call is answered
  // by its headers alone (the engine crashes reading a body that holds a Blob or a
  // File, which only page code can make).
  [[nodiscard]] std::optional<SchemeCall> scheme_head(SchemeRequest head, Caller caller) const;

  // Answers a call that scheme_head let through, its body read when it was to be. GUI
  // thread. `answer` runs once: at once for a response made from the request alone,
  // else on the GUI thread when the command answers; without data when the calling
  // document has gone meanwhile.
  void scheme_call(SchemeCall call, SchemeAnswer answer);

  // ---- Message-handler transport ------------------------------------------------
  // A text that the relay posted, with the security origin of the document that sent
  // it (`sender_origin`, "null" when opaque). GUI thread. Returns the console script to
  // evaluate at once when the text cannot be read as a call; otherwise nothing, and the
  // reply's script goes to `reply` on the GUI thread, unless the calling document has
  // gone by then (a call with a wrong key gets no reply).
  [[nodiscard]] std::optional<std::string> message_call(std::string_view text, std::string_view sender_origin,
                                                        const Caller& caller, ScriptDelivery reply);

  // The calls of a gone document and their kept replies go; then its channel data.
  void document_gone(const GoneDocument& gone);

  [[nodiscard]] const CallRegistry& calls() const noexcept { return calls_; }

 private:
  [[nodiscard]] bool body_may_be_read(const SchemeCall& call) const;
  void dispatch(InvokeMessage message, KeyMatch key, const Caller& caller, DocumentRef document, ReplySink sink,
                bool reply_may_be_lost);

  SessionKeys keys_;
  ChannelDataStore& channel_store_;
  SessionGlue glue_;
  Dispatcher dispatcher_;
  CallRegistry calls_;  // GUI thread only
};

}  // namespace talvero::bridge
