#pragma once
// The host's own events, emitted from the real GTK signals of each window and its web
// view: created, resize, move, close requested, destroyed, focus, blur, scale and theme
// changes, and file drags. Also decides close requests: a page that listens to its
// window's close request holds the window open; once no such listener is left while
// the user's close request is pending, the window closes.
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/document.hpp"
#include "families/event/event.hpp"
#include "host_event_names.hpp"

namespace talvero::runtime {

class Window;
class WebView;

inline constexpr std::string_view close_requested_event = families::host_event::window_close_requested;

class HostEvents {
 public:
  explicit HostEvents(families::EventHub& hub);
  ~HostEvents();
  HostEvents(const HostEvents&) = delete;
  HostEvents& operator=(const HostEvents&) = delete;

  // Connects the signals of a new window and its web view, and announces both.
  void attach(Window& window, WebView& webview);

  // The document of a window's web view has gone: a close request that its page was
  // holding is dropped with it (but not the time the user has waited for an answer), and
  // so is a file drag in progress.
  void document_gone(const bridge::GoneDocument& gone);

  // A page removed one of its listeners for `event`.
  void after_unlisten(std::string_view event);

  struct WindowState;
  struct DragState;

 private:
  void on_theme_setting();

  families::EventHub& hub_;
  std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows_;
  std::string theme_;
  gulong theme_handlers_[2] = {0, 0};
  gulong scheme_handler_ = 0;
};

// The desktop's theme now, "dark" or "light" (runtime::theme_of): what a window's
// theme() answers and the theme-changed event carries.
std::string current_theme();

}  // namespace talvero::runtime
