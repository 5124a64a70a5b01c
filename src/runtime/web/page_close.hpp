#pragma once
// Closing asks the page first, as a browser does before it closes a tab: the page's
// beforeunload handlers run, and a page that asks gets the program's confirmation
// dialog. GUI thread only.
#include <webkit2/webkit2.h>

#include <functional>

namespace talvero::runtime {

// Shows the program's confirmation dialog whenever the page in `view` asks the user
// before it goes (also for a link away from it). Once for each view, when it is made.
void watch_page_leave(WebKitWebView* view);

// Asks the page in `view` whether it may go; `leave` runs once it lets go. Every road
// to the window's close or the program's end comes here. When the page asks the user,
// the window is brought to the front for its dialog, and "stay" keeps everything as it
// was: `leave` does not run, then or on a later answer to a question the page asks for
// a reload or a link. A request made while the page's question is open is answered by
// it, a "leave" to a question of the page's own included. A page that hangs does not hold it:
// `leave` runs when the page has neither let go nor asked the user within the close
// answer time, counted from the moment it showed that it runs (from the ask when it
// never does). A later ask replaces `leave`; it lives no longer than the view.
void ask_page_to_leave(WebKitWebView* view, std::function<void()> leave);

// Asks the page in `view`, then destroys the view's window when it lets go.
void close_window_asking_page(WebKitWebView* view);

}  // namespace talvero::runtime
