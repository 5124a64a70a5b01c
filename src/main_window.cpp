/*
 * Finds the window that holds the web view "main" and shows it, hides it or runs the download
 * notice in its page. The lookup is made anew on each call, and where it finds nothing the call
 * does nothing.
 */
#include "main_window.hpp"

#include <algorithm>

namespace talvero {

namespace page {
extern const std::string_view download_notice;  // src/bridge/page/download_notice.js
}

std::optional<MainWindow> find_main_window(runtime::Application& app) {
  runtime::WebView* view = app.webview("main");
  if (!view) return std::nullopt;
  runtime::Window& window = view->window();
  auto labels = window.webview_labels();
  // One web view whose label differs from the window's own rules the window out, even though
  // "main" was found in it.
  bool plain = std::all_of(labels.begin(), labels.end(), [&](const auto& l) { return l == window.label(); });
  if (!plain) return std::nullopt;
  return MainWindow{window, *view};
}

void show_main_window(runtime::Application& app) {
  auto main = find_main_window(app);
  if (!main) return;
  // Failures are dropped: each step is tried regardless of the one before.
  main->window.show();
  main->window.unminimize();
  main->window.set_focus();
}

void hide_main_window(runtime::Application& app) {
  if (auto main = find_main_window(app)) main->window.hide();
}

void install_download_notice(runtime::Application& app) {
  if (auto main = find_main_window(app)) main->webview.evaluate_script(page::download_notice);
}

}  // namespace talvero
