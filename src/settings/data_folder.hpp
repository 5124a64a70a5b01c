#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace talvero::settings {

// The web view's data folder: <local data folder>/<identifier>, where the local
// data folder is XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
// Nothing when neither is available. Null pointers stand for unset variables.
std::optional<std::string> data_folder(const char* xdg_data_home, const char* home,
                                       std::string_view identifier);

// <base>/<identifier> for an XDG base folder: `xdg_value` when it is an absolute path, else
// $HOME/`home_relative` (".local/share", ".cache"). Nothing when neither is available.
std::optional<std::string> xdg_folder(const char* xdg_value, const char* home, std::string_view home_relative,
                                      std::string_view identifier);

}  // namespace talvero::settings
