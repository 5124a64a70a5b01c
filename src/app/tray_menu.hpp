#pragma once
// The program's tray icon: its three-item menu and what the items do. The indicator
// that shows the icon opens the menu on any click and reports no clicks of its own.
#include <string>

#include "runtime/application.hpp"
#include "util/result.hpp"

namespace talvero::app {

// Creates the items quit, show and hide, the menu "Show Window", "Hide to Tray",
// "Quit Talvero", and the tray icon with the default window icon's picture, drawn at
// 64 px for panels at scale 2. The first error ends it and is returned.
util::Result<void> build_tray(runtime::Application& app);

// "quit" ends the program with status 0, "show" and "hide" bring back or put away the
// main window; any other id does nothing.
void on_tray_menu_event(runtime::Application& app, const std::string& item_id);

}  // namespace talvero::app
