#pragma once
// The hop to the GUI thread: the thread that runs GLib's default main context, where
// GTK and the engine live.
#include <functional>

#include <glib.h>

namespace talvero::util {

// Made once at start-up, on the GUI thread, and handed to whoever brings work back from
// other threads (replies of worker calls, channel messages, events).
class GuiThread {
 public:
  GuiThread() : context_(g_main_context_default()) {}

  // Runs `work` on the GUI thread: at once when called there while the main loop runs,
  // otherwise posted to the main loop, never run on the calling thread. Work posted
  // after the loop has ended never runs. Safe from any thread.
  void run(std::function<void()> work) const;

 private:
  GMainContext* context_;
};

}  // namespace talvero::util
