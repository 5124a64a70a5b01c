#pragma once
// What a desktop expects of the program's windows beyond the page: a window class that
// matches the menu entry, the program's icon and spell checking.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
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

// Where the main web view meets the desktop's handlers.
struct LinkHandoff {
  std::string platform_origin;  // the platform's "scheme://host[:port]"
  // An address for the desktop's handler: a navigation of any frame that the engine does
  // not show (mailto:, tel:, ...), or a new window for an address not of the platform.
  // `asked`: a click or key of the user asked for it, as far as the engine knows. The
  // page stays as it is.
  std::function<void(const std::string& uri, bool asked)> open_on_desktop;
  // A click or key press of the user in the page, or the user closing the page's context
  // menu (after picking an item or not).
  std::function<void()> user_input;
};

// For the life of the view; install before any other "decide-policy" handler of the view,
// so that addresses for the desktop never reach one. A new window asked for a page of the
// platform (a link with target "_blank", window.open, "Open Link in New Window") is
// shown in this view, with its session; the engine makes no second view.
void install_link_handoff(WebKitWebView* view, LinkHandoff handoff);

}  // namespace talvero::runtime
