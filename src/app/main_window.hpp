#pragma once
// The program's actions on its one window, labelled "main", and the download notice.
#include "runtime/application.hpp"

namespace talvero::app {

// The window "main" with its web view, when the window holds only web views of its label.
struct MainWindow {
  runtime::Window& window;
  runtime::WebView& webview;
};

std::optional<MainWindow> find_main_window(runtime::Application& app);

// Shows, unminimizes and focuses the main window; each step runs whatever the one before did.
void show_main_window(runtime::Application& app);
void hide_main_window(runtime::Application& app);
// Quits with status 0 once the main window's page lets go (its beforeunload may ask
// the user, who may choose to stay); at once when there is no main window.
void quit_asking_page(runtime::Application& app);

// Hands the download-notice script to the main web view, once, during setup, with the
// notice's text from the catalogue.
void install_download_notice(runtime::Application& app);

// The download-notice script showing `text` after its icon: the script as written, with
// the text (a translation) in place of its English one, escaped for the script's string
// literal and for the HTML the notice is made of. The English text gives the script as
// written, byte for byte.
std::string download_notice_script(std::string_view text);

// Saves the main web view's downloads under free names in the download folder and
// tells the user by a desktop notification when each has finished (its default action
// opens the folder) or failed (with the reason).
void install_download_reports(runtime::Application& app);

}  // namespace talvero::app
