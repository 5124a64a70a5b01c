#include "runtime/gtk/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>

extern char** environ;

namespace talvero::runtime {
namespace {

std::vector<char*> c_arguments(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// Reaps the child when it ends, so that no zombie is left behind. The watch goes to the
// default main context, from whichever thread started the child.
void reap_later(pid_t pid) {
  g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
}

// posix_spawn's attribute and file-action objects for a detached start, destroyed on
// every path. `error` is 0 when both are ready.
class DetachedSpawn {
 public:
  DetachedSpawn() {
    if ((error = posix_spawnattr_init(&attr)) != 0) return;
    has_attr_ = true;
    if ((error = posix_spawn_file_actions_init(&actions)) != 0) return;
    has_actions_ = true;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if ((error = posix_spawnattr_setflags(&attr, flags)) != 0) return;
    if ((error = posix_spawnattr_setsigmask(&attr, &none)) != 0) return;
    if ((error = posix_spawnattr_setsigdefault(&attr, &all)) != 0) return;
    if ((error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)) != 0) return;
    if ((error = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0)) != 0) return;
    if ((error = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0)) != 0) return;
    error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
  ~DetachedSpawn() {
    if (has_actions_) posix_spawn_file_actions_destroy(&actions);
    if (has_attr_) posix_spawnattr_destroy(&attr);
  }
  DetachedSpawn(const DetachedSpawn&) = delete;
  DetachedSpawn& operator=(const DetachedSpawn&) = delete;

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  int error = 0;

 private:
  bool has_attr_ = false;
  bool has_actions_ = false;
};

}  // namespace

bool start_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  auto args = c_arguments(argv);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  reap_later(pid);
  return true;
}

int start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return ENOENT;
  DetachedSpawn setup;
  if (setup.error != 0) return setup.error;
  auto args = c_arguments(argv);
  pid_t pid = 0;
  // glibc reports a failed exec (and a failed setsid or open) as the return value, and
  // reaps the child that failed.
  if (const int error = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ); error != 0)
    return error;
  reap_later(pid);
  return 0;
}

}  // namespace talvero::runtime
