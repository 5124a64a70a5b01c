#include "runtime/web/load_recovery.hpp"

#include <glib.h>

#include <string_view>
#include <vector>

#include "runtime/web/assets.hpp"
#include "runtime/web/recovery.hpp"
#include "util/gobject.hpp"
#include "util/i18n.hpp"

namespace talvero::runtime {

namespace {

class LoadRecovery {
 public:
  LoadRecovery(WebKitWebView* view, std::string start_address)
      : view_(view),
        platform_(start_address),
        wanted_(std::move(start_address)),
        monitor_(g_network_monitor_get_default()) {
    util::connect<void(WebKitWebView*, WebKitLoadEvent)>(view_, "load-changed",
                                                         [this](WebKitLoadEvent event) { on_load_changed(event); });
    // Same-document navigations (history.pushState) change the address without a load.
    util::connect<void(WebKitWebView*, GParamSpec*)>(view_, "notify::uri", [this](GParamSpec*) {
      if (!webkit_web_view_is_loading(view_)) remember_shown_address();
    });
    util::connect<gboolean(WebKitWebView*, WebKitLoadEvent, char*, GError*)>(
        view_, "load-failed",
        [this](WebKitLoadEvent, char* uri, GError* error) { return on_load_failed(uri, error); });
    util::connect<gboolean(WebKitWebView*, char*, GTlsCertificate*, GTlsCertificateFlags)>(
        view_, "load-failed-with-tls-errors", [this](char* uri, GTlsCertificate*, GTlsCertificateFlags) {
          respond(runtime::LoadFailure::certificate, uri);
          return TRUE;  // never the engine's page, and no way past the certificate
        });
    util::connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
        view_, "web-process-terminated",
        [this](WebKitWebProcessTerminationReason reason) { on_process_terminated(reason); });
    network_handler_ =
        util::connect<void(GNetworkMonitor*, gboolean)>(monitor_, "network-changed", [this](gboolean up) {
          if (up && retrying_) retry();
        });
  }

  ~LoadRecovery() {
    cancel_retry();
    g_signal_handler_disconnect(monitor_, network_handler_);
  }

  LoadRecovery(const LoadRecovery&) = delete;
  LoadRecovery& operator=(const LoadRecovery&) = delete;

 private:
  void on_load_changed(WebKitLoadEvent event) {
    if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri || runtime::is_own_page(uri)) return;
    if (event == WEBKIT_LOAD_COMMITTED) {
      // A page of the platform (or any other site) is shown again.
      retrying_ = false;
      attempt_ = 0;
      cancel_retry();
    }
    remember_shown_address();
  }

  // The address of the web page on show, the one to bring back after a crash.
  void remember_shown_address() {
    const char* uri = webkit_web_view_get_uri(view_);
    if (uri && !runtime::is_own_page(uri) && !retrying_) last_committed_ = wanted_ = uri;
  }

  gboolean on_load_failed(const char* uri, GError* error) {
    if (!uri || !error || runtime::is_own_page(uri)) return FALSE;
    return respond(runtime::classify_load_error(g_quark_to_string(error->domain), error->code), uri);
  }

  // Shows the page for a failed load of `uri`, and retries when that page is the
  // platform's; false leaves the failure to the engine.
  bool respond(runtime::LoadFailure failure, const char* uri) {
    const runtime::FailureResponse response = runtime::respond_to_load_failure(failure, uri, platform_);
    if (!response.page) return false;
    if (!response.retry) {
      // The failed address is no longer awaited: an earlier retry of the platform stops.
      retrying_ = false;
      attempt_ = 0;
      cancel_retry();
      if (runtime::is_neutral(*response.page)) {
        show_in_place(*response.page, uri);
      } else {
        show(*response.page, uri);
      }
      return true;
    }
    wanted_ = uri;
    show(*response.page, uri);
    retrying_ = true;
    schedule_retry();
    return true;
  }

  void on_process_terminated(WebKitWebProcessTerminationReason reason) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const std::string& address = last_committed_.empty() ? wanted_ : last_committed_;
    cancel_retry();
    retrying_ = false;
    if (crashes_.on_terminated(runtime::CrashPolicy::Clock::now()) == runtime::CrashPolicy::Action::reload) {
      webkit_web_view_load_uri(view_, address.c_str());
    } else {
      show(runtime::OwnPage::crashed, address);
    }
  }

  // Shows the page for the failed load of `address` in its place: the history holds the
  // address after the page the user came from, as for any page, so back returns there
  // and forward tries the address again.
  void show_in_place(runtime::OwnPage page, const std::string& address) {
    const std::string html =
        runtime::render_own_page(page, util::catalogue_language(), address, runtime::icon_svg);
    webkit_web_view_load_alternate_html(view_, html.c_str(), address.c_str(),
                                        std::string(runtime::own_page_address).c_str());
  }

  void show(runtime::OwnPage page, std::string_view address) {
    const std::string html =
        runtime::render_own_page(page, util::catalogue_language(), address, runtime::icon_svg);
    webkit_web_view_load_html(view_, html.c_str(), std::string(runtime::own_page_address).c_str());
  }

  void schedule_retry() {
    cancel_retry();
    const auto delay = runtime::retry_delay(++attempt_);
    retry_source_ = g_timeout_add_seconds(
        static_cast<guint>(delay.count()),
        [](gpointer self) {
          auto* recovery = static_cast<LoadRecovery*>(self);
          recovery->retry_source_ = 0;
          recovery->retry();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void cancel_retry() {
    if (retry_source_) g_source_remove(std::exchange(retry_source_, 0));
  }

  // Loads the wanted page again; if it fails once more, the failure schedules the next try.
  void retry() {
    cancel_retry();
    webkit_web_view_load_uri(view_, wanted_.c_str());
  }

  WebKitWebView* view_;
  const std::string platform_;  // an address of the platform's origin (its start page)
  std::string wanted_;          // the page the user is waiting for
  std::string last_committed_;  // the last page of the web that was shown
  GNetworkMonitor* monitor_;  // the process-wide monitor, never freed
  gulong network_handler_ = 0;
  guint retry_source_ = 0;
  unsigned attempt_ = 0;
  bool retrying_ = false;
  runtime::CrashPolicy crashes_;
};

}  // namespace

void install_load_recovery(WebKitWebView* view, std::string start_address) {
  // The view's signal handlers go at its disposal, before its data is freed.
  g_object_set_data_full(G_OBJECT(view), "talvero-load-recovery",
                         new LoadRecovery(view, std::move(start_address)),
                         [](gpointer recovery) { delete static_cast<LoadRecovery*>(recovery); });
}

}  // namespace talvero::runtime
