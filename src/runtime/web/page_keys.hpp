#pragma once
// The browser habits of a web window, GTK side: keys and mouse buttons (browsing.hpp
// decides what each does), the search bar, printing, and main-frame links to addresses
// that the engine does not show, which go to the desktop instead of replacing the page.
#include <functional>
#include <string>

#include "runtime/web/web_window.hpp"

namespace talvero::runtime {

struct PageKeyHooks {
  std::function<void()> quit;  // Ctrl+Q
};

// For the life of the window. The page sees a key first when it has the focus: what it
// handles itself (preventDefault in a keydown listener) is left to it. Ctrl+Q is the
// exception: it quits whatever the page does with it, in the print dialog too.
void install_page_keys(Window& window, WebView& view, PageKeyHooks hooks);

}  // namespace talvero::runtime
