/*
 * Restores a window's saved geometry, then follows its GTK events in one shared record and writes
 * that record to a key file when the window is destroyed. The record starts out filled from the
 * file, so a run in which the window stays maximised writes the old size back. State events switch
 * the maximised and full-screen flags, and configure events update size and position while both
 * are off. Positions take part on X11 displays alone.
 */
#include "runtime/gtk/window_memory.hpp"

#include <glib/gstdio.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <memory>
#include <optional>
#include <vector>

#include "families/window/saved_geometry.hpp"
#include "util/gobject.hpp"

namespace talvero::runtime {

namespace {

using families::SavedGeometry;

// GTK can read and set a window's place on X11. Elsewhere, and in builds without the X11 backend,
// false keeps positions from being restored or recorded.
bool can_place_windows(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

std::vector<families::Area> monitor_rects(GdkDisplay* display) {
  std::vector<families::Area> rects;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    rects.push_back({r.x, r.y, r.width, r.height});
  }
  return rects;
}

// What the window was last seen as, kept while it lives.
struct Memory {
  std::string label;
  std::string file;
  bool can_place = false;
  bool maximized = false;
  bool full_screen = false;
  std::optional<SavedGeometry> normal;  // the last size (and position) seen unmaximised

  void save() const {
    if (!normal) return;  // never shown: what the file holds stays
    // The size dates from before maximising, the flag from the end: an 800x600 window closed while
    // maximised to 1920x1080 is saved as 800x600 with the flag set, so unmaximising it in the next
    // run has a size to return to.
    SavedGeometry geometry = *normal;
    geometry.maximized = maximized;
    const util::GCharPtr folder(g_path_get_dirname(file.c_str()));
    // A folder that already exists counts as success. On failure nothing is written and no error
    // is reported.
    if (g_mkdir_with_parents(folder.get(), 0700) != 0) return;
    const std::string text = families::format_saved_geometry(label, geometry);
    // Written aside and renamed over the old file: a crash leaves one or the other whole.
    g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
  }
};

}  // namespace

std::string window_state_file(const std::string& identifier) {
  return std::string(g_get_user_config_dir()) + "/" + identifier + "/window-state.ini";
}

void remember_window_geometry(GtkWindow* window, const std::string& label, const std::string& file, int min_width,
                              int min_height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  auto memory = std::make_shared<Memory>();
  memory->label = label;
  memory->file = file;
  memory->can_place = can_place_windows(display);

  std::optional<SavedGeometry> saved;
  if (const auto text = families::read_window_file(file))
    saved = families::parse_saved_geometry(*text, label);
  if (auto restored = families::restorable_geometry(saved, min_width, min_height, monitor_rects(display),
                                                    memory->can_place)) {
    gtk_window_set_default_size(window, restored->width, restored->height);
    if (restored->position) {
      // Drops a placement policy set earlier, such as centring, so that the coordinates below
      // decide.
      gtk_window_set_position(window, GTK_WIN_POS_NONE);
      gtk_window_move(window, restored->position->x, restored->position->y);
    }
    if (restored->maximized) gtk_window_maximize(window);
    // What is saved again should the window never be seen unmaximised in this run.
    memory->maximized = restored->maximized;
    memory->normal = *restored;
  }

  util::connect<gboolean(GtkWidget*, GdkEvent*)>(window, "window-state-event", [memory](GdkEvent* event) -> gboolean {
    const GdkWindowState state = event->window_state.new_window_state;
    memory->maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    memory->full_screen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
  });
  util::connect<gboolean(GtkWidget*, GdkEvent*)>(window, "configure-event", [memory, window](GdkEvent*) -> gboolean {
    // The size of a maximised or full-screen window must not replace the normal one. Full screen
    // itself is not saved.
    if (memory->maximized || memory->full_screen) return FALSE;
    SavedGeometry seen;
    gtk_window_get_size(window, &seen.width, &seen.height);
    if (memory->can_place) {
      families::Point position;
      gtk_window_get_position(window, &position.x, &position.y);
      seen.position = position;
    }
    memory->normal = seen;
    return FALSE;
  });
  util::connect<void(GtkWidget*)>(window, "destroy", [memory] { memory->save(); });
}

}  // namespace talvero::runtime
