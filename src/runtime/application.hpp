#pragma once
// The application object of our small layer over GTK 3 and WebKitGTK 4.1: built from
// the settings record, it owns the windows and web views for the life of the process.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/command.hpp"
#include "bridge/invoke_key.hpp"
#include "util/worker_pool.hpp"
#include "families/registry.hpp"
#include "families/event/event.hpp"
#include "runtime/web/bridge_host.hpp"
#include "util/gobject.hpp"
#include "runtime/web/host_events.hpp"
#include "runtime/web/rendering_policy.hpp"
#include "runtime/gtk/menu.hpp"
#include "runtime/gtk/tray.hpp"
#include "runtime/web/web_window.hpp"
#include "settings/access_grant.hpp"
#include "settings/app_settings.hpp"

namespace talvero::runtime {

class Application;

// Run once on the GUI thread after the windows exist; an error text stops start-up.
using SetupStep = std::function<std::optional<std::string>(Application&)>;

// What a desktop service gets when the application is built.
struct ServiceContext {
  const settings::AppSettings& app;
  const nlohmann::json& settings;  // the service's entry of serviceSettings; null when none
  // Queues blocking work (D-Bus, starting programs) on the worker pool; false when the
  // pool takes no more work.
  std::function<bool(std::function<void()>)> post_work;
};

// A desktop service: its command family (registered under the service's name before
// the built-in families, made by `make_family` when the application is built; an error
// from it fails the build) and the page script that every web view receives.
struct DesktopService {
  std::string name;
  std::string page_script;
  std::function<bridge::Result<bridge::CommandFamily>(const ServiceContext&)> make_family;  // may be empty
};

// Why building the application failed.
struct BuildError {
  enum class Kind { toolkit, other } kind;
  std::string text;
};

class ApplicationBuilder {
 public:
  // Prepares the page bridge: makes the process's invoke key. Stops the program when
  // the operating system's random source fails.
  ApplicationBuilder();

  ApplicationBuilder& register_service(DesktopService service);
  // The handler of page calls whose command name has no "plugin:" prefix.
  ApplicationBuilder& set_command_handler(bridge::CommandHandler handler);
  ApplicationBuilder& set_setup(SetupStep setup);

  // Starts GTK and makes the application, which keeps the settings and the grant.
  std::variant<std::unique_ptr<Application>, BuildError> build(
      std::shared_ptr<const settings::AppSettings> settings, std::shared_ptr<const settings::AccessGrant> grant);

 private:
  std::optional<bridge::InvokeKey> key_;
  std::vector<DesktopService> services_;
  bridge::CommandHandler command_handler_;
  SetupStep setup_;
};

class Application {
 public:
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the GUI main loop, then ends the process with the loop's exit code.
  [[noreturn]] void run();

  const settings::AppSettings& settings() const { return *settings_; }
  BridgeHost& bridge() { return *bridge_; }
  // The listener registry behind the `event` family; host events are emitted here.
  families::EventHub& events() { return page_state_.events; }
  PageMenus& page_menus() { return *page_menus_; }

  // The labels of the windows, in creation order.
  std::vector<std::string> window_labels() const;
  // Lookups by exact label; null when there is none.
  WebView* webview(std::string_view label);
  Window* window(std::string_view label);

  // Asks the main loop to end with `code`. False when the loop is not running, so
  // the request cannot be delivered.
  bool request_exit(int code);
  // Runs the exit clean-up and ends the process at once.
  [[noreturn]] void exit_now(int code);

  // Adds work to the exit clean-up (run once, in reverse order of adding).
  void on_exit_cleanup(std::function<void()> cleanup);

  // Tray icons stay until exit, when the clean-up removes them from the panel.
  bridge::Result<TrayIcon*> add_tray_icon(TrayIconSettings settings);
  TrayIcon* tray_icon(std::string_view id);

  // Runs `work` on the GUI thread: at once when called there while the main loop runs,
  // otherwise posted to the main loop, never run on the calling thread. Work posted
  // after the loop has ended never runs. Safe from any thread.
  static void run_on_gui_thread(std::function<void()> work);

 private:
  friend class ApplicationBuilder;
  Application(std::shared_ptr<const settings::AppSettings> settings,
              std::shared_ptr<const settings::AccessGrant> grant, bridge::InvokeKey key,
              std::vector<DesktopService> services, bridge::CommandHandler command_handler, SetupStep setup,
              RenderingDecision rendering, bool sandbox);

  void on_activate();
  void track_page_state(WebView& webview);
  WebKitWebContext* context_for(const std::optional<std::string>& data_folder);
  void sandbox_web_content(WebKitWebContext* context, const std::optional<std::string>& data_folder);
  void exit_cleanup();

  std::shared_ptr<const settings::AppSettings> settings_;
  std::shared_ptr<const settings::AccessGrant> grant_;
  SetupStep setup_;
  RenderingDecision rendering_;
  bool sandbox_;  // web content in the engine's sandbox (runtime/sandbox_policy.hpp)
  GObjectPtr<GtkApplication> gtk_app_;
  bridge::WorkerPool workers_{4};  // outlives the bridge host, which hands calls to it
  std::map<std::string, GObjectPtr<WebKitWebContext>> contexts_;  // by data folder ("" = default)
  std::unique_ptr<PageMenus> page_menus_;  // outlive the pages' menus and tray icons in page_state_
  std::unique_ptr<PageTrays> page_trays_;
  families::PageState page_state_;  // these outlive the families in bridge_
  std::unique_ptr<families::WindowHost> window_host_;
  std::unique_ptr<HostEvents> host_events_;
  std::unique_ptr<BridgeHost> bridge_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<TrayIcon>> tray_icons_;
  std::vector<std::function<void()>> cleanups_;
  std::optional<std::string> service_error_;  // a service that could not start fails the build
  std::optional<int> exit_code_;
  bool running_ = false;
  bool activated_ = false;
};

}  // namespace talvero::runtime
