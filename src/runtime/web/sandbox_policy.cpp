/*
 * Gathers facts about the session and the machine, derives from them whether the engine's sandbox
 * can be used, and words the reason when it cannot. The probe with injected lookups holds the
 * logic; the one without parameters supplies the real environment, file checks and trial run.
 * Probe and decision test the same conditions, which keeps a skipped trial from being reported as
 * a failed one. A separate step redirects GLib's cache folder for this process.
 */
#include "runtime/web/sandbox_policy.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "settings/data_folder.hpp"
#include "util/i18n.hpp"

namespace talvero::runtime {

// The first unmet condition supplies the notice, so the order matters. namespaces_work comes last
// because it is also false when the trial was skipped: with bubblewrap missing, both facts are
// false and the notice must name the missing program.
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
  if (!runtime_folder_fits_sandbox(facts.runtime_folder)) {
    return {false, util::fill_in(_("The web content runs without the engine's sandbox: the runtime folder %s "
                                   "lies under /var/tmp or /var/run, which the sandbox replaces with links; set "
                                   "XDG_RUNTIME_DIR to a folder elsewhere (such as /run/user/<uid>)."),
                                 {facts.runtime_folder})};
  }
  if (!facts.namespaces_work) {
    return {false, _("The web content runs without the engine's sandbox: bubblewrap cannot create its "
                     "namespaces here (unprivileged user namespaces are off or restricted on this system).")};
  }
  return {true, ""};
}

// "/run/../var/tmp/x" folds to "/var/tmp/x" and does not fit; "/var/tmpfiles" does, since a match
// must end at a slash or at the end of the path.
bool runtime_folder_fits_sandbox(std::string_view folder) {
  if (folder.empty()) return true;
  // Works on the text alone and resolves no symbolic links; a relative folder is taken from the
  // root. `path` below borrows this buffer, which g_free releases on return.
  const std::unique_ptr<char, decltype(&g_free)> folded(
      g_canonicalize_filename(std::string(folder).c_str(), "/"), g_free);
  std::string_view path(folded.get());
  if (path.starts_with("//")) path.remove_prefix(1);  // GLib keeps a leading "//"; bubblewrap does not
  for (const std::string_view link : {"/var/tmp", "/var/run"}) {
    // The equality test comes first, so a path that passes starts_with is longer than the link and
    // the index is in range.
    if (path == link || (path.starts_with(link) && path[link.size()] == '/')) return false;
  }
  return true;
}

SandboxFacts probe_sandbox_facts(const EnvironmentVariable& env, const ExecutableCheck& executable,
                                 const TrialRun& try_bubblewrap, std::string runtime_folder) {
  SandboxFacts facts;
  facts.user_override = env(engine_sandbox_variable).has_value();
  facts.bubblewrap = executable(bubblewrap_path);
  facts.dbus_proxy = executable(dbus_proxy_path);
  facts.runtime_folder = std::move(runtime_folder);
  // Reads the facts filled in above, so it has to follow them. The trial stands last in the chain
  // because it starts a process.
  facts.namespaces_work = !facts.user_override && facts.bubblewrap && facts.dbus_proxy &&
                          runtime_folder_fits_sandbox(facts.runtime_folder) && try_bubblewrap();
  return facts;
}

std::optional<std::string> own_cache_folder(const char* xdg_cache_home, const char* home,
                                            std::string_view identifier) {
  return settings::xdg_folder(xdg_cache_home, home, ".cache", identifier);
}

// Sets the variable, makes GLib read it, then puts the user's value back. The environment is
// shared by the whole process, so no other thread may be reading or changing it meanwhile.
bool confine_cache_folder(const std::string& folder) {
  // A folder that cannot be made is not bound by the engine: the web processes get none.
  g_mkdir_with_parents(folder.c_str(), 0700);
  const char* user_value = g_getenv("XDG_CACHE_HOME");
  // Copied, because g_setenv may invalidate the pointer g_getenv returned. An empty value is kept
  // apart from an unset one, so each is restored as it was.
  const std::optional<std::string> kept = user_value ? std::optional<std::string>(user_value) : std::nullopt;
  g_setenv("XDG_CACHE_HOME", folder.c_str(), TRUE);
  // This call makes GLib settle on the folder; if it had settled on another earlier, the
  // comparison is false.
  const bool taken = folder == g_get_user_cache_dir();
  if (kept) {
    g_setenv("XDG_CACHE_HOME", kept->c_str(), TRUE);
  } else {
    g_unsetenv("XDG_CACHE_HOME");
  }
  return taken;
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
        // Starting is not enough: bubblewrap can start and then exit with an error when the
        // namespaces are refused, so the exit status decides.
        return started && g_spawn_check_wait_status(status, nullptr);
      },
      g_get_user_runtime_dir());
}

}  // namespace talvero::runtime
