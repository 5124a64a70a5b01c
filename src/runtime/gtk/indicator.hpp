#pragma once
// The application-indicator library, loaded at run time: the program does not link
// against it. The tray backend on Linux uses it to publish the icon and its menu on the
// session bus (StatusNotifierItem with an exported dbusmenu), where the desktop's panel
// shows them.
#include <gtk/gtk.h>

#include <array>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace talvero::runtime {

// The indicator object is a GObject; we only ever hold it as one.
using IndicatorObject = GObject;

// The entry points we call, resolved from the loaded library.
struct IndicatorLibrary {
  enum Category { application_status = 0 };
  enum Status { passive = 0, active = 1 };

  IndicatorObject* (*new_with_path)(const char* id, const char* icon_name, int category,
                                    const char* icon_theme_path) = nullptr;
  void (*set_status)(IndicatorObject*, int status) = nullptr;
  void (*set_menu)(IndicatorObject*, GtkMenu* menu) = nullptr;
  void (*set_icon_theme_path)(IndicatorObject*, const char* path) = nullptr;
  void (*set_icon_full)(IndicatorObject*, const char* icon_name, const char* description) = nullptr;
  void (*set_label)(IndicatorObject*, const char* label, const char* guide) = nullptr;
  void (*set_title)(IndicatorObject*, const char* title) = nullptr;
  std::string file_name;  // the name that loaded
};

// The names tried, in this order.
inline const std::array<const char*, 4> indicator_library_names{
    "libayatana-appindicator3.so.1",
    "libappindicator3.so.1",
    "libayatana-appindicator3.so",
    "libappindicator3.so",
};

// Loads the first of `names` that opens and has every entry point. When none does, the
// error is "Failed to load ayatana-appindicator3 or appindicator3 dynamic library"
// followed by the loader's error for each name, one a line. A loaded library is never
// unloaded.
util::Result<IndicatorLibrary> load_indicator_library(const std::vector<std::string>& names);

// As above, but a failure is a fatal stop with that message.
IndicatorLibrary load_indicator_library_or_stop(const std::vector<std::string>& names);

// The library for this process, loaded from `indicator_library_names` on first use
// (GUI thread); a fatal stop when none loads.
const IndicatorLibrary& indicator_library();

}  // namespace talvero::runtime
