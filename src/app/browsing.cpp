#include "app/browsing.hpp"

#include <memory>
#include <string>

#include "app/main_window.hpp"
#include "app/tray_menu.hpp"
#include "families/shell/opener_throttle.hpp"
#include "families/shell/shell.hpp"
#include "runtime/gtk/process.hpp"
#include "runtime/web/browsing.hpp"
#include "runtime/web/desktop_integration.hpp"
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

// The platform's origin: the base of its own pages without the last "/".
std::string platform_origin(const settings::AppSettings& settings) {
  std::string base = settings.ownPagesBase;
  if (base.ends_with('/')) base.pop_back();
  return base;
}

// Why the gate held a start back, for the log; nothing when it started.
const char* held_back_reason(families::GateVerdict verdict) {
  switch (verdict) {
    case families::GateVerdict::started:
      return nullptr;
    case families::GateVerdict::start_failed:
      return runtime::no_program_reason;
    case families::GateVerdict::same_target:
      return runtime::same_target_reason;
    case families::GateVerdict::no_gesture:
    case families::GateVerdict::too_soon:
      return runtime::gesture_used_reason;
  }
  return nullptr;
}

}  // namespace

void install_browsing(runtime::Application& app) {
  auto main = find_main_window(app);
  if (!main) return;
  auto rule = shell_open_rule(app.settings());
  util::WorkerPool& workers = app.workers();
  // The refusals of the main view's pages: a page that asks again and again fills a few
  // lines, not the user's journal.
  auto log = std::make_shared<runtime::LineBound>();
  auto refuse = [log](const std::string& uri, const char* reason) {
    if (auto line = log->admit(runtime::link_not_opened_text(uri, _(reason)), runtime::LineBound::Clock::now()))
      g_printerr("%s\n", line->c_str());
  };
  // The same check and openers as shell.open, through the program's one opener gate,
  // which asks for a click or key of the user that opened nothing yet. Starting a
  // program blocks, so on a worker.
  auto open_on_desktop = [rule, refuse, &workers](const std::string& uri, bool asked) {
    if (!asked) {
      refuse(uri, runtime::not_asked_reason);
      return;
    }
    auto open = [rule, refuse, uri] {
      auto commands = families::opener_commands(*rule, {uri, std::nullopt}, families::running_under_wsl);
      if (!commands) {
        refuse(uri, families::refusal_reason(*rule, uri));
        return;
      }
      const auto verdict =
          families::opener_gate().run(commands.value().front().back(), families::OpenerClock::now(), true, [&] {
            return families::start_first(commands.value(), runtime::start_detached) == 0;
          });
      if (const char* reason = held_back_reason(verdict)) refuse(uri, reason);
    };
    if (!workers.post(open)) open();
  };
  runtime::install_link_handoff(main->webview.native(),
                                {
                                    .platform_origin = platform_origin(app.settings()),
                                    .open_on_desktop = open_on_desktop,
                                    .user_input =
                                        [] { families::opener_gate().note_user_input(families::OpenerClock::now()); },
                                });
  runtime::install_page_keys(main->window, main->webview,
                             {
                                 .quit = [&app] { on_tray_menu_event(app, "quit"); },
                             });
}

}  // namespace talvero::app
