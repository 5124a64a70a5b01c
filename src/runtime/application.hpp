#pragma once
// The application object of our small layer over GTK 3 and WebKitGTK 4.1: built from
// the settings record, it owns the runtime's parts for the life of the process and
// ends it. The command families are wired to the runtime's hosts by a composition
// that the program hands to the builder (src/app/composition.*).
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/command.hpp"
#include "bridge/invoke_key.hpp"
#include "families/registry.hpp"
#include "runtime/gtk/page_menus.hpp"
#include "runtime/gtk/tray.hpp"
#include "runtime/gtk/window_host.hpp"
#include "runtime/web/bridge_host.hpp"
#include "runtime/gtk/host_events.hpp"
#include "runtime/web/rendering_policy.hpp"
#include "runtime/web/windows.hpp"
#include "settings/access_grant.hpp"
#include "settings/app_settings.hpp"
#include "util/gobject.hpp"
#include "util/gui_thread.hpp"
#include "util/result.hpp"
#include "util/worker_pool.hpp"

namespace talvero::runtime {

class Application;

// Run once on the GUI thread after the windows exist; an error stops start-up.
using SetupStep = std::function<util::Result<void>(Application&)>;

// One program per user. With an application id the application is unique on the
// session bus: a second start hands over to the running one, which then runs
// `on_second_start`, and ends with status 0. Whatever the bus says, the data folders
// are locked; a copy that finds them locked writes `already_running` (a line for the
// user) to standard error and ends with status 1 before it opens any window.
struct SingleInstance {
  std::function<void(Application&)> on_second_start;
  std::string already_running;
};

// What the runtime offers the command families: the hosts it made for them.
struct RuntimeHosts {
  const settings::AppSettings& settings;
  families::PageState& state;  // what the families keep for each page
  families::WindowHost& windows;
  families::MenuHost& menus;
  families::TrayHost& trays;
  HostEvents& host_events;
  util::WorkerPool& workers;  // blocking work: D-Bus, starting programs, large decodes
  bridge::ChannelOpener channels;
};

// The command families in registration order, and the page scripts of those that have
// one, in the order in which every page receives them.
struct ComposedFamilies {
  std::vector<bridge::CommandFamily> families;
  std::vector<std::pair<std::string, std::string>> scripts;  // family name, script
};

// Wires the families to the runtime's hosts; an error text fails the build.
using Composition = std::function<util::Result<ComposedFamilies>(const RuntimeHosts&)>;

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

  ApplicationBuilder& set_composition(Composition composition);
  // The handler of page calls whose command name has no "plugin:" prefix.
  ApplicationBuilder& set_command_handler(bridge::CommandHandler handler);
  ApplicationBuilder& set_setup(SetupStep setup);
  ApplicationBuilder& set_single_instance(SingleInstance single);

  // Starts GTK and makes the application, which keeps the settings and the grant.
  std::variant<std::unique_ptr<Application>, BuildError> build(
      std::shared_ptr<const settings::AppSettings> settings, std::shared_ptr<const settings::AccessGrant> grant);

 private:
  std::optional<bridge::InvokeKey> key_;
  Composition composition_;
  bridge::CommandHandler command_handler_;
  SetupStep setup_;
  SingleInstance single_;
};

class Application {
 public:
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the GUI main loop, then ends the process with the loop's exit code.
  [[noreturn]] void run();

  const settings::AppSettings& settings() const { return *settings_; }
  Windows& windows() { return windows_; }
  // The program's own tray icons; they stay until exit, when the clean-up removes them.
  TrayIcons& tray_icons() { return tray_icons_; }
  // Commands that block run here.
  util::WorkerPool& workers() { return workers_; }

  // Asks the main loop to end with `code`. False when the loop is not running, so
  // the request cannot be delivered.
  bool request_exit(int code);
  // Runs the exit clean-up and ends the process at once.
  [[noreturn]] void exit_now(int code);
  // Ends the program with `code`: through the main loop when it runs, else at once.
  void quit(int code) {
    if (!request_exit(code)) exit_now(code);
  }

 private:
  friend class ApplicationBuilder;
  Application(std::shared_ptr<const settings::AppSettings> settings,
              std::shared_ptr<const settings::AccessGrant> grant, bridge::InvokeKey key,
              const Composition& composition, bridge::CommandHandler command_handler, SetupStep setup,
              SingleInstance single, RenderingDecision rendering, bool sandbox);

  void on_activate();
  void exit_cleanup();

  std::shared_ptr<const settings::AppSettings> settings_;
  std::shared_ptr<const settings::AccessGrant> grant_;
  SetupStep setup_;
  SingleInstance single_;
  util::GuiThread gui_;
  util::GObjectPtr<GtkApplication> gtk_app_;
  util::WorkerPool workers_{4};  // outlives the bridge host, which hands calls to it
  PageMenus page_menus_;  // outlive the pages' menus and tray icons in page_state_
  PageTrays page_trays_;
  families::PageState page_state_;  // these outlive the families in bridge_
  GtkWindowHost window_host_;
  HostEvents host_events_;
  std::unique_ptr<BridgeHost> bridge_;
  // Everything that dies with a page's document (bridge_, page_state_, host_events_);
  // the web views report to it, and go before it.
  bridge::DocumentSubscribers documents_;
  Windows windows_;  // the hosts above only look windows up; the web views go before the bridge host
  TrayIcons tray_icons_;
  util::Result<void> composed_;  // a service that could not start fails the build
  std::optional<int> exit_code_;
  bool running_ = false;
  bool activated_ = false;
};

}  // namespace talvero::runtime
