// Talvero Desktop: start-up, run loop and exit.
#include <pthread.h>

#include <memory>
#include <string>
#include <variant>

#include "app/browsing.hpp"
#include "app/commands.hpp"
#include "app/composition.hpp"
#include "app/main_window.hpp"
#include "families/embedded.hpp"
#include "runtime/application.hpp"
#include "util/fatal.hpp"
#include "util/i18n.hpp"
#include "settings/access_grant.hpp"
#include "settings/app_settings.hpp"
#include "app/tray_menu.hpp"
#include "app/update_offer.hpp"
#ifdef TALVERO_TEST_HOST
#include "test_commands.hpp"  // the test host's extra commands; never in the product
#endif

namespace talvero::app {
namespace {

using util::fatal_stop;

// What a second copy says when the first holds the data folder (no session bus to hand over on).
constexpr const char* already_running = N_("Talvero is already running.");

// The tray first; an error there ends start-up before the download notice is handed over.
util::Result<void> setup_app(runtime::Application& app) {
  if (auto built = build_tray(app); !built) return built;
  install_download_notice(app);
  install_download_reports(app);
  install_browsing(app);
  install_update_offer(app);
  return {};
}

struct BuiltSettings {
  std::shared_ptr<const settings::AppSettings> settings;
  std::shared_ptr<const settings::AccessGrant> grant;
};

// The settings record and the access grant are built on a thread with an 8 MiB stack;
// the caller waits for it.
BuiltSettings build_settings_on_large_stack() {
  struct Job {
    std::optional<util::Result<settings::AppSettings>> result;
    settings::AccessGrant grant;
  } job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8 * 1024 * 1024) != 0 ||
      pthread_create(
          &thread, &attr,
          [](void* p) -> void* {
            auto* job = static_cast<Job*>(p);
            job->result = settings::build_app_settings(families::built_in_assets());
            job->grant = settings::build_access_grant();
            return nullptr;
          },
          &job) != 0) {
    fatal_stop(_("unable to create thread with 8MiB stack"));
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!*job.result) fatal_stop(util::fill_in(_("Failed to create the built-in settings: %s"), {job.result->error()}));
  return {std::make_shared<const settings::AppSettings>(std::move(*job.result).value()),
          std::make_shared<const settings::AccessGrant>(std::move(job.grant))};
}

}  // namespace
}  // namespace talvero::app

int main() {
  using namespace talvero;
  using namespace talvero::app;
  util::start_translations(util::installed_locale_folder());
  // The name the desktop shows for the program (the accessibility tree, notification
  // servers, panels); the program's identifier and file names stay "talvero-desktop".
  g_set_application_name("Talvero");
  runtime::ApplicationBuilder builder;
  builder.set_composition(compose_families);
#ifdef TALVERO_TEST_HOST
  builder.set_command_handler(test_host::with_test_commands(handle_command));
#else
  builder.set_command_handler(handle_command);
#endif
  builder.set_setup(setup_app);
  // A second start brings the running window to the front, even from the tray.
  builder.set_single_instance({.on_second_start = show_main_window, .already_running = _(already_running)});

  auto [settings, grant] = build_settings_on_large_stack();

  auto built = builder.build(std::move(settings), std::move(grant));
  if (auto* error = std::get_if<runtime::BuildError>(&built)) {
    if (error->kind == runtime::BuildError::Kind::toolkit)
      util::fatal_stop(util::fill_in(_("Failed to initialize gtk backend!: %s"), {error->text}));
    util::fatal_stop(util::fill_in(_("Failed to run the application: %s"), {error->text}));
  }
  auto& app = *std::get<std::unique_ptr<runtime::Application>>(built);
#ifdef TALVERO_TEST_HOST
  test_host::use_workers(app.workers());
#endif
  app.run();
}
