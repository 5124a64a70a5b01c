#include "runtime/web/page_close.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "families/event/close_request.hpp"
#include "util/gobject.hpp"
#include "util/i18n.hpp"

namespace talvero::runtime {

namespace {

constexpr const char* state_key = "talvero-page-leave";

// One view's close in progress, kept in the view's data: its signal handlers go in the
// view's dispose, before it does; script answers that come later find it gone.
struct PageLeave {
  families::LeaveRequest request;
  std::function<void()> leave;  // what the waiting request does once the page lets go
  guint answer_timeout = 0;     // the page's time to let go or to ask the user

  ~PageLeave() { stop_timeout(); }
  void stop_timeout() {
    if (answer_timeout) g_source_remove(answer_timeout);
    answer_timeout = 0;
  }
  // The page has the close answer time from now on to let go or to ask the user;
  // after it, it counts as hanging and `leave` runs.
  void start_timeout() {
    stop_timeout();
    const auto bound = static_cast<guint>(families::close_answer_time.count());
    answer_timeout = g_timeout_add(
        bound,
        [](gpointer p) -> gboolean {
          auto* self = static_cast<PageLeave*>(p);
          self->answer_timeout = 0;
          self->finish(self->request.timed_out());
          return G_SOURCE_REMOVE;
        },
        this);
  }
  // The request has ended: `carry_out` runs what it asked for; otherwise it is dropped.
  void finish(bool carry_out) {
    stop_timeout();
    auto leave = std::exchange(this->leave, {});
    if (carry_out && leave) leave();
  }
};

struct ProbeAnswer {
  std::weak_ptr<PageLeave> state;
  unsigned round;
  bool close_after;  // true: the page runs, ask it; false: it has answered, it let go
};

// The page's question to the user, answered in the program's own dialog.
struct LeaveQuestion {
  WebKitScriptDialog* page_dialog;  // a reference of its own; closed once, with the answer
  std::weak_ptr<PageLeave> state;

  ~LeaveQuestion() { answer(false); }  // the window went first: the page goes with it
  void answer(bool leave) {
    if (!page_dialog) return;
    webkit_script_dialog_confirm_set_confirmed(page_dialog, leave);
    webkit_script_dialog_close(page_dialog);
    webkit_script_dialog_unref(std::exchange(page_dialog, nullptr));
  }
};

GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void present_window_of(WebKitWebView* view) {
  GtkWindow* top = window_of(view);
  if (!top) return;
  gtk_widget_show(GTK_WIDGET(top));
  gtk_window_deiconify(top);
  gtk_window_present(top);
}

void ask_user(WebKitWebView* view, WebKitScriptDialog* page_dialog, const std::shared_ptr<PageLeave>& state) {
  GtkWidget* dialog = gtk_message_dialog_new(
      window_of(view), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", _("Are you sure you want to leave this page?"));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           _("What you have entered may not be saved."));
  GtkWidget* stay = gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Stay on Page"), GTK_RESPONSE_REJECT);
  GtkWidget* leave = gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Leave Page"), GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(leave), GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
  // Enter and Escape both stay: a fast typist's Enter does not throw the text away.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  gtk_widget_grab_focus(stay);
  auto* question = new LeaveQuestion{webkit_script_dialog_ref(page_dialog), state};
  g_object_set_data_full(G_OBJECT(dialog), "talvero-leave-question", question,
                         [](gpointer p) { delete static_cast<LeaveQuestion*>(p); });
  util::connect<void(GtkDialog*, gint)>(dialog, "response", [dialog, question](gint response) {
    const bool leave = response == GTK_RESPONSE_ACCEPT;
    question->answer(leave);
    // "Stay" drops the request it answered, whichever road it came by; the next one asks again.
    if (auto state = question->state.lock()) state->finish(state->request.user_answered(leave));
    gtk_widget_destroy(dialog);
  });
  gtk_widget_show(dialog);
}

void answered(GObject* source, GAsyncResult* result, gpointer data);

// Asks the page to evaluate a trivial script: its answer comes once everything the page
// was asked before has run, the engine's close request and its question to the user
// included.
void probe(WebKitWebView* view, const std::shared_ptr<PageLeave>& state, bool close_after) {
  constexpr const char script[] = "0";
  webkit_web_view_evaluate_javascript(view, script, sizeof script - 1, nullptr, nullptr, nullptr, answered,
                                      new ProbeAnswer{state, state->request.round(), close_after});
}

std::shared_ptr<PageLeave> page_leave_of(WebKitWebView* view) {
  if (auto* held = static_cast<std::shared_ptr<PageLeave>*>(g_object_get_data(G_OBJECT(view), state_key)))
    return *held;
  auto state = std::make_shared<PageLeave>();
  g_object_set_data_full(G_OBJECT(view), state_key, new std::shared_ptr<PageLeave>(state),
                         [](gpointer p) { delete static_cast<std::shared_ptr<PageLeave>*>(p); });
  std::weak_ptr<PageLeave> weak = state;
  // The engine says the page has let go, but it also says so when the page has not
  // answered within a short time, and then the page may still ask the user. So the page
  // is asked once more: what it was asked before, the engine's request included, has run
  // by the time it answers.
  util::connect<void(WebKitWebView*)>(view, "close", [weak, view] {
    auto state = weak.lock();
    if (state && state->request.asking()) probe(view, state, false);
  });
  // The page asks the user before it goes (a close, or a link away from it): the
  // program's own dialog asks, in a window the user can see.
  util::connect<gboolean(WebKitWebView*, WebKitScriptDialog*)>(
      view, "script-dialog", [weak, view](WebKitScriptDialog* dialog) -> gboolean {
        auto state = weak.lock();
        if (!state ||
            webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
          return FALSE;
        state->stop_timeout();
        state->request.question_opened();
        present_window_of(view);
        ask_user(view, dialog, state);
        return TRUE;
      });
  return state;
}

void answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProbeAnswer> answer(static_cast<ProbeAnswer*>(data));
  util::GErrorPtr error;  // a page whose script fails has answered all the same
  if (JSCValue* value =
          webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, util::GErrorOut(error)))
    g_object_unref(value);
  auto state = answer->state.lock();
  if (!state || answer->round != state->request.round() || !state->request.asking()) return;
  if (!answer->close_after) return state->finish(state->request.page_let_go(answer->round));
  // Not when the view has been taken out of its window meanwhile (the answer kept it alive).
  if (!gtk_widget_get_parent(GTK_WIDGET(source))) return;
  // The page runs: its time to answer the close request counts from here, so that a
  // page that was merely slow to get here (a busy machine) is not taken for hanging.
  state->start_timeout();
  webkit_web_view_try_close(WEBKIT_WEB_VIEW(source));
}

}  // namespace

void ask_page_to_leave(WebKitWebView* view, std::function<void()> leave) {
  auto state = page_leave_of(view);
  // A later request replaces what an earlier one would do; the page's answer, or the
  // user's, serves both.
  state->leave = std::move(leave);
  if (!state->request.request()) return;
  state->start_timeout();
  // The engine closes a page that has not answered its close request within a few
  // milliseconds, as if it had let go: the page is asked once it has shown that it runs.
  probe(view, state, true);
}

void watch_page_leave(WebKitWebView* view) { page_leave_of(view); }

void close_window_asking_page(WebKitWebView* view) {
  ask_page_to_leave(view, [view] {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
  });
}

}  // namespace talvero::runtime
