#include "runtime/web/page_close.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "families/event/event.hpp"
#include "util/gobject.hpp"

namespace talvero::runtime {

namespace {

constexpr const char* state_key = "talvero-page-leave";

// One view's close in progress, kept in the view's data: its signal handlers go in the
// view's dispose, before it does; script answers that come later find it gone.
struct PageLeave {
  std::function<void()> leave;  // empty: nobody is waiting for the page
  guint answer_timeout = 0;     // the page's time to let go or to ask the user
  bool asking = false;          // the page has been asked and has not answered yet
  bool dialog_open = false;     // the engine's confirmation dialog is up: the user decides
  unsigned round = 0;           // counts the asks, so that a late answer finds its own

  ~PageLeave() { stop_timeout(); }
  void stop_timeout() {
    if (answer_timeout) g_source_remove(answer_timeout);
    answer_timeout = 0;
  }
  void run_leave() {
    stop_timeout();
    asking = dialog_open = false;
    if (auto leave = std::exchange(this->leave, {})) leave();
  }
};

struct ProbeAnswer {
  std::weak_ptr<PageLeave> state;
  unsigned round;
};

void present_window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(top)) return;
  gtk_widget_show(top);
  gtk_window_deiconify(GTK_WINDOW(top));
  gtk_window_present(GTK_WINDOW(top));
}

std::shared_ptr<PageLeave> page_leave_of(WebKitWebView* view) {
  if (auto* held = static_cast<std::shared_ptr<PageLeave>*>(g_object_get_data(G_OBJECT(view), state_key)))
    return *held;
  auto state = std::make_shared<PageLeave>();
  g_object_set_data_full(G_OBJECT(view), state_key, new std::shared_ptr<PageLeave>(state),
                         [](gpointer p) { delete static_cast<std::shared_ptr<PageLeave>*>(p); });
  PageLeave* s = state.get();
  // The page has let go (no beforeunload handler asked, or the user chose to leave).
  util::connect<void(WebKitWebView*)>(view, "close", [s] { s->run_leave(); });
  // The page asks the user: the engine's own dialog shows it (this handler lets the
  // signal go on to it), in a window the user can see.
  util::connect<gboolean(WebKitWebView*, WebKitScriptDialog*)>(
      view, "script-dialog", [s, view](WebKitScriptDialog* dialog) -> gboolean {
        if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM || !s->leave)
          return FALSE;
        s->stop_timeout();
        s->dialog_open = true;
        present_window_of(view);
        return FALSE;
      });
  // The engine's dialog is a child of the view, removed once the user has answered:
  // after "stay" the next close asks again.
  util::connect<void(GtkContainer*, GtkWidget*)>(view, "remove", [s](GtkWidget*) {
    if (s->dialog_open) s->asking = s->dialog_open = false;
  });
  return state;
}

// The engine closes a page that has not answered its close request within a few
// milliseconds, as if it had let go. So the page is asked only once it has shown that
// it runs: it has answered a script.
void close_once_page_runs(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProbeAnswer> answer(static_cast<ProbeAnswer*>(data));
  util::GErrorPtr error;  // a page whose script fails has answered all the same
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, util::GErrorOut(error)))
    g_object_unref(value);
  auto state = answer->state.lock();
  if (!state || state->round != answer->round || !state->asking || state->dialog_open) return;
  // Not when the view has been taken out of its window meanwhile (the answer kept it alive).
  if (!gtk_widget_get_parent(GTK_WIDGET(source))) return;
  webkit_web_view_try_close(WEBKIT_WEB_VIEW(source));
}

}  // namespace

void ask_page_to_leave(WebKitWebView* view, std::function<void()> leave) {
  auto state = page_leave_of(view);
  state->leave = std::move(leave);
  // Already asked: the page's answer, or the user's, serves this request too.
  if (state->asking || state->dialog_open) return;
  state->asking = true;
  ++state->round;
  const auto bound = static_cast<guint>(families::close_answer_time.count());
  state->answer_timeout = g_timeout_add(
      bound,
      [](gpointer p) -> gboolean {
        auto* state = static_cast<PageLeave*>(p);
        state->answer_timeout = 0;
        state->run_leave();
        return G_SOURCE_REMOVE;
      },
      state.get());
  constexpr const char probe[] = "0";
  webkit_web_view_evaluate_javascript(view, probe, sizeof probe - 1, nullptr, nullptr, nullptr,
                                      close_once_page_runs, new ProbeAnswer{state, state->round});
}

void close_window_asking_page(WebKitWebView* view) {
  ask_page_to_leave(view, [view] {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
  });
}

}  // namespace talvero::runtime
