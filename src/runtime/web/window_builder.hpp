#pragma once
// Builds the program's windows: the web view, its settings and the page bridge's scripts.
// GUI thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "runtime/web/web_window.hpp"
#include "settings/app_settings.hpp"

namespace talvero::runtime {

class BridgeHost;

// Creates the window and its web view from the settings, in the given web context,
// with the page bridge's scripts and message handler. Not shown yet.
// `hardware_acceleration` false keeps the engine's compositing off the GPU.
std::unique_ptr<Window> create_web_window(GtkApplication* app, const settings::WindowSettings& settings,
                                          WebKitWebContext* context, BridgeHost& bridge,
                                          bool hardware_acceleration = true);

}  // namespace talvero::runtime
