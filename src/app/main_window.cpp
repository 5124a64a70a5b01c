/*
 * Carries out the program's actions on its main window and connects that window's downloads to the
 * user. The window actions look the window up afresh and do nothing when it is not found, except
 * quitting, which then happens at once. For downloads, a script with the translated notice is
 * evaluated in the page, and later results are sent as desktop notifications through one notifier
 * shared by the callbacks.
 */
#include "app/main_window.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/downloads_folder.hpp"
#include "bridge/page_scripts.hpp"
#include "runtime/web/downloads.hpp"
#include "runtime/web/page_close.hpp"
#include "runtime/gtk/process.hpp"
#include "families/notification/notification_server.hpp"
#include "util/i18n.hpp"

namespace talvero::app {

std::optional<MainWindow> find_main_window(runtime::Application& app) {
  runtime::WebView* view = app.windows().webview("main");
  if (!view) return std::nullopt;
  runtime::Window& window = view->window();
  auto labels = window.webview_labels();
  // One web view with a label other than the window's is enough to make the lookup fail. The
  // result holds references, so it is meant for use at once, not for keeping.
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

void quit_asking_page(runtime::Application& app) {
  auto main = find_main_window(app);
  if (!main || !main->webview.native()) return app.quit(0);
  // The callback runs only if the page lets go, possibly after this function has returned, so it
  // captures the application and none of the locals.
  runtime::ask_page_to_leave(main->webview.native(), [&app] { app.quit(0); });
}

namespace {
constexpr std::string_view notice_icon = "\U0001F4E5 ";
// Must match the text in the script exactly, since download_notice_script searches for it. It must
// also view a whole literal, because its data() is passed on as a C string.
constexpr std::string_view notice_text = N_("Download started - check your Downloads folder");
}  // namespace

// Each character is escaped once, in a single pass, so the "&" of an added entity is not escaped
// again: it's <b> becomes it\'s &lt;b&gt;.
std::string download_notice_script(std::string_view text) {
  std::string literal;
  for (char c : text) {
    switch (c) {
      case '&':
        literal += "&amp;";
        break;
      case '<':
        literal += "&lt;";
        break;
      case '>':
        literal += "&gt;";
        break;
      case '\\':
        literal += "\\\\";
        break;
      case '\'':
        literal += "\\'";
        break;
      case '\n':
        literal += "\\n";
        break;
      case '\r':
        literal += "\\r";
        break;
      default:
        literal += c;
    }
  }
  // U+2028 and U+2029 end a line inside a string literal of older engines.
  for (std::string_view separator : {"\u2028", "\u2029"}) {
    // Each separator is three bytes in UTF-8, so the loop over single characters cannot catch it.
    // The search goes on from the replaced place and ends because the replacement holds no
    // separator.
    for (auto at = literal.find(separator); at != std::string::npos; at = literal.find(separator, at))
      literal.replace(at, separator.size(), separator == "\u2028" ? "\\u2028" : "\\u2029");
  }
  const std::string english = "'" + std::string(notice_icon) + std::string(notice_text) + "'";
  std::string script(bridge::download_notice);
  // When the quoted English text is not found, the script is returned unchanged and the notice
  // keeps its own wording.
  if (const auto at = script.find(english); at != std::string::npos)
    script.replace(at, english.size(), "'" + std::string(notice_icon) + literal + "'");
  return script;
}

void install_download_notice(runtime::Application& app) {
  if (auto main = find_main_window(app)) main->webview.evaluate_script(download_notice_script(_(notice_text.data())));
}

void install_download_reports(runtime::Application& app) {
  auto main = find_main_window(app);
  if (!main) return;
  // Shared, because both callbacks below use it after this function has returned.
  auto notifier =
      std::make_shared<families::ActionNotifier>(families::session_bus_address_from_environment());
  // The program's own notifications carry the name the desktop shows ("Talvero"); a
  // page's notifications keep the executable's name.
  auto arguments = [name = app.settings().displayName,
                    icon = app.settings().identifier](const runtime::DownloadNotice& notice) {
    families::NotifyArguments a;
    a.app_name = name;
    a.app_icon = icon;
    a.summary = notice.summary;
    a.body = notice.body;
    a.hints.emplace("desktop-entry", icon);
    return a;
  };
  runtime::handle_downloads(
      main->webview,
      {
          .fallback_folder = home_downloads_folder(std::getenv("HOME")),
          .finished =
              [notifier, arguments](const runtime::DownloadNotice& notice, const std::string& folder) {
                auto a = arguments(notice);
                // The list holds pairs of a key and a label. Notification servers commonly invoke
                // the key "default" when the notification itself is clicked.
                a.actions = {"default", _("Open folder")};
                // The folder that holds the file, opened as `open_downloads_folder` opens it.
                notifier->notify(std::move(a), [folder](const std::string& action) {
                  // The folder was captured by value, as the click may come long after the
                  // download's callback has ended.
                  if (action == "default") open_folder(folder);
                });
              },
          .failed = [notifier, arguments](
                        const runtime::DownloadNotice& notice) { notifier->notify(arguments(notice), {}); },
      });
}

}  // namespace talvero::app
