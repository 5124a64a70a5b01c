/*
 * Builds per-identifier folder paths purely from the strings it is given, without touching the
 * disk; data_folder is xdg_folder with ".local/share" as the part under home.
 */
#include "settings/data_folder.hpp"

namespace talvero::settings {

std::optional<std::string> data_folder(const char* xdg_data_home, const char* home,
                                       std::string_view identifier) {
  return xdg_folder(xdg_data_home, home, ".local/share", identifier);
}

std::optional<std::string> xdg_folder(const char* xdg_value, const char* home, std::string_view home_relative,
                                      std::string_view identifier) {
  std::string base;
  if (xdg_value && xdg_value[0] == '/') {
    base = xdg_value;
  } else if (home && home[0] != '\0') {
    base = std::string(home) + "/" + std::string(home_relative);
  } else {
    return std::nullopt;
  }
  // Both branches leave a non-empty base, so back() is valid here; "/data" and "/data/" give the
  // same result.
  if (base.back() != '/') base += '/';
  return base + std::string(identifier);
}

}  // namespace talvero::settings
