#include "util/gui_thread.hpp"

#include <utility>

namespace talvero::util {

void GuiThread::run(std::function<void()> work) const {
  // Inline only on the GUI thread while its main loop runs (the loop owns the context
  // then). Anywhere else, a worker or the GUI thread after the loop has returned, the
  // work is posted; once the loop has ended it never runs.
  if (g_main_context_is_owner(context_)) return work();
  auto* heap = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, context_);
  g_source_unref(source);
}

}  // namespace talvero::util
