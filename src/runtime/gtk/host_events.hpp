#pragma once
// The host's own events, emitted from the real GTK signals of each window and its web
// view: created, resize, move, close requested, destroyed, focus, blur, scale and theme
// changes, and file drags. Closing asks the page first (web/close_request.hpp); file
// drags and the theme have files of their own (file_drop.hpp, desktop_theme.hpp).
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/document.hpp"
#include "families/event/event.hpp"
#include "runtime/gtk/desktop_theme.hpp"

namespace talvero::runtime {

class Window;
class WebView;

class HostEvents {
 public:
  explicit HostEvents(families::EventHub& hub);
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

 private:
  void theme_changed(const std::string& theme);

  families::EventHub& hub_;
  std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows_;
  ThemeWatch theme_;  // last: it stops before the windows go
};

}  // namespace talvero::runtime
