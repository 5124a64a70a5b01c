/*
 * Decides which folder downloads belong to and opens it on the desktop. The user's folder is
 * worked out from the desktop's setting and HOME on each call, so nothing is cached.
 */
#include "app/downloads_folder.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>

#include "families/shell/opener_throttle.hpp"
#include "runtime/gtk/process.hpp"
#include "runtime/web/download_name.hpp"

namespace talvero::app {

std::string home_downloads_folder(const char* home) {
  // "/home/ann" gives "/home/ann/Downloads"; an empty HOME counts as valid text and gives
  // "/Downloads".
  std::string base = home && g_utf8_validate(home, -1, nullptr) ? home : "/home";
  return base + "/Downloads";
}

std::string downloads_folder(const char* desktop_download_dir, const char* home) {
  std::optional<std::string> desktop;
  if (desktop_download_dir) desktop = desktop_download_dir;
  return runtime::download_folder(desktop, home_downloads_folder(home));
}

std::string user_downloads_folder() {
  return downloads_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), std::getenv("HOME"));
}

bool open_folder(const std::string& folder) {
  // Runs before the gate, so the folder is created even when the opener is held back.
  g_mkdir_with_parents(folder.c_str(), 0755);
  // Through the program's one opener gate, as every opener a page can cause.
  return families::opener_gate().run(folder, families::OpenerClock::now(), false, [&] {
    return runtime::start_program({"xdg-open", folder});
  }) == families::GateVerdict::started;
}

}  // namespace talvero::app
