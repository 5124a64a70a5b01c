#pragma once
// Windows and web views of the application layer, found by label.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/document.hpp"
#include "util/gobject.hpp"
#include "util/gui_thread.hpp"
#include "settings/app_settings.hpp"

namespace talvero::runtime {

class Window;

class WebView {
 public:
  WebView(std::string label, Window& window, WebKitWebView* view);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  const std::string& label() const { return label_; }
  Window& window() const { return window_; }
  WebKitWebView* native() const { return view_; }
  // A process-unique id that is never reused, for finding the view again later.
  std::uint64_t id() const { return id_; }
  // The live web view with that id, or wrapping that native view; null when there is
  // none. GUI thread only.
  static WebView* find(std::uint64_t id);
  static WebView* find(WebKitWebView* native);

  // ---- Documents ------------------------------------------------------------------
  // Each load commit starts a new document in the view. Its document generation
  // counts them (0 until the first commit), and its origin ("scheme://host[:port]",
  // the default port left out; "null" for an opaque origin) is taken from the engine's
  // security origin of the committed address at that moment: never the address of a
  // load that is still pending.
  //
  // Whatever is delivered to a page on behalf of a call, a channel or an event
  // listener is bound to the document it came from: record `document()` when it
  // arrives, and just before delivering (on the GUI thread) look the view up with
  // `find_document`. It answers null once the view is gone or has committed another
  // document; the delivery is then dropped, and none of its data reaches any page.
  std::uint64_t document_generation() const { return generation_; }
  const std::string& document_origin() const { return origin_; }
  bridge::DocumentRef document() const { return {id_, generation_}; }
  static WebView* find_document(bridge::DocumentRef document);

  // Reports to `documents` (which must outlive the view) every document of the view
  // that goes: at each commit of a new one (after the generation and origin have been
  // updated), and once when the view goes (its native view is finalized or this object
  // is destroyed, whichever comes first).
  void report_documents_to(const bridge::DocumentSubscribers& documents) { documents_ = &documents; }

  // Evaluates `script` in the top-level document. Before the first page load has
  // been committed the script waits for that commit; afterwards it runs at once.
  // The result is not used. False when the web view is gone.
  bool evaluate_script(std::string_view script);

  // Called when GTK finalizes the native view.
  void forget_native();

 private:
  void on_load_changed(WebKitLoadEvent event);

  std::string label_;
  Window& window_;
  WebKitWebView* view_;  // owned by the GTK window that contains it
  std::uint64_t id_;
  gulong load_handler_ = 0;
  void report_gone();

  const bridge::DocumentSubscribers* documents_ = nullptr;
  bool gone_ = false;
  std::uint64_t generation_ = 0;
  std::string origin_ = "null";
  bool committed_ = false;
  std::vector<std::string> pending_scripts_;
};

class Window {
 public:
  Window(std::string label, GtkWindow* window);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* native() const { return window_; }

  WebView& add_webview(std::string label, WebKitWebView* view);
  std::vector<std::string> webview_labels() const;
  WebView* webview(std::string_view label);

  // The column that holds the web view, and the menu bar above it (null: none). The
  // window takes the bar; a new one replaces the old.
  void set_content_box(GtkBox* box) { box_ = box; }
  void set_menu_bar(GtkWidget* bar);

  // Window requests, queued to GTK in call order. False when the window is gone.
  bool show();
  bool hide();
  bool unminimize();
  bool set_focus();

 private:
  std::string label_;
  GtkWindow* window_;  // owned by GTK; null once destroyed
  gulong destroy_handler_ = 0;
  GtkBox* box_ = nullptr;          // owned by the window
  GtkWidget* menu_bar_ = nullptr;  // owned by box_
  std::vector<std::unique_ptr<WebView>> webviews_;
};

// The program's windows by label, for the glue that acts on a window that a page or a
// menu names.
class WindowLookup {
 public:
  // The labels of the windows, in creation order.
  virtual std::vector<std::string> window_labels() const = 0;
  // The window with exactly this label; null when there is none.
  virtual Window* window(std::string_view label) = 0;

 protected:
  ~WindowLookup() = default;
};

// The one way anything reaches a page on behalf of a call, a channel or an event
// listener: on the GUI thread (hopping there when called on another thread), `deliver`
// gets the web view that still shows `document`. When the view has gone or has
// committed another document since, `dropped` runs instead (when given), and nothing
// reaches any page.
void deliver_to_document(const util::GuiThread& gui, bridge::DocumentRef document,
                         std::function<void(WebView&)> deliver, std::function<void()> dropped = nullptr);

}  // namespace talvero::runtime
