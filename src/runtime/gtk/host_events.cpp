/*
 * Turns the GTK signals of each window into events on the hub. `attach` makes one shared state per
 * window, stores it by label, and connects handlers that read and update it, so the size, scale
 * and close state seen by one signal are there for the next. Destroying a window clears its
 * pointer but leaves its entry, so code that walks the map has to allow for a null window. Page
 * changes arrive from outside through `document_gone` and `after_unlisten`, theme changes through
 * the watch.
 */
#include "runtime/gtk/host_events.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "host_event_names.hpp"
#include "runtime/gtk/file_drop.hpp"
#include "runtime/web/close_request.hpp"
#include "runtime/web/web_window.hpp"
#include "util/gobject.hpp"

namespace talvero::runtime {

using families::Addressee;
namespace host_event = families::host_event;
using nlohmann::json;

// Held by the map and by each connected signal handler, so it stays valid for a handler even after
// its label is given to another window.
struct HostEvents::WindowState {
  WindowState(families::EventHub& hub, std::string label, GtkWindow* window)
      : hub(hub), label(std::move(label)), window(window) {}

  families::EventHub& hub;
  std::string label;
  GtkWindow* window;  // null once destroyed
  bridge::OwnerId owner = 0;  // the id of the window's own web view
  // Last values reported, in GTK's unscaled pixels. Both start empty, so the first configure-event
  // emits a resize and a move.
  std::optional<std::pair<int, int>> size, position;
  int scale = 1;
  std::shared_ptr<WindowCloseRequests> close;
  std::shared_ptr<FileDrop> drop;  // null without a web view

  void emit(std::string_view event, const json& payload) const {
    hub.emit(event, payload, Addressee::host_window(label));
  }
  // GTK's size times the scale: 800x600 at scale 2 gives 1600x1200. Once the window is destroyed
  // it gives 0x0.
  json physical_size() const {
    int w = 0, h = 0;
    if (window) gtk_window_get_size(window, &w, &h);
    return json{{"width", static_cast<unsigned>(w * scale)}, {"height", static_cast<unsigned>(h * scale)}};
  }
  // Scales first, then drops the fraction: 10.6 at scale 2 is 21.2, sent as 21. Signed, since a
  // window can lie left of or above the origin.
  json physical_position(double x, double y) const {
    return json{{"x", static_cast<long long>(x * scale)}, {"y", static_cast<long long>(y * scale)}};
  }
};

namespace {

using WindowState = HostEvents::WindowState;

void connect_window(const std::shared_ptr<WindowState>& state) {
  GtkWindow* window = state->window;
  state->scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));

  // GTK sends this signal for moves and resizes alike, so each value is compared with the last one
  // reported. FALSE lets GTK's own handling go on.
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
    // Stored before the payload is built, because `physical_size` multiplies by it.
    state->scale = scale;
    state->emit(host_event::window_scale_factor_changed,
                json{{"scaleFactor", static_cast<double>(scale)}, {"size", state->physical_size()}});
  });
  util::connect<gboolean(GtkWidget*, GdkEvent*)>(window, "delete-event", [state](GdkEvent*) -> gboolean {
    state->close->user_asked();
    // TRUE keeps GTK from destroying the window; whether it closes is left to the close request.
    return TRUE;
  });
  util::connect<void(GtkWidget*)>(window, "destroy", [state] {
    // Cleared before the event goes out, so a listener finds no window in the state and no drag or
    // pending drag-leave.
    state->window = nullptr;
    state->close->window_destroyed();
    if (state->drop) state->drop->reset();
    state->emit(host_event::window_destroyed, nullptr);
  });
}

}  // namespace

HostEvents::HostEvents(families::EventHub& hub)
    : hub_(hub), theme_([this](const std::string& theme) { theme_changed(theme); }) {}

void HostEvents::theme_changed(const std::string& theme) {
  for (const auto& [label, state] : windows_)
    if (state->window) state->emit(host_event::window_theme_changed, theme);
}

void HostEvents::attach(Window& window, WebView& webview) {
  auto state = std::make_shared<WindowState>(hub_, window.label(), window.native());
  // Must be set before `connect_window`: the delete and destroy handlers use it without a null
  // check.
  state->close = WindowCloseRequests::create(hub_, window.label(), window.native(), webview.native());
  state->owner = webview.id();
  windows_.insert_or_assign(window.label(), state);
  connect_window(state);
  if (webview.native()) {
    // The state owns the drop and the drop owns this callback, so a shared pointer here would keep
    // both alive forever.
    state->drop = FileDrop::connect(hub_, window.label(), GTK_WIDGET(webview.native()),
                                    [weak = std::weak_ptr<WindowState>(state)](double x, double y) {
                                      const auto s = weak.lock();
                                      return s ? s->physical_position(x, y) : json{{"x", 0}, {"y", 0}};
                                    });
  }

  // Announced last, when the state is stored and the signals are connected.
  hub_.emit(host_event::window_created, json{{"label", window.label()}}, Addressee::all());
  hub_.emit(host_event::webview_created, json{{"label", webview.label()}}, Addressee::all());
}

// The page state forgets the old page's listener records with its document (so they
// stay bounded across reloads and a gone page never holds the window).
void HostEvents::document_gone(const bridge::GoneDocument& gone) {
  for (const auto& [label, state] : windows_) {
    if (state->owner != gone.owner) continue;
    state->close->document_gone();
    if (state->drop) state->drop->reset();
  }
}

void HostEvents::after_unlisten(std::string_view event) {
  if (event != close_requested_event) return;
  // The call doesn't say which window's page removed the listener, so each window's close state is
  // told.
  for (const auto& [label, state] : windows_) state->close->listener_removed();
}

}  // namespace talvero::runtime
