#pragma once
// The program's own page command.
#include "bridge/command.hpp"

namespace talvero::app {

// Handles `open_downloads_folder`: starts xdg-open on the Downloads folder without
// waiting (not again while the same folder's last start is less than
// families::opener_window old) and resolves with null. Any other name is not handled
// (false).
bool handle_command(bridge::CommandCall& call, bridge::ReplySink& sink);

}  // namespace talvero::app
