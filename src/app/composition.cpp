/*
 * Assembles the command families and page scripts that the runtime is started with, binding each
 * family to the host objects it acts on. The shell and notification services are made one by one
 * from the settings and share one way to post work to the pool. The remaining families come from a
 * single record of hosts and are appended after them. Several callbacks keep references to the
 * worker pool or the host events rather than copies, so those objects must outlive the composed
 * families.
 */
#include "app/composition.hpp"

#include <utility>

#include "bridge/page_scripts.hpp"
#include "families/embedded.hpp"
#include "families/notification/notification.hpp"
#include "families/registry.hpp"
#include "families/shell/shell.hpp"
#include "runtime/gtk/image_codec.hpp"
#include "runtime/gtk/process.hpp"
#include "runtime/gtk/window_host.hpp"
#include "runtime/web/web_window.hpp"
#include "util/gobject.hpp"

namespace talvero::app {

namespace {

// The service's entry of the settings' serviceSettings; null when there is none.
nlohmann::json service_settings(const settings::AppSettings& app, const std::string& name) {
  const auto entry = app.serviceSettings.find(name);
  // The entry is returned as a copy, and a missing one gives a null JSON value rather than an
  // error, which leaves the defaults to the service.
  return entry != app.serviceSettings.end() ? entry->second : nlohmann::json();
}

}  // namespace

util::Result<runtime::ComposedFamilies> compose_families(const runtime::RuntimeHosts& hosts) {
  const settings::AppSettings& app = hosts.settings;
  util::WorkerPool& workers = hosts.workers;
  // Passes on the pool's answer, which is false when the work was not taken, so that a family can
  // react to it.
  auto post_work = [&workers](std::function<void()> work) { return workers.post(std::move(work)); };
  runtime::ComposedFamilies composed;
  composed.scripts = families::family_page_scripts();

  auto shell = families::make_shell_family(service_settings(app, "shell"), runtime::start_detached, post_work);
  // Returning here drops the partly filled result, so the caller gets either the whole set or an
  // error. The check must also come before value() is taken below.
  if (!shell) return util::Error{"the service shell cannot start: " + shell.error()};
  composed.families.push_back(std::move(shell).value());

  composed.families.push_back(families::make_notification_family({
      .display_name = app.displayName,
      .executable_name = families::executable_file_name("talvero-desktop"),
      .run_on_worker = post_work,
      .show = [](const families::NotifyArguments& arguments) {
        // The bus address is read when a notification is shown, not when the families are
        // composed.
        families::send_notify(arguments, families::session_bus_address_from_environment());
      },
  }).record());

  runtime::HostEvents& host_events = hosts.host_events;
  // The callbacks in this record run long after this function has returned. They therefore capture
  // the identifier by value, and capture by reference only what belongs to the hosts.
  for (const families::Family& family : families::builtin_families(families::FamilyHosts{
           .identity =
               families::AppIdentity{
                   .name = app.packageIdentity.name,
                   .version = app.packageIdentity.version.core_text(),
                   .identifier = app.identifier,
                   .bridge_version = std::string(families::bridge_version),
                   .bundle_type = std::nullopt,  // this build records no package kind
               },
           .state = hosts.state,
           .windows = hosts.windows,
           .paths =
               families::PathHost{
                   .environment = [id = app.identifier] { return runtime::current_path_environment(id); },
                   .cwd = [] {
                     // GLib hands over an allocated string: the holder frees it once the text is
                     // copied. Asking on each call follows a later change of the working
                     // directory.
                     util::GCharPtr cwd(g_get_current_dir());
                     return std::string(cwd.get());
                   },
               },
           .event_glue =
               families::EventFamilyGlue{
                   .evaluate_in_caller =
                       [](const bridge::CallContext& caller, std::string script) {
                         // The view is looked up by the calling document at the time of the call.
                         // When no view is found the answer is false, and the script does not run
                         // in some other page.
                         runtime::WebView* view = runtime::WebView::find_document(caller.document());
                         return view && view->evaluate_script(script);
                       },
                   .after_unlisten = [&host_events](const bridge::CallContext&,
                                                    std::string_view event) { host_events.after_unlisten(event); },
               },
           .image_codec =
               families::ImageCodec{
                   .decode = runtime::decode_image,
                   .decode_file = runtime::decode_image_file,
                   .run_blocking = [&workers](std::function<void()> work) { workers.post(std::move(work)); },
               },
           .menus = hosts.menus,
           .trays = hosts.trays,
           .channels = hosts.channels,
       })) {
    composed.families.push_back(family.record());
  }
  return composed;
}

}  // namespace talvero::app
