#pragma once
// The offer to restart after an upgrade: when the program's file is replaced while it
// runs (a package upgrade), one desktop notification says so, and its Restart action
// quits as Quit does and then starts the new version in this process.
#include "runtime/application.hpp"

namespace talvero::app {

// Once, during setup, after the first page is requested: the watch of the program's
// file starts when the main loop is first idle, so that it costs the start nothing. It
// lives as long as the main window.
void install_update_offer(runtime::Application& app);

}  // namespace talvero::app
