#pragma once
// The family `path`: the user's folders by kind, and path operations on text with the
// POSIX meaning a web developer knows from a path module ("/" separated, "." and ".."
// segments). All of it is pure; the glue supplies the environment.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "families/family.hpp"

namespace talvero::families {

// ---- path operations ------------------------------------------------------------

// Resolves "." and ".." segments and repeated slashes; keeps a leading "/" and a
// trailing slash; "" becomes ".". A relative path keeps the ".." it cannot resolve.
[[nodiscard]] std::string normalize_path(std::string_view path);
// The non-empty segments joined by "/", normalized; "." when all are empty.
[[nodiscard]] std::string join_paths(const std::vector<std::string>& segments);
// Works from the last segment back to the first absolute one, starting from `cwd`
// when there is none; normalized, without a trailing slash.
[[nodiscard]] std::string resolve_paths(const std::vector<std::string>& segments, std::string_view cwd);
// Everything before the last segment: "/a/b/" -> "/a", "a" -> ".", "/" -> "/".
[[nodiscard]] std::string path_dirname(std::string_view path);
// The last segment, trailing slashes ignored; `ext` is cut from its end unless it is
// the whole name: ("/a/b.txt", ".txt") -> "b", ("/a/b/") -> "b", ("/") -> "".
[[nodiscard]] std::string path_basename(std::string_view path, std::string_view ext = {});
// From the last "." of the last segment, unless that segment starts there or has none:
// "a.b.c" -> ".c", "index." -> ".", ".bashrc" -> "".
[[nodiscard]] std::string path_extname(std::string_view path);
[[nodiscard]] bool path_is_absolute(std::string_view path);

// ---- folders by kind ------------------------------------------------------------

// The page API's `BaseDirectory` numbers.
enum class BaseDirectory : std::uint32_t {
  audio = 1,
  cache = 2,
  config = 3,
  data = 4,
  local_data = 5,
  document = 6,
  download = 7,
  picture = 8,
  public_share = 9,
  video = 10,
  resource = 11,
  temp = 12,
  app_config = 13,
  app_data = 14,
  app_local_data = 15,
  app_cache = 16,
  app_log = 17,
  desktop = 18,
  executable = 19,
  font = 20,
  home = 21,
  runtime = 22,
  template_ = 23,
};

// The user directories of xdg-user-dirs by their key ("MUSIC", "DESKTOP", ...).
using UserDirectories = std::map<std::string, std::string, std::less<>>;

// What the folders are made from. Environment values are raw: unset is nothing, and a
// relative XDG value counts as unset, as the XDG base-directory rules say.
struct PathEnvironment {
  std::string home;
  std::optional<std::string> xdg_config_home, xdg_data_home, xdg_cache_home, xdg_runtime_dir, xdg_bin_home;
  std::optional<std::string> tmpdir;
  UserDirectories user_dirs;    // only the ones the desktop defines
  std::string executable_dir;   // the folder that holds the running program
  std::string identifier;       // the application's own folders are named after it
};

// The folder, or an error when this desktop defines none of that kind.
[[nodiscard]] util::Result<std::string> resolve_directory(BaseDirectory kind, const PathEnvironment& env);

// The family "path". `environment` is asked once per call (folders may change while
// the program runs); `cwd` gives the working folder for `resolve`.
struct PathHost {
  std::function<PathEnvironment()> environment;
  std::function<std::string()> cwd;
};
[[nodiscard]] Family make_path_family(PathHost host);

}  // namespace talvero::families
