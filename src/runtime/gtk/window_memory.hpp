#pragma once
// A window that remembers its size, position and maximised state between runs, in a
// small key file (families/window/saved_geometry.hpp decides what is kept and what
// still fits the monitors).
#include <gtk/gtk.h>

#include <string>

namespace talvero::runtime {

// The key file of the program's window geometry: <user config folder>/<identifier>/window-state.ini.
std::string window_state_file(const std::string& identifier);

// Before `window` is first shown: gives it the geometry saved in `file` under `label`
// when that still fits this run's monitors (else it keeps the one it has; the file is
// read only when it is a small regular file, and never blocks), and from
// then on follows it, so that it is saved there, atomically, when the window goes.
// Where the display server places windows itself (Wayland), only the size and the
// maximised state are restored and saved.
void remember_window_geometry(GtkWindow* window, const std::string& label, const std::string& file, int min_width,
                              int min_height);

}  // namespace talvero::runtime
