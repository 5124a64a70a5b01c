#include "runtime/web/close_request.hpp"

#include "runtime/web/page_close.hpp"
#include "runtime/web/web_window.hpp"
#include "util/gobject.hpp"

namespace talvero::runtime {

namespace {

using families::Addressee;

// A record of a page that has gone never holds a window.
bool is_live(bridge::DocumentRef document) { return WebView::find_document(document) != nullptr; }

struct CloseAnswer {
  std::weak_ptr<WindowCloseRequests> requests;
  unsigned round;
};

}  // namespace

std::shared_ptr<WindowCloseRequests> WindowCloseRequests::create(families::EventHub& hub, std::string label,
                                                                 GtkWindow* window, WebKitWebView* view) {
  return std::shared_ptr<WindowCloseRequests>(new WindowCloseRequests(hub, std::move(label), window, view));
}

bool WindowCloseRequests::held() const {
  return hub_.window_listener_exists(close_requested_event, label_, is_live);
}

// The page answers when its listeners have run (and their promises settled): it has let
// the window go by then, or kept it. A page that has not answered within
// close_answer_time does not hold the window against the next request.
void WindowCloseRequests::user_asked() {
  const auto step = request_.request(held(), families::CloseRequest::Time(g_get_monotonic_time()));
  if (step.decision == families::CloseDecision::ask_page) return ask_pages();
  if (step.announce) hub_.emit(close_requested_event, nullptr, Addressee::host_window(label_));
  close_asking_page();
}

// Emits the close request to the listening pages, each through a script whose value is
// awaited: a promise that settles when that page's listeners are done.
void WindowCloseRequests::ask_pages() {
  const unsigned round = request_.round();
  hub_.emit(close_requested_event, nullptr, Addressee::host_window(label_),
            [self = shared_from_this(), round](bridge::DocumentRef document, std::string script) {
              WebView* view = WebView::find_document(document);
              if (!view) return;
              self->request_.asked();
              const std::string body = "return " + script + ";";
              webkit_web_view_call_async_javascript_function(
                  view->native(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
                  nullptr,
                  [](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<CloseAnswer> answer(static_cast<CloseAnswer*>(data));
                    // Only the document asked answers, with true once its listeners
                    // have run. A failed script is not an answer: its document has
                    // gone, though the host may not have seen the next one commit yet.
                    util::GErrorPtr error;
                    bool answered = false;
                    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                            WEBKIT_WEB_VIEW(source), result, util::GErrorOut(error))) {
                      answered = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                      g_object_unref(value);
                    }
                    const auto requests = answer->requests.lock();
                    if (requests && requests->request_.answer(answer->round, answered)) requests->answered();
                  },
                  new CloseAnswer{self, round});
            });
  // No page to ask (its document went meanwhile): nothing holds the window.
  if (request_.nobody_asked(round)) answered();
}

// Once the page has answered: the window closes when no listener holds it any more (the
// page let it go), and otherwise the page has kept it.
void WindowCloseRequests::answered() {
  if (!request_.pending()) return;
  if (request_.settle(held())) close_asking_page();
}

void WindowCloseRequests::listener_removed() {
  if (!request_.let_go(held())) return;
  // Close after this call has been answered, not inside the page's own request.
  auto* weak = new std::weak_ptr<WindowCloseRequests>(weak_from_this());
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        if (auto self = static_cast<std::weak_ptr<WindowCloseRequests>*>(data)->lock())
          if (self->request_.pending()) self->close_now();
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) { delete static_cast<std::weak_ptr<WindowCloseRequests>*>(data); });
}

void WindowCloseRequests::window_destroyed() {
  window_ = nullptr;
  request_.forget();
}

void WindowCloseRequests::close_now() {
  request_.forget();
  close_asking_page();
}

// Once the listeners let the window go, the page's beforeunload has its say.
void WindowCloseRequests::close_asking_page() const {
  if (window_ && view_)
    close_window_asking_page(view_);
  else if (window_)
    gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace talvero::runtime
