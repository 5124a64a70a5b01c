#pragma once
// Whether the web engine runs page content in its sandbox (bubblewrap, with the D-Bus
// proxy between the web processes and the buses). Decided once at start-up, before the
// first web process starts, from plain facts; the decision is pure. Probing the facts
// looks for the two programs where the engine starts them and makes one trial run of
// bubblewrap.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvero::runtime {

// Where the engine starts them (fixed when the engine was built; the Debian paths).
inline constexpr std::string_view bubblewrap_path = "/usr/bin/bwrap";
inline constexpr std::string_view dbus_proxy_path = "/usr/bin/xdg-dbus-proxy";
// Setting it (any value) makes the engine leave its sandbox off.
inline constexpr std::string_view engine_sandbox_variable = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

struct SandboxFacts {
  bool user_override = false;        // the user set engine_sandbox_variable
  bool bubblewrap = false;           // bubblewrap_path is an executable file
  bool dbus_proxy = false;           // dbus_proxy_path is an executable file
  bool namespaces_work = false;      // a trial run of bubblewrap in new namespaces succeeded
  // The runtime folder the engine gives the web processes (GLib's user runtime folder:
  // XDG_RUNTIME_DIR, or the cache folder where it is unset).
  std::string runtime_folder;
};

// Whether the engine's sandbox can hold `folder` as the web processes' runtime folder.
// The engine's layout makes the runtime folder before it turns /var/tmp and /var/run into
// links to /tmp and /run; a runtime folder below either would leave a real folder where
// the link goes, and bubblewrap, then the program, would fail ("Can't make symlink at
// /var/tmp"). The path is judged as written, after "." and ".." and repeated slashes are
// folded.
bool runtime_folder_fits_sandbox(std::string_view folder);

struct SandboxDecision {
  bool enabled = false;
  // One line for standard error when the sandbox is off for want of something; empty
  // when it is on, or when the user turned it off.
  std::string notice;
  bool operator==(const SandboxDecision&) const = default;
};

SandboxDecision decide_sandbox(const SandboxFacts& facts);

using EnvironmentVariable = std::function<std::optional<std::string>(std::string_view name)>;
using ExecutableCheck = std::function<bool(std::string_view path)>;
using TrialRun = std::function<bool()>;

// The facts: the trial run is made only when both programs are there, the runtime folder
// fits and the user has not turned the sandbox off.
SandboxFacts probe_sandbox_facts(const EnvironmentVariable& env, const ExecutableCheck& executable,
                                 const TrialRun& try_bubblewrap, std::string runtime_folder);
// The facts of this process and machine.
SandboxFacts probe_sandbox_facts();

// The engine binds the user's cache folder (as GLib gives it in this process) read-write
// into every sandboxed web process; the user's cache folder holds every other program's
// caches. The program's own cache folder takes its place: <cache folder>/<identifier>,
// where the cache folder is XDG_CACHE_HOME when that is an absolute path, else
// $HOME/.cache. Nothing when neither is available. Null pointers stand for unset variables.
std::optional<std::string> own_cache_folder(const char* xdg_cache_home, const char* home,
                                            std::string_view identifier);

// Makes `folder` (created, readable by the user alone) the cache folder that GLib gives in
// this process from now on, while the environment keeps the user's own value for every
// program started later (the openers' programs, the engine's processes). GLib reads the
// folder once, so this must come before anything asks for it. Whether GLib gives `folder`
// afterwards.
bool confine_cache_folder(const std::string& folder);

}  // namespace talvero::runtime
