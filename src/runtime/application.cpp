#include "runtime/application.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <vector>

#include "runtime/gtk/image_codec.hpp"
#include "runtime/gtk/window_memory.hpp"
#include "runtime/web/desktop_integration.hpp"
#include "runtime/web/sandbox_policy.hpp"
#include "util/fatal.hpp"
#include "util/i18n.hpp"

namespace talvero::runtime {

// ---- Builder ---------------------------------------------------------------------

ApplicationBuilder::ApplicationBuilder() {
  auto key = bridge::InvokeKey::generate();
  if (!key) util::fatal_stop(util::fill_in(_("Failed to create the invoke key: %s"), {key.error()}));
  key_.emplace(std::move(key).value());
}

ApplicationBuilder& ApplicationBuilder::set_composition(Composition composition) {
  composition_ = std::move(composition);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::set_command_handler(bridge::CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::set_setup(SetupStep setup) {
  setup_ = std::move(setup);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::set_single_instance(SingleInstance single) {
  single_ = std::move(single);
  return *this;
}

std::variant<std::unique_ptr<Application>, BuildError> ApplicationBuilder::build(
    std::shared_ptr<const settings::AppSettings> settings, std::shared_ptr<const settings::AccessGrant> grant) {
  // Before anything asks GLib for the cache folder, which the engine's sandbox binds.
  if (settings) {
    const auto cache =
        own_cache_folder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"), settings->identifier);
    if (cache && !confine_cache_folder(*cache)) g_warning("the cache folder was read before it was confined");
  }
  // Decided before GTK and the engine start: the engine reads its environment once.
  const RenderingDecision rendering = decide_rendering(probe_rendering_facts());
  if (!rendering.dmabuf_renderer) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  const SandboxDecision sandbox = decide_sandbox(probe_sandbox_facts());
  if (!sandbox.notice.empty()) g_printerr("%s\n", sandbox.notice.c_str());
  util::GErrorPtr error;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, util::GErrorOut(error))) {
    return BuildError{BuildError::Kind::toolkit, error ? error->message : "cannot open display"};
  }
  if (!settings || !grant) return BuildError{BuildError::Kind::other, "no settings or no access grant"};
  if (settings->windows.empty()) return BuildError{BuildError::Kind::other, "the settings declare no window"};
  auto app = std::unique_ptr<Application>(new Application(std::move(settings), std::move(grant), std::move(*key_),
                                                          composition_, std::move(command_handler_),
                                                          std::move(setup_), std::move(single_), rendering,
                                                          sandbox.enabled));
  if (!app->composed_) return BuildError{BuildError::Kind::other, app->composed_.error()};
  return app;
}

// ---- Application -----------------------------------------------------------------

Application::Application(std::shared_ptr<const settings::AppSettings> settings,
                         std::shared_ptr<const settings::AccessGrant> grant, bridge::InvokeKey key,
                         const Composition& composition, bridge::CommandHandler command_handler,
                         SetupStep setup, SingleInstance single, RenderingDecision rendering, bool sandbox)
    : settings_(std::move(settings)),
      grant_(std::move(grant)),
      setup_(std::move(setup)),
      single_(std::move(single)),
      page_menus_(windows_, [this] { quit(0); }),
      page_trays_(page_menus_, tray_icons_),
      window_host_(windows_),
      host_events_(page_state_.events),
      windows_(*settings_, rendering.hardware_acceleration, sandbox),
      tray_icons_(settings_->identifier) {
  // Events reach the document whose listeners they are for, on the GUI thread.
  page_state_.events.set_delivery([this](bridge::DocumentRef document, std::string script) {
    deliver_to_document(gui_, document, [script = std::move(script)](WebView& view) { view.evaluate_script(script); });
  });
  ComposedFamilies composed;
  if (composition) {
    auto result = composition(RuntimeHosts{
        .settings = *settings_,
        .state = page_state_,
        .windows = window_host_,
        .menus = page_menus_,
        .trays = page_trays_,
        .host_events = host_events_,
        .workers = workers_,
        .channels = [this](bridge::DocumentRef document,
                           bridge::CallbackId id) { return bridge_->open_channel(document, id); },
    });
    if (result) {
      composed = std::move(result).value();
    } else {
      composed_ = util::Error{result.error()};
    }
  }
  std::vector<bridge::FamilyScript> family_scripts;
  for (const auto& [name, script] : composed.scripts) family_scripts.push_back({name, script});
  bridge_ = std::make_unique<BridgeHost>(*settings_, *grant_, std::move(key), family_scripts,
                                         std::move(composed.families), std::move(command_handler), workers_, gui_);
  // What dies with a page's document, in this order: its calls and channel data, what
  // the families kept for it (a worker that finishes later for it finds it gone), and
  // the close request and drag it held.
  documents_.subscribe([this](const bridge::GoneDocument& gone) { bridge_->document_gone(gone); });
  documents_.subscribe([this](const bridge::GoneDocument& gone) { page_state_.document_gone(gone); });
  documents_.subscribe([this](const bridge::GoneDocument& gone) { host_events_.document_gone(gone); });

  // With an id, the first copy owns that name on the session bus and a later one only
  // activates it (GLib's default). Without a session bus every copy is a first one,
  // and the data folder's lock decides (on_activate).
  const char* app_id = settings_->gtkAppIdFromIdentifier ? settings_->identifier.c_str() : nullptr;
  const auto flags = app_id ? static_cast<GApplicationFlags>(0) : G_APPLICATION_NON_UNIQUE;
  gtk_app_ = util::GObjectPtr<GtkApplication>::adopt(gtk_application_new(app_id, flags));
  util::connect<void(GApplication*)>(gtk_app_.get(), "activate", [this] { on_activate(); });
}

Application::~Application() = default;

void Application::run() {
  // The end of the session (SIGTERM, SIGHUP) and Ctrl+C in a terminal (SIGINT) end the
  // program as Quit in the tray does: through the main loop and the exit clean-up, so
  // the engine's processes are stopped in order rather than left to find their parent gone.
  std::vector<guint> signal_sources;
  for (int signum : {SIGTERM, SIGHUP, SIGINT}) {
    signal_sources.push_back(g_unix_signal_add(
        signum,
        +[](gpointer self) -> gboolean {
          static_cast<Application*>(self)->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  running_ = true;
  int status = g_application_run(G_APPLICATION(gtk_app_.get()), 0, nullptr);
  running_ = false;
  for (guint source : signal_sources) g_source_remove(source);
  exit_now(exit_code_.value_or(status));
}

void Application::on_activate() {
  if (activated_) {  // a later start of the program, handing over to this one
    if (single_.on_second_start) single_.on_second_start(*this);
    return;
  }
  activated_ = true;
  // Another copy that runs without the session bus holds the data folder. Nothing
  // holds the application, so the loop ends at once.
  if (!windows_.lock_data_folders()) {
    g_printerr("%s\n", single_.already_running.c_str());
    exit_code_ = 1;
    return;
  }
  const auto& icon = settings_->defaultWindowIcon;
  apply_desktop_identity(icon ? pixbuf_of(*icon).get() : nullptr);

  const std::string geometry_file = window_state_file(settings_->identifier);
  windows_.open(gtk_app_.get(), *bridge_, [this, &geometry_file](Window& window) {
    for (const auto& ws : settings_->windows) {
      if (ws.label != window.label()) continue;
      remember_window_geometry(window.native(), ws.label, geometry_file, static_cast<int>(ws.minWidth.value_or(0)),
                               static_cast<int>(ws.minHeight.value_or(0)));
    }
    for (const auto& label : window.webview_labels()) window.webview(label)->report_documents_to(documents_);
    if (WebView* view = window.webview(window.label())) host_events_.attach(window, *view);
  });

  if (setup_) {
    if (auto set_up = setup_(*this); !set_up)
      util::fatal_stop(util::fill_in(_("Failed to setup app: %s"), {set_up.error()}));
  }
}

bool Application::request_exit(int code) {
  if (!running_) return false;
  exit_code_ = code;
  g_application_quit(G_APPLICATION(gtk_app_.get()));
  return true;
}

void Application::exit_now(int code) {
  exit_cleanup();
  std::exit(code);
}

void Application::exit_cleanup() {
  // No worker may touch a window, a web view or the bridge from here on: the running
  // tasks finish (their replies are posted to a loop that no longer runs) and the
  // queued ones go unrun.
  workers_.stop();
  tray_icons_.clear();  // each takes its icon folder with it
  windows_.close_all();
}

}  // namespace talvero::runtime
