#pragma once
// Whether the file a program was started from now holds another program: what a
// package upgrade does to a running program (a new file renamed over the path, or the
// old one written over in place).
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

namespace talvero::util {

// What tells one file from another: the file itself, its size and its last change.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::timespec modified{};
  bool executable = false;  // a regular file that its owner may run

  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && executable == o.executable;
  }
};

// The identity of the file at `path`, following symbolic links (the running program's
// own through "/proc/self/exe", even after it was replaced); nothing when it is missing.
std::optional<FileIdentity> file_identity(const std::string& path);

// Whether `now`, the file at the path that `running` was started from, is a new program:
// there, runnable, and another file or the same file changed. A removed file, or one
// that cannot be run, is no new version.
bool holds_new_program(const FileIdentity& running, const std::optional<FileIdentity>& now);

}  // namespace talvero::util
