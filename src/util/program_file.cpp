/*
 * Takes a snapshot of a file's identity with stat and compares two snapshots to tell whether a
 * program was replaced.
 */
#include "util/program_file.hpp"

#include <sys/stat.h>

namespace talvero::util {

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{.device = st.st_dev,
                      .inode = st.st_ino,
                      .size = st.st_size,
                      .modified = st.st_mtim,
                      .executable = S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0};
}

bool holds_new_program(const FileIdentity& running, const std::optional<FileIdentity>& now) {
  // The size test keeps an empty file, such as one created but not yet written, from counting.
  return now && now->executable && now->size > 0 && !(*now == running);
}

}  // namespace talvero::util
