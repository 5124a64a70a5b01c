#pragma once
#include <string>

namespace talvero {

// The folder that `open_downloads_folder` opens: $HOME followed by "/Downloads", as
// plain text. "/home" stands in for a HOME that is unset or not valid UTF-8.
std::string downloads_folder(const char* home);

}  // namespace talvero
