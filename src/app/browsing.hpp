#pragma once
// What a browser user's hands expect of the main window: back, forward, reload, stop,
// find, print and quit by their keys and mouse buttons, and links the engine does not
// show (mailto:, tel:, ...) opened by the desktop as the page API's shell.open does.
#include "runtime/application.hpp"

namespace talvero::app {

// Once, during setup, after the tray exists: Ctrl+Q quits as the tray's "Quit Talvero".
void install_browsing(runtime::Application& app);

}  // namespace talvero::app
