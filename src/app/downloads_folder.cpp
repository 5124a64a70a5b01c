#include "app/downloads_folder.hpp"

#include <glib.h>

namespace talvero {

std::string downloads_folder(const char* home) {
  std::string base = home && g_utf8_validate(home, -1, nullptr) ? home : "/home";
  return base + "/Downloads";
}

}  // namespace talvero
