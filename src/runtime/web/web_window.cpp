/*
 * Ties GTK windows and WebKit views to objects that can outlive the native widgets. Each view has
 * a number in a table of live views and a generation that rises with every committed load;
 * together they name one document, so a late answer cannot reach the page that replaced it. When
 * GTK destroys a widget, a notification clears the pointer held here, and later calls check for
 * null. The table has no lock: views are created, looked up and destroyed on the GUI thread.
 */
#include "runtime/web/web_window.hpp"

#include <algorithm>
#include <utility>
#include <map>
#include <thread>


namespace talvero::runtime {

namespace {
// Called by GObject while the view is being disposed of, so it only passes the news on and does
// not touch the view.
void forget_view(gpointer self, GObject*) { static_cast<WebView*>(self)->forget_native(); }

// The pointers are not owned: the WebView constructor adds its entry and the destructor removes
// it.
std::map<std::uint64_t, WebView*>& live_webviews() {
  static std::map<std::uint64_t, WebView*> views;
  return views;
}
// Counts up and never hands a number out again, so a reference to a destroyed view cannot find a
// later one. No view has number 0.
std::uint64_t next_webview_id = 1;
// The main thread, which runs GTK: the lookups below serve it alone; a call from
// elsewhere is a fault that would race the views' teardown.
const std::thread::id gui_thread = std::this_thread::get_id();

bool on_gui_thread(const char* lookup) {
  if (std::this_thread::get_id() == gui_thread) return true;
  g_critical("WebView::%s called off the GUI thread", lookup);
  return false;
}

// "scheme://host[:port]" of the engine's security origin for `uri`; "null" when the
// origin is opaque (data:, about:blank, or no address).
std::string origin_of(const char* uri) {
  if (!uri) return "null";
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (!origin) return "null";
  const char* scheme = webkit_security_origin_get_protocol(origin);
  const char* host = webkit_security_origin_get_host(origin);
  std::string text = "null";
  if (scheme && *scheme && host && *host) {
    text = std::string(scheme) + "://" + host;
    // The engine reports port 0 for a scheme's default port, so https on 443 gets no suffix while
    // 8443 is kept.
    if (const guint16 port = webkit_security_origin_get_port(origin)) text += ":" + std::to_string(port);
  }
  webkit_security_origin_unref(origin);
  return text;
}
}  // namespace

WebView* WebView::find(std::uint64_t id) {
  if (!on_gui_thread("find")) return nullptr;
  auto it = live_webviews().find(id);
  return it == live_webviews().end() ? nullptr : it->second;
}

// A reference made at generation 3 finds nothing once a load has committed generation 4, even
// though the view is the same.
WebView* WebView::find_document(bridge::DocumentRef document) {
  WebView* view = find(document.webview);
  return view && view->native() && view->generation_ == document.generation ? view : nullptr;
}

WebView* WebView::find(WebKitWebView* native) {
  if (!native || !on_gui_thread("find")) return nullptr;
  for (const auto& [id, view] : live_webviews())
    if (view->native() == native) return view;
  return nullptr;
}

// ---- WebView ----------------------------------------------------------------------

WebView::WebView(std::string label, Window& window, WebKitWebView* view)
    : label_(std::move(label)), window_(window), view_(view), id_(next_webview_id++) {
  live_webviews().emplace(id_, this);
  load_handler_ = util::connect<void(WebKitWebView*, WebKitLoadEvent)>(
      view_, "load-changed", [this](WebKitLoadEvent event) { on_load_changed(event); });
  // The GTK window owns the view; forget it when it goes.
  g_object_weak_ref(G_OBJECT(view_), forget_view, this);
}

WebView::~WebView() {
  // Leaves the table first, so a listener told by report_gone can no longer look up this
  // half-destroyed object.
  live_webviews().erase(id_);
  if (view_) {
    // The native view may live on, and both callbacks hold `this`, so both are removed. After
    // forget_native there is nothing left to remove.
    g_signal_handler_disconnect(view_, load_handler_);
    g_object_weak_unref(G_OBJECT(view_), forget_view, this);
  }
  report_gone();
}

// The table entry stays until the destructor; only the native pointer goes.
void WebView::forget_native() {
  view_ = nullptr;
  report_gone();
}

void WebView::report_gone() {
  // Both forget_native and the destructor come here; the exchange lets the listener hear of it
  // once.
  if (std::exchange(gone_, true) || !documents_) return;
  documents_->document_gone({id_, bridge::no_next_document});
}

// True means the script was queued or handed to the engine, not that it ran without error: no
// callback is given, so its result is dropped.
bool WebView::evaluate_script(std::string_view script) {
  if (!view_) return false;
  if (!committed_) {
    // Stored as a copy, since the caller's text may be gone by the time the first load commits.
    pending_scripts_.emplace_back(script);
    return true;
  }
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return true;
}

void WebView::on_load_changed(WebKitLoadEvent event) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // The generation and origin change before the listener is told and before queued scripts run, so
  // both meet the new document's values.
  ++generation_;
  origin_ = origin_of(webkit_web_view_get_uri(view_));
  if (documents_) documents_->document_gone({id_, generation_});
  if (committed_) return;
  // Has to be set before the loop: otherwise evaluate_script would queue each script again instead
  // of running it. The queue is run for the first commit only; later loads do not repeat it.
  committed_ = true;
  for (const auto& script : std::exchange(pending_scripts_, {})) evaluate_script(script);
}

// ---- Window -----------------------------------------------------------------------

Window::Window(std::string label, GtkWindow* window) : label_(std::move(label)), window_(window) {
  destroy_handler_ = util::connect<void(GtkWidget*)>(window_, "destroy", [this] {
    window_ = nullptr;
    box_ = nullptr;
    menu_bar_ = nullptr;
  });
}

// Takes the place of the current bar; null just removes it. Does nothing once the window is gone
// or while there is no box.
void Window::set_menu_bar(GtkWidget* bar) {
  if (!window_ || !box_) return;
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  menu_bar_ = bar;
  if (!bar) return;
  gtk_box_pack_start(box_, bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  util::connect<void(GtkWidget*)>(bar, "destroy", [this, bar] {
    // The comparison keeps the end of an older bar from clearing the pointer to a newer one.
    if (menu_bar_ == bar) menu_bar_ = nullptr;
  });
}

Window::~Window() {
  if (window_) {
    // The handler is disconnected first because it is only needed when GTK destroys the window by
    // itself. The members still exist while the widgets go, so notifications from the views and
    // the menu bar find live objects.
    g_signal_handler_disconnect(window_, destroy_handler_);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

WebView& Window::add_webview(std::string label, WebKitWebView* view) {
  // Held through unique_ptr, so the returned reference stays valid when the vector grows.
  return *webviews_.emplace_back(std::make_unique<WebView>(std::move(label), *this, view));
}

std::vector<std::string> Window::webview_labels() const {
  std::vector<std::string> labels;
  for (const auto& w : webviews_) labels.push_back(w->label());
  return labels;
}

// Labels are not checked for duplicates; the first view added with the label is returned.
WebView* Window::webview(std::string_view label) {
  auto it = std::find_if(webviews_.begin(), webviews_.end(), [&](auto& w) { return w->label() == label; });
  return it == webviews_.end() ? nullptr : it->get();
}

// Like the three methods below, returns false once GTK has destroyed the window.
bool Window::show() {
  if (!window_) return false;
  gtk_widget_show(GTK_WIDGET(window_));
  return true;
}

bool Window::hide() {
  if (!window_) return false;
  gtk_widget_hide(GTK_WIDGET(window_));
  return true;
}

bool Window::unminimize() {
  if (!window_) return false;
  gtk_window_deiconify(window_);
  return true;
}

bool Window::set_focus() {
  if (!window_) return false;
  // Also brings up a window that is hidden, not just one behind others.
  gtk_window_present(window_);
  return true;
}

// The document is looked up when the task runs, not when it is posted, so a navigation in between
// leads to `dropped`. `dropped` may be empty; `deliver` may not.
void deliver_to_document(const util::GuiThread& gui, bridge::DocumentRef document,
                         std::function<void(WebView&)> deliver, std::function<void()> dropped) {
  gui.run([document, deliver = std::move(deliver), dropped = std::move(dropped)] {
    if (WebView* view = WebView::find_document(document)) {
      deliver(*view);
    } else if (dropped) {
      dropped();
    }
  });
}

}  // namespace talvero::runtime
