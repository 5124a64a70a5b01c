#include "app/browsing.hpp"

#include <memory>
#include <string>

#include "app/main_window.hpp"
#include "app/tray_menu.hpp"
#include "families/shell/shell.hpp"
#include "runtime/gtk/process.hpp"
#include "runtime/web/browsing.hpp"
#include "runtime/web/page_keys.hpp"

namespace talvero::app {

namespace {

// The rule of the service `shell`, as its entry of serviceSettings asks for it.
std::shared_ptr<const families::OpenRule> shell_open_rule(const settings::AppSettings& settings) {
  const auto entry = settings.serviceSettings.find("shell");
  auto rule = families::OpenRule::from_settings(entry != settings.serviceSettings.end() ? entry->second
                                                                                        : nlohmann::json());
  // The service itself failed start-up on a rule that does not compile.
  return std::make_shared<const families::OpenRule>(rule ? std::move(rule).value()
                                                         : families::OpenRule::none());
}

}  // namespace

void install_browsing(runtime::Application& app) {
  auto main = find_main_window(app);
  if (!main) return;
  auto rule = shell_open_rule(app.settings());
  util::WorkerPool& workers = app.workers();
  runtime::install_page_keys(
      main->window, main->webview,
      {
          .quit = [&app] { on_tray_menu_event(app, "quit"); },
          // The same check and openers as shell.open; starting one blocks, so on a worker.
          .open_on_desktop =
              [rule, &workers](const std::string& uri) {
                auto open = [rule, uri] {
                  auto opened = families::open_target(*rule, {uri, std::nullopt}, runtime::start_detached,
                                                      families::running_under_wsl);
                  if (!opened) g_printerr("%s\n", runtime::link_not_opened_text(uri, opened.error()).c_str());
                };
                if (!workers.post(open)) open();
              },
      });
}

}  // namespace talvero::app
