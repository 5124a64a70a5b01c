#include "runtime/web/host_events.hpp"

#include <nlohmann/json.hpp>
#include <chrono>
#include <optional>
#include <vector>

#include "families/window/theme.hpp"
#include "util/gobject.hpp"
#include "runtime/web/page_close.hpp"
#include "runtime/web/web_window.hpp"

namespace talvero::runtime {

using families::Addressee;
namespace host_event = families::host_event;
using nlohmann::json;

struct HostEvents::DragState {
  GdkDragContext* context = nullptr;  // the drag in progress (compared, never dereferenced)
  std::vector<std::string> paths;     // its file paths, once its uri list arrived
  bool entered = false;               // drag-enter was emitted
  json position = json{{"x", 0}, {"y", 0}};
  guint leave_source = 0;  // a drag-leave waiting to see whether a drop follows

  void reset() {
    context = nullptr;
    paths.clear();
    entered = false;
    if (leave_source) g_source_remove(leave_source);
    leave_source = 0;
  }
};

struct HostEvents::WindowState {
  WindowState(families::EventHub& hub, std::string label, GtkWindow* window)
      : hub(hub), label(std::move(label)), window(window) {}

  families::EventHub& hub;
  std::string label;
  GtkWindow* window;  // null once destroyed
  WebKitWebView* view = nullptr;  // the window's own web view, which asks its page before the window goes
  bridge::OwnerId owner = 0;      // that web view's id
  std::optional<std::pair<int, int>> size, position;
  int scale = 1;
  // The user asked to close and a page listener holds the window: the page may still
  // let it go by removing that listener. Cleared once the page has answered (kept it).
  bool close_pending = false;
  // When the user made the oldest request that no page has answered yet (monotonic
  // microseconds); 0 when a page has answered every one. A new document does not
  // restart it: the bound runs from the user's request, however often the page reloads.
  gint64 close_unanswered_since = 0;
  unsigned close_round = 0;    // counts requests that wait for answers
  unsigned close_awaited = 0;  // answers of this round still to come
  DragState drag;

  void emit(std::string_view event, const json& payload) const {
    hub.emit(event, payload, Addressee::host_window(label));
  }
  // Drag events go to every listener that names the label, whatever its kind.
  void emit_to_label(std::string_view event, const json& payload) const {
    hub.emit(event, payload, Addressee::to({families::EventTarget::Kind::any_label, label}));
  }
  json physical_size() const {
    int w = 0, h = 0;
    if (window) gtk_window_get_size(window, &w, &h);
    return json{{"width", static_cast<unsigned>(w * scale)}, {"height", static_cast<unsigned>(h * scale)}};
  }
  json physical_position(double x, double y) const {
    return json{{"x", static_cast<long long>(x * scale)}, {"y", static_cast<long long>(y * scale)}};
  }
  void close_now() {
    forget_close_request();
    close_asking_page();
  }
  // Once the listeners let the window go, the page's beforeunload has its say.
  void close_asking_page() const {
    if (window && view) close_window_asking_page(view);
    else if (window) gtk_widget_destroy(GTK_WIDGET(window));
  }
  void forget_close_request() {
    forget_page_answers();
    close_unanswered_since = 0;
  }
  // The page asked has gone (a new document): its answers no longer count, but what
  // the user asked still waits for one.
  void forget_page_answers() {
    close_pending = false;
    close_awaited = 0;
    ++close_round;
  }
};

namespace {

using WindowState = HostEvents::WindowState;

// A record of a page that has gone never holds a window.
bool is_live(bridge::DocumentRef document) { return WebView::find_document(document) != nullptr; }
using DragState = HostEvents::DragState;

std::vector<std::string> file_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return paths;
  for (gchar** uri = uris; *uri; ++uri) {
    if (util::GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)}) paths.emplace_back(path.get());
  }
  g_strfreev(uris);
  return paths;
}

bool offers_uri_list(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

// Once the page has answered a close request: the window closes when no listener holds
// it any more (the page let it go), and otherwise the page has kept it.
void on_close_answered(WindowState& state) {
  if (!state.close_pending) return;
  if (!state.hub.window_listener_exists(close_requested_event, state.label, is_live)) return state.close_now();
  state.forget_close_request();
}

struct CloseAnswer {
  std::weak_ptr<WindowState> state;
  unsigned round;
};

// Emits the close request to the listening pages, each through a script whose value is
// awaited: a promise that settles when that page's listeners are done.
void ask_page_to_answer(const std::shared_ptr<WindowState>& state) {
  const unsigned round = state->close_round;
  state->hub.emit(close_requested_event, nullptr, Addressee::host_window(state->label),
                  [state, round](bridge::DocumentRef document, std::string script) {
                    WebView* view = WebView::find_document(document);
                    if (!view) return;
                    ++state->close_awaited;
                    const std::string body = "return " + script + ";";
                    webkit_web_view_call_async_javascript_function(
                        view->native(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
                        nullptr,
                        [](GObject* source, GAsyncResult* result, gpointer data) {
                          std::unique_ptr<CloseAnswer> answer(static_cast<CloseAnswer*>(data));
                          // Only the document asked answers, with true once its listeners
                          // have run. A failed script is not an answer: its document has
                          // gone, though the host may not have seen the next one commit yet.
                          util::GErrorPtr error;
                          bool answered = false;
                          if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                                  WEBKIT_WEB_VIEW(source), result, util::GErrorOut(error))) {
                            answered = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                            g_object_unref(value);
                          }
                          auto state = answer->state.lock();
                          if (!state || state->close_round != answer->round || state->close_awaited == 0) return;
                          if (--state->close_awaited == 0 && answered) on_close_answered(*state);
                        },
                        new CloseAnswer{state, round});
                  });
  // No page to ask (its document went meanwhile): nothing holds the window.
  if (state->close_awaited == 0 && state->close_round == round) on_close_answered(*state);
}

void connect_window(const std::shared_ptr<WindowState>& state) {
  GtkWindow* window = state->window;
  state->scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));

  util::connect<gboolean(GtkWidget*, GdkEvent*)>(window, "configure-event", [state](GdkEvent*) -> gboolean {
    if (!state->window) return FALSE;
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(state->window, &w, &h);
    gtk_window_get_position(state->window, &x, &y);
    if (state->size != std::pair{w, h}) {
      state->size = {w, h};
      state->emit(host_event::window_resized, state->physical_size());
    }
    if (state->position != std::pair{x, y}) {
      state->position = {x, y};
      state->emit(host_event::window_moved, state->physical_position(x, y));
    }
    return FALSE;
  });
  util::connect<gboolean(GtkWidget*, GdkEvent*)>(window, "focus-in-event", [state](GdkEvent*) -> gboolean {
    state->emit(host_event::window_focus, nullptr);
    return FALSE;
  });
  util::connect<gboolean(GtkWidget*, GdkEvent*)>(window, "focus-out-event", [state](GdkEvent*) -> gboolean {
    state->emit(host_event::window_blur, nullptr);
    return FALSE;
  });
  util::connect<void(GObject*, GParamSpec*)>(window, "notify::scale-factor", [state](GParamSpec*) {
    if (!state->window) return;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(state->window));
    if (scale == state->scale) return;
    state->scale = scale;
    state->emit(host_event::window_scale_factor_changed,
                json{{"scaleFactor", static_cast<double>(scale)}, {"size", state->physical_size()}});
  });
  // The user (or the window manager) asks to close. A page listener of kind Window or
  // WebviewWindow for this label holds the window open; Any listeners only hear of it.
  // The page answers when its listeners have run (and their promises settled): it has
  // let the window go by then, or kept it. A page that has not answered within
  // close_answer_time does not hold the window against the next request.
  util::connect<gboolean(GtkWidget*, GdkEvent*)>(window, "delete-event", [state](GdkEvent*) -> gboolean {
    const bool held = state->hub.window_listener_exists(close_requested_event, state->label, is_live);
    std::optional<std::chrono::milliseconds> unanswered_for;
    if (state->close_unanswered_since != 0) {
      unanswered_for = std::chrono::milliseconds((g_get_monotonic_time() - state->close_unanswered_since) / 1000);
    }
    if (families::decide_close_request(held, unanswered_for) == families::CloseDecision::close) {
      state->forget_close_request();
      // A page that has left the last request unanswered (it hangs) is not asked again.
      if (!held) state->emit(close_requested_event, nullptr);
      state->close_asking_page();
      return TRUE;
    }
    state->close_pending = true;
    if (state->close_unanswered_since == 0) state->close_unanswered_since = g_get_monotonic_time();
    ask_page_to_answer(state);
    return TRUE;
  });
  util::connect<void(GtkWidget*)>(window, "destroy", [state] {
    state->window = nullptr;
    state->forget_close_request();
    state->drag.reset();
    state->emit(host_event::window_destroyed, nullptr);
  });
}

void connect_drag(const std::shared_ptr<WindowState>& state, WebKitWebView* view) {
  // The web view keeps handling the drag itself (the page sees dragenter and dragover);
  // these handlers run before its own, watch the uri list it asks for, and take over
  // the drop when it carries file paths.
  util::connect<gboolean(GtkWidget*, GdkDragContext*, gint, gint, guint)>(
      view, "drag-motion", [state](GdkDragContext* context, gint x, gint y, guint) -> gboolean {
        DragState& drag = state->drag;
        if (drag.leave_source) {  // back inside before the leave was reported
          g_source_remove(drag.leave_source);
          drag.leave_source = 0;
        }
        if (drag.context != context) {
          drag.reset();
          if (!offers_uri_list(context)) return FALSE;
          drag.context = context;
        }
        drag.position = state->physical_position(x, y);
        if (drag.entered) state->emit_to_label(host_event::drag_over, json{{"position", drag.position}});
        return FALSE;
      });
  util::connect<void(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint)>(
      view, "drag-data-received", [state](GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint) {
        DragState& drag = state->drag;
        if (drag.context != context || drag.entered) return;
        if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
        drag.paths = file_paths(data);
        if (drag.paths.empty()) return;
        drag.entered = true;
        state->emit_to_label(host_event::drag_enter, json{{"paths", drag.paths}, {"position", drag.position}});
      });
  // GTK reports a leave just before a drop too: wait a turn of the loop to tell them apart.
  util::connect<void(GtkWidget*, GdkDragContext*, guint)>(view, "drag-leave", [state](GdkDragContext* context, guint) {
    DragState& drag = state->drag;
    if (drag.context != context || drag.leave_source) return;
    auto* weak = new std::weak_ptr<WindowState>(state);
    drag.leave_source = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          if (auto s = static_cast<std::weak_ptr<WindowState>*>(data)->lock()) {
            s->drag.leave_source = 0;
            const bool entered = s->drag.entered;
            s->drag.reset();
            if (entered) s->emit_to_label(host_event::drag_leave, nullptr);
          }
          return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<WindowState>*>(data); });
  });
  util::connect<gboolean(GtkWidget*, GdkDragContext*, gint, gint, guint)>(
      view, "drag-drop", [state](GdkDragContext* context, gint x, gint y, guint time) -> gboolean {
        DragState& drag = state->drag;
        if (drag.context != context || !drag.entered || drag.paths.empty()) {
          drag.reset();
          return FALSE;  // no file paths: the page handles the drop
        }
        const json payload{{"paths", drag.paths}, {"position", state->physical_position(x, y)}};
        drag.reset();
        state->emit_to_label(host_event::drag_drop, payload);
        gtk_drag_finish(context, TRUE, FALSE, time);
        return TRUE;  // the files stay with the host
      });
}

}  // namespace

namespace {

// The desktop's interface settings, where the desktop's settings schema has the
// colour-scheme preference; made once and kept for the process.
GSettings* desktop_interface() {
  static GSettings* interface = []() -> GSettings* {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return nullptr;
    const bool has_key = g_settings_schema_has_key(schema, "color-scheme");
    g_settings_schema_unref(schema);
    return has_key ? g_settings_new("org.gnome.desktop.interface") : nullptr;
  }();
  return interface;
}

}  // namespace

std::string current_theme() {
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  }
  const util::GCharPtr owned(name);
  GSettings* interface = desktop_interface();
  const util::GCharPtr scheme(interface ? g_settings_get_string(interface, "color-scheme") : nullptr);
  return std::string(families::theme_of({.prefer_dark = prefer_dark != FALSE,
                                        .theme_name = name ? name : "",
                                        .color_scheme = scheme ? scheme.get() : ""}));
}

// The event follows every input of the rule: the toolkit's two settings and the
// desktop's colour scheme.
HostEvents::HostEvents(families::EventHub& hub) : hub_(hub), theme_(current_theme()) {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    auto changed = [this](GParamSpec*) { on_theme_setting(); };
    theme_handlers_[0] = util::connect<void(GObject*, GParamSpec*)>(settings, "notify::gtk-theme-name", changed);
    theme_handlers_[1] =
        util::connect<void(GObject*, GParamSpec*)>(settings, "notify::gtk-application-prefer-dark-theme", changed);
  }
  if (GSettings* interface = desktop_interface()) {
    scheme_handler_ = util::connect<void(GSettings*, const gchar*)>(interface, "changed::color-scheme",
                                                                    [this](const gchar*) { on_theme_setting(); });
  }
}

HostEvents::~HostEvents() {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    for (gulong handler : theme_handlers_)
      if (handler) g_signal_handler_disconnect(settings, handler);
  }
  if (scheme_handler_) g_signal_handler_disconnect(desktop_interface(), scheme_handler_);
}

void HostEvents::on_theme_setting() {
  std::string theme = current_theme();
  if (theme == theme_) return;
  theme_ = std::move(theme);
  for (const auto& [label, state] : windows_)
    if (state->window) state->emit(host_event::window_theme_changed, theme_);
}

void HostEvents::attach(Window& window, WebView& webview) {
  auto state = std::make_shared<WindowState>(hub_, window.label(), window.native());
  state->view = webview.native();
  state->owner = webview.id();
  windows_.insert_or_assign(window.label(), state);
  connect_window(state);
  if (webview.native()) connect_drag(state, webview.native());

  hub_.emit(host_event::window_created, json{{"label", window.label()}}, Addressee::all());
  hub_.emit(host_event::webview_created, json{{"label", webview.label()}}, Addressee::all());
}

// The page state forgets the old page's listener records with its document (so they
// stay bounded across reloads and a gone page never holds the window).
void HostEvents::document_gone(const bridge::GoneDocument& gone) {
  for (const auto& [label, state] : windows_) {
    if (state->owner != gone.owner) continue;
    state->forget_page_answers();
    state->drag.reset();
  }
}

void HostEvents::after_unlisten(std::string_view event) {
  if (event != close_requested_event) return;
  for (const auto& [label, state] : windows_) {
    if (!state->close_pending || hub_.window_listener_exists(close_requested_event, label, is_live)) continue;
    // Close after this call has been answered, not inside the page's own request.
    auto* weak = new std::weak_ptr<WindowState>(state);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          if (auto s = static_cast<std::weak_ptr<WindowState>*>(data)->lock())
            if (s->close_pending) s->close_now();
          return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<WindowState>*>(data); });
  }
}

}  // namespace talvero::runtime
