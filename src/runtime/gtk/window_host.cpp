/*
 * Answers questions about windows, monitors, the pointer and web views, and carries out actions on
 * windows, by asking GTK and GDK afresh on each call. Windows are looked up by label, and one that
 * is unknown or has no native window is reported as absent or left out of lists. GTK counts in
 * logical units, so positions and sizes pass through a whole-number scale factor on their way out.
 * The last function is separate: it gathers the environment values and folders from which paths
 * are resolved.
 */
#include "runtime/gtk/window_host.hpp"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>

#include "util/gobject.hpp"
#include "runtime/gtk/desktop_theme.hpp"

namespace talvero::runtime {

namespace {

using families::Position;
using families::Rect;
using families::Size;

// Each value is widened to 64 bits before it is multiplied, so the product cannot overflow an int.
// At scale 2, an 800 x 600 rectangle at (100, 50) becomes 1600 x 1200 at (200, 100).
Rect physical(const GdkRectangle& r, int scale) {
  return Rect{Position{std::int64_t{r.x} * scale, std::int64_t{r.y} * scale},
              Size{std::int64_t{r.width} * scale, std::int64_t{r.height} * scale}};
}

// Null covers two cases: no window has the label, or the window has no native GtkWindow. Callers
// need not tell them apart.
GtkWindow* live_window(WindowLookup& windows, std::string_view label) {
  Window* window = windows.window(label);
  return window ? window->native() : nullptr;
}

}  // namespace

std::vector<std::string> GtkWindowHost::window_labels() const {
  std::vector<std::string> labels;
  // Leaves out labels whose native window is missing, for which window_state would return nothing.
  for (const std::string& label : windows_.window_labels())
    if (live_window(windows_, label)) labels.push_back(label);
  return labels;
}

std::optional<families::WindowState> GtkWindowHost::window_state(std::string_view label) const {
  GtkWindow* window = live_window(windows_, label);
  if (!window) return std::nullopt;
  GtkWidget* widget = GTK_WIDGET(window);
  const int scale = gtk_widget_get_scale_factor(widget);
  families::WindowState state;
  state.scale_factor = scale;
  // A GdkWindow exists only once the widget is realized. Before that there is no screen position
  // or frame to ask for, and the state flags below keep their defaults.
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
    GdkRectangle inner{};
    gdk_window_get_origin(gdk, &inner.x, &inner.y);
    // The client area: where GTK draws the decorations itself (Wayland), the native
    // window also holds its title bar and shadow.
    gtk_window_get_size(window, &inner.width, &inner.height);
    GdkRectangle outer{};
    // Includes the window manager's frame, so the outer rectangle can be larger than the inner
    // one.
    gdk_window_get_frame_extents(gdk, &outer);
    state.inner = physical(inner, scale);
    state.outer = physical(outer, scale);
    const GdkWindowState flags = gdk_window_get_state(gdk);
    state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
    state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
    state.always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
  } else {  // never realized: what GTK will ask for
    GdkRectangle r{};
    gtk_window_get_position(window, &r.x, &r.y);
    gtk_window_get_size(window, &r.width, &r.height);
    // No frame is known yet, so both rectangles are the same.
    state.inner = state.outer = physical(r, scale);
  }
  state.focused = gtk_window_is_active(window);
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  // GTK has no separate setting for this, so it follows from `resizable`, in line with
  // toggle_maximize, which does nothing on a window of fixed size.
  state.maximizable = state.resizable;
  // Derived as well: a window with another type hint, such as a dialog, is reported as not
  // minimizable.
  state.minimizable = gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL;
  state.closable = gtk_window_get_deletable(window);
  state.visible = gtk_widget_get_visible(widget);
  state.enabled = gtk_widget_get_sensitive(widget);
  const char* title = gtk_window_get_title(window);
  // GTK returns null for a window whose title was never set.
  state.title = title ? title : "";
  state.dark_theme = current_theme() == "dark";
  return state;
}

// True means that the window was found, not that anything changed: toggle_maximize on a window of
// fixed size also returns true. The requests go to the window manager, so the new state may show
// up in window_state only later.
bool GtkWindowHost::window_action(std::string_view label, families::WindowAction action) {
  GtkWindow* window = live_window(windows_, label);
  if (!window) return false;
  switch (action) {
    case families::WindowAction::close:
      gtk_window_close(window);  // the same delete request as the window manager's close button
      break;
    case families::WindowAction::maximize:
      gtk_window_maximize(window);
      break;
    case families::WindowAction::minimize:
      gtk_window_iconify(window);
      break;
    case families::WindowAction::toggle_maximize:
      if (!gtk_window_get_resizable(window)) break;
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      break;
  }
  return true;
}

bool GtkWindowHost::set_title(std::string_view label, std::string_view title) {
  GtkWindow* window = live_window(windows_, label);
  if (!window) return false;
  // A string_view need not end in a null byte, so it is copied into a string, which lives until
  // the call returns; GTK keeps its own copy.
  gtk_window_set_title(window, std::string(title).c_str());
  return true;
}

std::vector<families::MonitorInfo> GtkWindowHost::monitors() const {
  std::vector<families::MonitorInfo> monitors;
  GdkDisplay* display = gdk_display_get_default();
  // Without a display the list is empty.
  if (!display) return monitors;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  // Without a designated primary monitor, the first one is.
  if (!primary && count > 0) primary = gdk_display_get_monitor(display, 0);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    // Each monitor is scaled by its own factor: one at logical x 1920 and 1280 wide, with scale 2,
    // is reported at 3840 and 2560 wide. The model may be null, which leaves the name absent.
    monitors.push_back(families::MonitorInfo{
        .name = model ? std::optional<std::string>(model) : std::nullopt,
        .bounds = physical(geometry, scale),
        .work_area = physical(work, scale),
        .scale_factor = static_cast<double>(scale),
        .primary = monitor == primary,
    });
  }
  return monitors;
}

families::Position GtkWindowHost::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // A missing display, seat or pointer ends here with a default position.
  if (!pointer) return {};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The lookup takes logical coordinates, so scaling comes after it. At (700, 300) on a monitor of
  // scale 2 the result is (1400, 600); where no monitor is found the factor is 1.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return {std::int64_t{x} * scale, std::int64_t{y} * scale};
}

std::vector<families::WebviewInfo> GtkWindowHost::webviews() const {
  std::vector<families::WebviewInfo> views;
  for (const std::string& window_label : windows_.window_labels()) {
    Window* window = windows_.window(window_label);
    // Windows and views can lack their native widget, and each is skipped then, since the calls
    // below need both.
    if (!window || !window->native()) continue;
    for (const std::string& label : window->webview_labels()) {
      WebView* view = window->webview(label);
      if (!view || !view->native()) continue;
      GtkWidget* widget = GTK_WIDGET(view->native());
      const int scale = gtk_widget_get_scale_factor(widget);
      GdkRectangle bounds{};
      // Gives the view's corner relative to its window, not to the screen. If GTK cannot
      // translate, as for a widget that is not realized, the offset stays at (0, 0).
      gtk_widget_translate_coordinates(widget, GTK_WIDGET(window->native()), 0, 0, &bounds.x, &bounds.y);
      bounds.width = gtk_widget_get_allocated_width(widget);
      bounds.height = gtk_widget_get_allocated_height(widget);
      views.push_back({label, window_label, physical(bounds, scale)});
    }
  }
  return views;
}

families::PathEnvironment current_path_environment(const std::string& identifier) {
  // Copies the value, because getenv's pointer may not survive a later change of the environment.
  // A variable that is set but empty gives an empty string, not an absent value.
  const auto env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  families::PathEnvironment e;
  // GLib's answer is used only when HOME is unset; an empty HOME is kept as it is.
  e.home = env("HOME").value_or(g_get_home_dir());
  e.xdg_config_home = env("XDG_CONFIG_HOME");
  e.xdg_data_home = env("XDG_DATA_HOME");
  e.xdg_cache_home = env("XDG_CACHE_HOME");
  e.xdg_runtime_dir = env("XDG_RUNTIME_DIR");
  e.xdg_bin_home = env("XDG_BIN_HOME");
  e.tmpdir = env("TMPDIR");
  e.identifier = identifier;
  // The desktop's user folders as GLib reads them from user-dirs.dirs (once per process).
  const std::pair<GUserDirectory, const char*> user_dirs[] = {
      {G_USER_DIRECTORY_DESKTOP, "DESKTOP"},     {G_USER_DIRECTORY_DOCUMENTS, "DOCUMENTS"},
      {G_USER_DIRECTORY_DOWNLOAD, "DOWNLOAD"},   {G_USER_DIRECTORY_MUSIC, "MUSIC"},
      {G_USER_DIRECTORY_PICTURES, "PICTURES"},   {G_USER_DIRECTORY_PUBLIC_SHARE, "PUBLICSHARE"},
      {G_USER_DIRECTORY_TEMPLATES, "TEMPLATES"}, {G_USER_DIRECTORY_VIDEOS, "VIDEOS"},
  };
  for (const auto& [directory, key] : user_dirs) {
    // GLib returns null for a folder it does not know; its key is then left out of the map.
    if (const char* path = g_get_user_special_dir(directory)) e.user_dirs.emplace(key, path);
  }
  // The link leads to the running program's file, so /usr/bin/app gives /usr/bin. If it cannot be
  // read, `executable_dir` keeps its default.
  util::GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (exe) {
    util::GCharPtr folder(g_path_get_dirname(exe.get()));
    e.executable_dir = folder.get();
  }
  return e;
}

}  // namespace talvero::runtime
