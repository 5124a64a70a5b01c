#pragma once
// What a desktop expects of the program's windows beyond the page: a window class that
// matches the menu entry, the program's icon and spell checking.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/app_settings.hpp"

namespace talvero::runtime {

// The class part of every window's WM_CLASS, and the StartupWMClass of the menu entry.
inline constexpr const char* window_class = "talvero-desktop";

// Before the first window: sets the window class and makes a copy of `icon` (with the
// larger sizes of the same picture) the icon of every window of the program; null: none.
void apply_desktop_identity(GdkPixbuf* icon);

// The user's locale names in order of preference (LANGUAGE, then LC_ALL, LC_MESSAGES,
// LANG), with their shorter variants.
std::vector<std::string> user_locales();

// Per web window: spell checking in the user's languages, and the engine's recovery of
// failed loads and dead web processes (load_recovery.hpp).
void integrate_web_window(GtkWindow* window, WebKitWebView* view, const settings::WindowSettings& settings);

}  // namespace talvero::runtime
