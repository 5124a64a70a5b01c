#include "app/update_offer.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/main_window.hpp"
#include "families/notification/notification_server.hpp"
#include "runtime/web/page_close.hpp"
#include "util/gobject.hpp"
#include "util/i18n.hpp"
#include "util/program_file.hpp"

namespace talvero::app {

namespace {

constexpr const char* updated_text = N_("Talvero was updated. Restart to use the new version.");
constexpr const char* restart_label = N_("Restart");

struct VariantDeleter {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

struct UpdateWatch {
  runtime::Application& app;
  std::string path;  // the program's installed file
  util::FileIdentity running;
  util::GObjectPtr<GFileMonitor> monitor;
  std::shared_ptr<families::ActionNotifier> notifier;
  bool offered = false;
};

// The program to start in this process once the main loop has ended and the exit
// clean-up has run; empty unless the user chose Restart.
std::string restart_with;

// Runs at exit (std::exit, after the application's clean-up): gives up the program's
// name on the session bus, so that the new version is the first copy rather than one
// that hands over to this ending one, and becomes the new version.
void restart_at_exit() {
  if (restart_with.empty()) return;
  // The application has left the bus by now, but its request to give up the name may
  // still wait in the connection (the process's shared session connection): this call
  // returns once the bus has seen it, whichever way.
  if (GApplication* application = g_application_get_default()) {
    const char* id = g_application_get_application_id(application);
    auto bus = util::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (bus && id) {
      util::GErrorPtr error;
      VariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", id),
                                                   G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                                   util::GErrorOut(error)));
    }
  }
  // The launcher's start-up notification was completed by this process.
  g_unsetenv("DESKTOP_STARTUP_ID");
  std::fflush(nullptr);
  char* argv[] = {restart_with.data(), nullptr};
  ::execv(restart_with.c_str(), argv);
  // A file that cannot be started (removed again): the exit goes on.
}

// Quits as Quit does, asking the page first (quit_asking_page), and starts `path` at
// the exit. The restart is decided only when the page lets go: a user who stays keeps
// the old version running, and a later Quit, whose question replaces this one, only quits.
void restart(runtime::Application& app, const std::string& path) {
  static const bool registered = std::atexit(restart_at_exit) == 0;
  if (!registered) return;
  auto leave = [&app, path] {
    restart_with = path;
    app.quit(0);
  };
  auto main = find_main_window(app);
  if (!main || !main->webview.native()) return leave();
  runtime::ask_page_to_leave(main->webview.native(), leave);
}

void offer_restart(UpdateWatch& watch) {
  if (watch.offered || !util::holds_new_program(watch.running, util::file_identity(watch.path))) return;
  watch.offered = true;
  const std::string& icon = watch.app.settings().identifier;
  families::NotifyArguments a;
  a.app_name = watch.app.settings().displayName;  // the name the desktop shows: "Talvero"
  a.app_icon = icon;
  a.summary = _(updated_text);
  a.actions = {"restart", _(restart_label)};
  a.hints.emplace("desktop-entry", icon);
  watch.notifier->notify(std::move(a), [&app = watch.app, path = watch.path](const std::string& action) {
    if (action == "restart") restart(app, path);
  });
}

void start_watch(runtime::Application& app, GtkWindow* window) {
  // The program's file as it was started, and the file it is now at that path.
  util::GCharPtr link(g_file_read_link("/proc/self/exe", nullptr));
  auto running = util::file_identity("/proc/self/exe");
  if (!link || !running) return;
  std::string path = link.get();
  // Replaced before the watch began: the path then ends in " (deleted)" here.
  constexpr std::string_view deleted = " (deleted)";
  if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());

  auto file = util::GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  auto monitor = util::GObjectPtr<GFileMonitor>::adopt(
      g_file_monitor_file(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
  if (!monitor) return;
  auto* watch = new UpdateWatch{
      .app = app,
      .path = std::move(path),
      .running = *running,
      .monitor = std::move(monitor),
      .notifier = std::make_shared<families::ActionNotifier>(families::session_bus_address_from_environment()),
  };
  g_object_set_data_full(G_OBJECT(window), "talvero-update-watch", watch,
                         [](gpointer p) { delete static_cast<UpdateWatch*>(p); });
  // A file written in place reports its end (changes done); a file renamed over the
  // path, as a package manager does, reports its arrival.
  util::connect<void(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent)>(
      watch->monitor.get(), "changed", [watch](GFile*, GFile*, GFileMonitorEvent event) {
        if (event != G_FILE_MONITOR_EVENT_CHANGED) offer_restart(*watch);
      });
  offer_restart(*watch);
}

}  // namespace

void install_update_offer(runtime::Application& app) {
  auto main = find_main_window(app);
  if (!main) return;
  // A weak pointer: the window may go before the loop is idle.
  struct Pending {
    runtime::Application& app;
    GtkWindow* window;
  };
  auto* pending = new Pending{app, main->window.native()};
  g_object_add_weak_pointer(G_OBJECT(pending->window), reinterpret_cast<gpointer*>(&pending->window));
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer p) -> gboolean {
        auto* pending = static_cast<Pending*>(p);
        if (pending->window) start_watch(pending->app, pending->window);
        return G_SOURCE_REMOVE;
      },
      pending,
      [](gpointer p) {
        auto* pending = static_cast<Pending*>(p);
        if (pending->window)
          g_object_remove_weak_pointer(G_OBJECT(pending->window), reinterpret_cast<gpointer*>(&pending->window));
        delete pending;
      });
}

}  // namespace talvero::app
