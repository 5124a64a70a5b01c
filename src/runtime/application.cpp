#include "runtime/application.hpp"

#include <glib/gstdio.h>

#include <cstdlib>

#include "families/registry.hpp"
#include "runtime/web/desktop_integration.hpp"
#include "util/fatal.hpp"
#include "runtime/gtk/window_host.hpp"
#include "runtime/gtk/image_codec.hpp"
#include "runtime/web/sandbox_policy.hpp"
#include "settings/data_folder.hpp"

namespace talvero::runtime {

// ---- Builder ---------------------------------------------------------------------

ApplicationBuilder::ApplicationBuilder() {
  auto key = bridge::InvokeKey::generate();
  if (!key) fatal_stop("Failed to create the invoke key: " + key.error());
  key_.emplace(std::move(key).value());
}

ApplicationBuilder& ApplicationBuilder::set_command_handler(bridge::CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::register_service(DesktopService service) {
  services_.push_back(std::move(service));
  return *this;
}

ApplicationBuilder& ApplicationBuilder::set_setup(SetupStep setup) {
  setup_ = std::move(setup);
  return *this;
}

std::variant<std::unique_ptr<Application>, BuildError> ApplicationBuilder::build(
    std::shared_ptr<const settings::AppSettings> settings, std::shared_ptr<const settings::AccessGrant> grant) {
  // Decided before GTK and the engine start: the engine reads its environment once.
  const RenderingDecision rendering = decide_rendering(probe_rendering_facts());
  if (!rendering.dmabuf_renderer) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  const SandboxDecision sandbox = decide_sandbox(probe_sandbox_facts());
  if (!sandbox.notice.empty()) g_printerr("%s\n", sandbox.notice.c_str());
  GErrorPtr error;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, GErrorOut(error))) {
    return BuildError{BuildError::Kind::toolkit, error ? error->message : "cannot open display"};
  }
  if (!settings || !grant) return BuildError{BuildError::Kind::other, "no settings or no access grant"};
  if (settings->windows.empty()) return BuildError{BuildError::Kind::other, "the settings declare no window"};
  auto app = std::unique_ptr<Application>(new Application(std::move(settings), std::move(grant), std::move(*key_),
                                                          std::move(services_), std::move(command_handler_),
                                                          std::move(setup_), rendering, sandbox.enabled));
  if (app->service_error_) return BuildError{BuildError::Kind::other, *app->service_error_};
  return app;
}

// ---- Application -----------------------------------------------------------------

Application::Application(std::shared_ptr<const settings::AppSettings> settings,
                         std::shared_ptr<const settings::AccessGrant> grant, bridge::InvokeKey key,
                         std::vector<DesktopService> services, bridge::CommandHandler command_handler,
                         SetupStep setup, RenderingDecision rendering, bool sandbox)
    : settings_(std::move(settings)),
      grant_(std::move(grant)),
      setup_(std::move(setup)),
      rendering_(rendering),
      sandbox_(sandbox),
      page_menus_(std::make_unique<PageMenus>(*this)),
      page_trays_(std::make_unique<PageTrays>(*this)) {
  // Command families in registration order: the services, then the built-in ones.
  // Family scripts keep the same order in every page.
  std::vector<bridge::CommandFamily> families;
  std::vector<bridge::FamilyScript> family_scripts;
  for (auto& service : services) {
    if (service.make_family) {
      const auto entry = settings_->serviceSettings.find(service.name);
      const nlohmann::json no_entry;
      auto family = service.make_family(ServiceContext{
          .app = *settings_,
          .settings = entry != settings_->serviceSettings.end() ? entry->second : no_entry,
          .post_work = [this](std::function<void()> work) { return workers_.post(std::move(work)); },
      });
      if (!family) {
        service_error_ = "the service " + service.name + " cannot start: " + family.error();
        continue;
      }
      families.push_back(std::move(family).value());
    }
    if (!service.page_script.empty()) family_scripts.push_back({service.name, service.page_script});
  }
  family_scripts.push_back({"path", page::family_path});
  family_scripts.push_back({"event", page::family_event});
  family_scripts.push_back({"window", page::family_window});
  window_host_ = std::make_unique<GtkWindowHost>(*this);
  // Events reach the document whose listeners they are for, on the GUI thread.
  page_state_.events.set_delivery([](bridge::DocumentRef document, std::string script) {
    run_on_gui_thread([document, script = std::move(script)] {
      if (WebView* view = WebView::find_document(document)) view->evaluate_script(script);
    });
  });
  host_events_ = std::make_unique<HostEvents>(page_state_.events);
  for (const families::Family& family : families::builtin_families(families::FamilyHosts{
           .identity =
               families::AppIdentity{
                   .name = settings_->packageIdentity.name,
                   .version = settings_->packageIdentity.version.core_text(),
                   .identifier = settings_->identifier,
                   .bridge_version = std::string(families::bridge_version),
                   .bundle_type = std::nullopt,  // this build records no package kind
               },
           .state = page_state_,
           .windows = *window_host_,
           .paths =
               families::PathHost{
                   .environment = [id = settings_->identifier] { return current_path_environment(id); },
                   .cwd = [] {
                     GCharPtr cwd(g_get_current_dir());
                     return std::string(cwd.get());
                   },
               },
           .event_glue =
               families::EventFamilyGlue{
                   .evaluate_in_caller =
                       [](const bridge::CallContext& caller, std::string script) {
                         WebView* view = WebView::find_document(caller.document());
                         return view && view->evaluate_script(script);
                       },
                   .after_unlisten = [this](const bridge::CallContext&,
                                            std::string_view event) { host_events_->after_unlisten(event); },
               },
           .image_codec =
               families::ImageCodec{
                   .decode = decode_image,
                   .decode_file = decode_image_file,
                   .run_blocking = [this](std::function<void()> work) { bridge_->workers().post(std::move(work)); },
               },
           .menus = *page_menus_,
           .trays = *page_trays_,
           .channels = [this](bridge::DocumentRef document,
                              bridge::CallbackId id) { return bridge_->open_channel(document, id); },
       })) {
    families.push_back(family.record());
  }
  bridge_ = std::make_unique<BridgeHost>(*settings_, *grant_, std::move(key), family_scripts, std::move(families),
                                         std::move(command_handler), workers_);

  const char* app_id = settings_->gtkAppIdFromIdentifier ? settings_->identifier.c_str() : nullptr;
  gtk_app_ = GObjectPtr<GtkApplication>::adopt(gtk_application_new(app_id, G_APPLICATION_NON_UNIQUE));
  connect<void(GApplication*)>(gtk_app_.get(), "activate", [this] { on_activate(); });
}

Application::~Application() = default;

void Application::run() {
  running_ = true;
  int status = g_application_run(G_APPLICATION(gtk_app_.get()), 0, nullptr);
  running_ = false;
  exit_now(exit_code_.value_or(status));
}

void Application::on_activate() {
  if (activated_) return;  // a second activation would only come from another instance
  activated_ = true;
  apply_desktop_identity(settings_->defaultWindowIcon);

  for (const auto& ws : settings_->windows) {
    if (!ws.create) continue;
    auto folder = ws.dataDirectory ? ws.dataDirectory
                                   : settings::data_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                                                           settings_->identifier);
    WebKitWebContext* context = context_for(folder);
    auto window = create_web_window(gtk_app_.get(), ws, context, *bridge_, rendering_.hardware_acceleration);
    for (const auto& label : window->webview_labels()) track_page_state(*window->webview(label));
    if (WebView* view = window->webview(ws.label)) host_events_->attach(*window, *view);
    if (ws.visible) {
      gtk_widget_show(GTK_WIDGET(window->native()));
      if (ws.focus) gtk_window_present(window->native());
    }
    windows_.push_back(std::move(window));
  }

  if (setup_) {
    if (auto error = setup_(*this)) fatal_stop("Failed to setup app: " + *error);
  }
}

void Application::track_page_state(WebView& webview) {
  // What a page held dies with its document, and with the web view.
  // A worker that finishes later for an earlier document finds it gone.
  webview.on_document_committed([this, &webview] { page_state_.forget_page(webview.document()); });
  webview.on_gone([this, owner = webview.id()] {
    page_state_.forget_page({owner, families::ResourceTable::no_document});
  });
}

WebKitWebContext* Application::context_for(const std::optional<std::string>& data_folder) {
  const std::string key = data_folder.value_or("");
  if (auto it = contexts_.find(key); it != contexts_.end()) return it->second.get();

  GObjectPtr<WebKitWebContext> context;
  if (data_folder) {
    // The folder holds the session cookies: readable by the user alone.
    if (g_mkdir_with_parents(data_folder->c_str(), 0700) != 0) {
      fatal_stop("Failed to run the application: cannot create the data folder " + *data_folder + ": " +
                 g_strerror(errno));
    }
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_folder->c_str(), nullptr));
    context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    const std::string cookies = *data_folder + "/cookies";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  } else {
    context = GObjectPtr<WebKitWebContext>::ref(webkit_web_context_get_default());
  }
  if (sandbox_) sandbox_web_content(context.get(), data_folder);
  bridge_->register_schemes(context.get());
  return contexts_.emplace(key, std::move(context)).first->second.get();
}

// Before the context starts its first web process. Besides what the engine's sandbox
// gives every web process, the pages keep the data folder and the Downloads folder
// (files that a page reads, uploads among them).
void Application::sandbox_web_content(WebKitWebContext* context, const std::optional<std::string>& data_folder) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (data_folder) webkit_web_context_add_path_to_sandbox(context, data_folder->c_str(), FALSE);
  const char* home = std::getenv("HOME");
  std::vector<std::string> downloads;
  if (home && *home == '/') downloads.push_back(std::string(home) + "/Downloads");
  if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) downloads.emplace_back(xdg);
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    const std::string& folder = downloads[i];
    const bool repeated = i > 0 && folder == downloads[0];
    // Never the whole home folder (where no Downloads folder is configured).
    const bool whole_home = home && folder == home;
    if (repeated || whole_home || folder.empty() || folder.front() != '/' ||
        !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
      continue;
    }
    webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
  }
}

WebView* Application::webview(std::string_view label) {
  for (auto& window : windows_)
    if (auto* view = window->webview(label)) return view;
  return nullptr;
}

std::vector<std::string> Application::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& window : windows_) labels.push_back(window->label());
  return labels;
}

Window* Application::window(std::string_view label) {
  for (auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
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

void Application::on_exit_cleanup(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }

bridge::Result<TrayIcon*> Application::add_tray_icon(TrayIconSettings settings) {
  auto icon = TrayIcon::create(*this, std::move(settings));
  if (!icon) return bridge::Error{icon.error()};
  tray_icons_.push_back(std::move(icon).value());
  return tray_icons_.back().get();
}

TrayIcon* Application::tray_icon(std::string_view id) {
  for (auto& icon : tray_icons_)
    if (icon->id() == id) return icon.get();
  return nullptr;
}

void Application::exit_cleanup() {
  // No worker may touch a window, a web view or the bridge from here on: the running
  // tasks finish (their replies are posted to a loop that no longer runs) and the
  // queued ones go unrun.
  workers_.stop();
  while (!cleanups_.empty()) {
    auto cleanup = std::move(cleanups_.back());
    cleanups_.pop_back();
    cleanup();
  }
  tray_icons_.clear();  // each takes its icon folder with it
  windows_.clear();
}

void Application::run_on_gui_thread(std::function<void()> work) {
  // Inline only on the GUI thread while its main loop runs (the loop owns the context
  // then). Anywhere else, a worker or the GUI thread after the loop has returned, the
  // work is posted; once the loop has ended it never runs.
  GMainContext* gui = g_main_context_default();
  if (g_main_context_is_owner(gui)) return work();
  auto* heap = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, gui);
  g_source_unref(source);
}

}  // namespace talvero::runtime
