#pragma once
// Closing a window whose page may hold it: the user's request goes to the pages that
// listen for the window's close request, each asked through a script whose value is
// awaited, and the window closes once they let it go (their page's beforeunload has
// its say then). What follows each step is families::CloseRequest's; this side asks
// the pages and closes the window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "families/event/close_request.hpp"
#include "families/event/event.hpp"
#include "host_event_names.hpp"

namespace talvero::runtime {

inline constexpr std::string_view close_requested_event = families::host_event::window_close_requested;

// The close requests of one window and its own web view. GUI thread only.
class WindowCloseRequests : public std::enable_shared_from_this<WindowCloseRequests> {
 public:
  // `view` asks its page before the window goes; null for a window without one.
  static std::shared_ptr<WindowCloseRequests> create(families::EventHub& hub, std::string label,
                                                     GtkWindow* window, WebKitWebView* view);
  WindowCloseRequests(const WindowCloseRequests&) = delete;
  WindowCloseRequests& operator=(const WindowCloseRequests&) = delete;

  // The user (or the window manager) asks to close the window: its delete-event. A page
  // listener of kind Window or WebviewWindow for the window's label holds the window
  // open; Any listeners only hear of it.
  void user_asked();
  // A page removed a listener of the close request: when a request waits and nothing
  // holds the window any more, it closes, after the page's call has been answered.
  void listener_removed();
  // The page's document has gone (a new one came, or the view went), and its answers
  // with it.
  void document_gone() { request_.forget_page_answers(); }
  void window_destroyed();

 private:
  WindowCloseRequests(families::EventHub& hub, std::string label, GtkWindow* window, WebKitWebView* view)
      : hub_(hub), label_(std::move(label)), window_(window), view_(view) {}

  bool held() const;
  void ask_pages();
  void answered();
  void close_now();
  void close_asking_page() const;

  families::EventHub& hub_;
  std::string label_;
  GtkWindow* window_;  // null once destroyed
  WebKitWebView* view_;
  families::CloseRequest request_;
};

}  // namespace talvero::runtime
