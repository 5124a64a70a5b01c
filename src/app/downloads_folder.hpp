#pragma once
#include <string>

namespace talvero::app {

// The home folder's "Downloads": $HOME followed by "/Downloads", as plain text. "/home"
// stands in for a HOME that is unset or not valid UTF-8.
std::string home_downloads_folder(const char* home);

// The one folder where downloads land and that `open_downloads_folder` and the download
// notifications open: the desktop's download folder when it names an absolute one
// (`desktop_download_dir`, XDG_DOWNLOAD_DIR of the user's folders; null when none),
// else the home folder's "Downloads".
std::string downloads_folder(const char* desktop_download_dir, const char* home);

// The downloads folder of this user: the desktop's, else $HOME/Downloads.
std::string user_downloads_folder();

// Creates `folder` when it is missing (so that the file manager finds it), then starts
// the opener on it without waiting, through the program's opener gate (which holds it
// back after another start less than a moment ago): whether it started.
bool open_folder(const std::string& folder);

}  // namespace talvero::app
