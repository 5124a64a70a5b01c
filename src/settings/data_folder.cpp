#include "settings/data_folder.hpp"

namespace talvero::settings {

std::optional<std::string> data_folder(const char* xdg_data_home, const char* home,
                                       std::string_view identifier) {
  std::string base;
  if (xdg_data_home && xdg_data_home[0] == '/') {
    base = xdg_data_home;
  } else if (home && home[0] != '\0') {
    base = std::string(home) + "/.local/share";
  } else {
    return std::nullopt;
  }
  if (base.back() != '/') base += '/';
  return base + std::string(identifier);
}

}  // namespace talvero::settings
