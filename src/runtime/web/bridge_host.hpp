#pragma once
// The host side of the page bridge inside WebKit: the `ipc` and `bridge` schemes, the
// "ipc" script-message handler and the page scripts of every web view. It converts
// WebKit objects to the plain values of the call session (bridge/call_session.hpp) and
// back, finishes scheme requests and evaluates scripts; the decisions are made there.
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/call_session.hpp"
#include "bridge/channel.hpp"
#include "bridge/channel_store.hpp"
#include "bridge/command.hpp"
#include "bridge/document.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/page_scripts.hpp"
#include "util/gui_thread.hpp"
#include "util/worker_pool.hpp"
#include "settings/access_grant.hpp"
#include "settings/app_settings.hpp"

namespace talvero::runtime {

class WebView;

class BridgeHost {
 public:
  // `families` in registration order; `family_scripts` in page-registration order.
  // The worker pool and the GUI thread object must outlive the host.
  BridgeHost(const settings::AppSettings& settings, const settings::AccessGrant& grant,
             bridge::InvokeKey key, std::span<const bridge::FamilyScript> family_scripts,
             std::vector<bridge::CommandFamily> families, bridge::CommandHandler command_handler,
             util::WorkerPool& workers, const util::GuiThread& gui);
  ~BridgeHost();
  BridgeHost(const BridgeHost&) = delete;
  BridgeHost& operator=(const BridgeHost&) = delete;

  // The scripts placed at document start into the top-level documents of a web view:
  // those of the platform's pages (`own`), which carry the platform's invoke key, or
  // those of every other document, which carry the remote key.
  std::vector<std::string> page_scripts(std::string_view window_label, std::string_view webview_label,
                                        bridge::PageKind kind) const;
  // The engine's URL patterns of the platform's pages: the `own` scripts go only into
  // documents that match them, the others only into documents that do not.
  const std::vector<std::string>& own_page_patterns() const { return own_page_patterns_; }

  // Registers the `ipc` and `bridge` schemes with a web context (once per context).
  void register_schemes(WebKitWebContext* context);

  // Registers the "ipc" message handler for a web view. Every call is bound to the
  // document that made it (see WebView's "Documents"): its reply, and any channel data
  // it stores, reach that document or nothing.
  void attach(WebView& webview, WebKitUserContentManager* content);

  // A document has gone: its calls, their kept replies and its channel data go too.
  void document_gone(const bridge::GoneDocument& gone) { session_.document_gone(gone); }

  // The host end of a channel that the page of `document` passed to a command (see
  // bridge::ChannelTable). It may be sent on from any thread; its scripts are evaluated
  // in that document on the GUI thread, and dropped once the document is gone.
  std::shared_ptr<bridge::Channel> open_channel(bridge::DocumentRef document, bridge::CallbackId id) {
    return channels_.open(document, id);
  }

  // Commands that block (D-Bus, starting programs) run here and answer through their
  // reply sink, which hands the reply back to the GUI thread.
  util::WorkerPool& workers() { return workers_; }

 private:
  struct PendingRequest;
  void on_scheme_request(WebKitURISchemeRequest* request);
  void read_body(std::unique_ptr<PendingRequest> pending);
  void read_body_async(std::unique_ptr<PendingRequest> pending);
  void body_read(std::unique_ptr<PendingRequest> pending, bool complete);
  void start_waiting_bodies();
  void answer_scheme_request(std::unique_ptr<PendingRequest> pending);
  void on_script_message(WebView& webview, WebKitJavascriptResult* message);
  void queue_reply_script(bridge::DocumentRef document, std::string script);
  void flush_reply_scripts();
  static gboolean flush_reply_scripts_later(gpointer self);

  std::string own_origin_;
  std::vector<std::string> own_page_patterns_;
  bridge::ChannelDataStore channel_store_;
  bridge::ChannelTable channels_;
  bridge::CallSession session_;
  bridge::BridgeScripts scripts_;
  util::WorkerPool& workers_;
  // Scheme bodies read at once, at most max_bodies_reading; requests past that wait
  // here, oldest first, before any of their body is read.
  static constexpr std::size_t max_bodies_reading = 8;
  std::size_t bodies_reading_ = 0;
  std::deque<std::unique_ptr<PendingRequest>> waiting_bodies_;
  bool starting_bodies_ = false;
  // Reply scripts of the message handler that follow the first of a main-loop turn wait
  // here until the main loop has handled what else is ready, then go to each document
  // as one evaluated script. flush_source_ is set from the first reply of a turn on.
  std::vector<std::pair<bridge::DocumentRef, std::string>> reply_queue_;
  std::size_t reply_queue_bytes_ = 0;
  guint flush_source_ = 0;
};

}  // namespace talvero::runtime
