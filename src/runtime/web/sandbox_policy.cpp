#include "runtime/web/sandbox_policy.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>

#include "util/i18n.hpp"

namespace talvero::runtime {

SandboxDecision decide_sandbox(const SandboxFacts& facts) {
  if (facts.user_override) return {false, ""};
  if (!facts.bubblewrap) {
    return {false, util::fill_in(_("The web content runs without the engine's sandbox: bubblewrap (%s) is not "
                                   "installed."),
                                 {bubblewrap_path})};
  }
  if (!facts.dbus_proxy) {
    return {false, util::fill_in(_("The web content runs without the engine's sandbox: xdg-dbus-proxy (%s) is "
                                   "not installed."),
                                 {dbus_proxy_path})};
  }
  if (!facts.namespaces_work) {
    return {false, _("The web content runs without the engine's sandbox: bubblewrap cannot create its "
                     "namespaces here (unprivileged user namespaces are off or restricted on this system).")};
  }
  return {true, ""};
}

SandboxFacts probe_sandbox_facts(const EnvironmentVariable& env, const ExecutableCheck& executable,
                                 const TrialRun& try_bubblewrap) {
  SandboxFacts facts;
  facts.user_override = env(engine_sandbox_variable).has_value();
  facts.bubblewrap = executable(bubblewrap_path);
  facts.dbus_proxy = executable(dbus_proxy_path);
  facts.namespaces_work = !facts.user_override && facts.bubblewrap && facts.dbus_proxy && try_bubblewrap();
  return facts;
}

SandboxFacts probe_sandbox_facts() {
  return probe_sandbox_facts(
      [](std::string_view name) -> std::optional<std::string> {
        if (const char* value = std::getenv(std::string(name).c_str())) return value;
        return std::nullopt;
      },
      [](std::string_view path) { return access(std::string(path).c_str(), X_OK) == 0; },
      [] {
        // The namespaces the engine asks for, around a program that does nothing.
        const std::string bwrap(bubblewrap_path);
        const char* argv[] = {bwrap.c_str(), "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                              "--proc",      "/proc",         "--dev",             "/dev",      "--",
                              "/bin/true",   nullptr};
        gint status = -1;
        const gboolean started = g_spawn_sync(
            nullptr, const_cast<gchar**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
            nullptr, nullptr, &status, nullptr);
        return started && g_spawn_check_wait_status(status, nullptr);
      });
}

}  // namespace talvero::runtime
