/*
 * Cleans, joins and takes apart slash-separated paths as plain text, without looking at the disk,
 * and works out the desktop's folders from an environment that the caller passes in. Joining and
 * resolving both end in normalize_path, so dot segments are settled in one place.
 * resolve_directory builds its defaults with join_paths, starting from an absolute home. The page
 * commands at the end decode their arguments and hand them to these functions; only the folder and
 * resolve commands ask the host, anew at each call.
 */
#include "families/path/path.hpp"

#include <utility>

namespace talvero::families {

// ---- path operations ------------------------------------------------------------

namespace {

// Skips empty pieces, so "/a//b/" gives "a" and "b"; the caller must note leading and trailing
// slashes itself. The views point into the text behind `path`, which has to outlive them.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) segments.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// The last segment, without trailing slashes; empty for "" and "/".
std::string_view last_segment(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string normalize_path(std::string_view path) {
  if (path.empty()) return ".";
  // The split loses both outer slashes, so they are noted first: "/a/../../b/" keeps "b" alone and
  // comes out as "/b/".
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> kept;
  for (std::string_view segment : split_segments(path)) {
    if (segment == ".") continue;
    if (segment == "..") {
      // A ".." cancels the name before it, but never another "..": "../../a" stays as it is. In an
      // absolute path with nothing left to cancel it is dropped, since the root has no parent.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(segment);
      }
      continue;
    }
    kept.push_back(segment);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  // A relative path that cancels out, such as "a/..", leaves ".". This comes before the trailing
  // slash, so "a/../" gives "./" and not "/".
  if (out.empty()) out = ".";
  if (trailing && out != "/") out += '/';
  return out;
}

std::string join_paths(const std::vector<std::string>& segments) {
  std::string joined;
  for (const std::string& segment : segments) {
    // An empty segment would otherwise add a slash at the end: {"a", ""} gives "a", not "a/". A
    // later absolute segment does not start over: {"a", "/b"} gives "a/b".
    if (segment.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += segment;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& segments, std::string_view cwd) {
  // From the last absolute segment on (or from `cwd` when none is), joined once.
  std::size_t first = segments.size();
  while (first > 0 && !path_is_absolute(segments[first - 1])) --first;
  // `first` is one past the last absolute segment. For {"a", "/b", "c"} it stops at 2, so the loop
  // starts at index 1 and builds "/b/c"; at 0 there was none and `cwd` goes in front.
  const bool from_cwd = first == 0;
  std::string resolved = from_cwd ? std::string(cwd) : std::string();
  for (std::size_t i = from_cwd ? 0 : first - 1; i < segments.size(); ++i) {
    if (segments[i].empty()) continue;
    if (from_cwd || !resolved.empty()) resolved += '/';
    resolved += segments[i];
  }
  std::string normal = normalize_path(resolved);
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string path_dirname(std::string_view path) {
  // Read before the slashes are stripped: "/" becomes empty below, and only this flag then tells
  // it from a bare name such as "a".
  const bool absolute = path_is_absolute(path);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return absolute ? "/" : ".";
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  // An empty parent means that nothing but leading slashes came before the last segment: "/a"
  // gives "/".
  return parent.empty() ? "/" : std::string(parent);
}

std::string path_basename(std::string_view path, std::string_view ext) {
  std::string_view name = last_segment(path);
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.remove_suffix(ext.size());
  return std::string(name);
}

std::string path_extname(std::string_view path) {
  const std::string_view name = last_segment(path);
  const std::size_t dot = name.rfind('.');
  // For ".." the last dot is at index 1, so the test for index 0 misses it and the name is ruled
  // out by itself.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return "";
  return std::string(name.substr(dot));
}

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// ---- folders by kind ------------------------------------------------------------

namespace {

std::optional<std::string> absolute_or_none(const std::optional<std::string>& value) {
  if (value && path_is_absolute(*value)) return value;
  return std::nullopt;
}

// An absolute value is returned as it stands, while the fallback is normalized by the join: home
// "/home/u" with ".config" gives "/home/u/.config".
std::string base_or(const std::optional<std::string>& value, const std::string& home, std::string_view fallback) {
  if (auto absolute = absolute_or_none(value)) return *absolute;
  return join_paths({home, std::string(fallback)});
}

// A missing entry and a relative one fail alike, with no fallback under the home folder; `kind`
// serves only the error text.
util::Result<std::string> user_dir(const PathEnvironment& env, std::string_view key, std::string_view kind) {
  const auto it = env.user_dirs.find(key);
  if (it == env.user_dirs.end() || !path_is_absolute(it->second))
    return util::Error{"this desktop defines no " + std::string(kind) + " folder"};
  return it->second;
}

}  // namespace

util::Result<std::string> resolve_directory(BaseDirectory kind, const PathEnvironment& env) {
  // Checked before the switch, so every kind fails without an absolute home, even those that do
  // not use it, such as temp.
  if (!path_is_absolute(env.home)) return util::Error{"the home folder is unknown"};
  const std::string config = base_or(env.xdg_config_home, env.home, ".config");
  const std::string data = base_or(env.xdg_data_home, env.home, ".local/share");
  const std::string cache = base_or(env.xdg_cache_home, env.home, ".cache");
  const auto own = [&](const std::string& base) { return join_paths({base, env.identifier}); };
  switch (kind) {
    case BaseDirectory::audio:
      return user_dir(env, "MUSIC", "audio");
    case BaseDirectory::cache:
      return cache;
    case BaseDirectory::config:
      return config;
    case BaseDirectory::data:
    case BaseDirectory::local_data:
      return data;
    case BaseDirectory::document:
      return user_dir(env, "DOCUMENTS", "document");
    case BaseDirectory::download:
      return user_dir(env, "DOWNLOAD", "download");
    case BaseDirectory::picture:
      return user_dir(env, "PICTURES", "picture");
    case BaseDirectory::public_share:
      return user_dir(env, "PUBLICSHARE", "public");
    case BaseDirectory::video:
      return user_dir(env, "VIDEOS", "video");
    case BaseDirectory::desktop:
      return user_dir(env, "DESKTOP", "desktop");
    case BaseDirectory::template_:
      return user_dir(env, "TEMPLATES", "template");
    case BaseDirectory::resource:
      if (!path_is_absolute(env.executable_dir)) return util::Error{"the program's folder is unknown"};
      return env.executable_dir;
    case BaseDirectory::temp:
      return absolute_or_none(env.tmpdir).value_or("/tmp");
    case BaseDirectory::app_config:
      return own(config);
    case BaseDirectory::app_data:
    case BaseDirectory::app_local_data:
      return own(data);
    case BaseDirectory::app_cache:
      return own(cache);
    case BaseDirectory::app_log:
      return join_paths({own(data), "logs"});
    case BaseDirectory::executable:
      if (auto bin = absolute_or_none(env.xdg_bin_home)) return *bin;
      // The join resolves the "..": data "/home/u/.local/share" gives "/home/u/.local/bin".
      return join_paths({data, "../bin"});
    case BaseDirectory::font:
      return join_paths({data, "fonts"});
    case BaseDirectory::home:
      return env.home;
    case BaseDirectory::runtime:
      if (auto runtime = absolute_or_none(env.xdg_runtime_dir)) return *runtime;
      return util::Error{"this desktop defines no runtime folder"};
  }
  // Reached only by a number outside the enumerators, which a cast can produce.
  return util::Error{"unknown base directory"};
}

// ---- the family -----------------------------------------------------------------

namespace {

struct DirectoryArgs {
  std::uint32_t directory = 0;
  std::optional<std::string> path;
};
DirectoryArgs decode_directory(ArgReader& r) {
  DirectoryArgs args{r.required<std::uint32_t>("directory"), r.optional<std::string>("path")};
  // The range runs from 1 to the highest enumerator, so a kind added after template_ must also
  // move this bound. After a failed read the check is skipped, as the number may not be real.
  if (!r.failed() && (args.directory < 1 || args.directory > static_cast<std::uint32_t>(BaseDirectory::template_)))
    r.invalid("directory", "unknown base directory " + std::to_string(args.directory));
  return args;
}

struct PathsArgs {
  std::vector<std::string> paths;
};
PathsArgs decode_paths(ArgReader& r) { return {r.required<std::vector<std::string>>("paths")}; }

struct PathArgs {
  std::string path;
};
PathArgs decode_path(ArgReader& r) { return {r.required<std::string>("path")}; }

struct BasenameArgs {
  std::string path;
  std::optional<std::string> ext;
};
BasenameArgs decode_basename(ArgReader& r) {
  return {r.required<std::string>("path"), r.optional<std::string>("ext")};
}

// A command that answers a pure function of one path.
template <class F>
FamilyCommand path_command(std::string name, F f) {
  return command(std::move(name), decode_path,
                 [f](PathArgs a, const CommandCall&, ReplySink& sink) { sink.resolve(f(a.path)); });
}

}  // namespace

Family make_path_family(PathHost host) {
  // The handlers hold the host through a shared pointer, so it stays alive after this function
  // returns.
  auto shared = std::make_shared<const PathHost>(std::move(host));
  return Family(
      "path",
      {
          command("resolve_directory", decode_directory,
                  [shared](DirectoryArgs a, const CommandCall&, ReplySink& sink) {
                    auto folder = resolve_directory(static_cast<BaseDirectory>(a.directory), shared->environment());
                    // Joined, not resolved: a leading slash in `path` does not replace the folder,
                    // so "/home/u/Music" with "/a" gives "/home/u/Music/a".
                    if (folder && a.path && !a.path->empty()) folder = join_paths({folder.value(), *a.path});
                    answer(sink, folder ? util::Result<json>(folder.value()) : util::Error{folder.error()});
                  }),
          command("resolve", decode_paths,
                  [shared](PathsArgs a, const CommandCall&, ReplySink& sink) {
                    sink.resolve(resolve_paths(a.paths, shared->cwd()));
                  }),
          path_command("normalize", [](const std::string& p) { return normalize_path(p); }),
          command("join", decode_paths,
                  [](PathsArgs a, const CommandCall&, ReplySink& sink) { sink.resolve(join_paths(a.paths)); }),
          path_command("dirname", [](const std::string& p) { return path_dirname(p); }),
          command("basename", decode_basename,
                  [](BasenameArgs a, const CommandCall&, ReplySink& sink) {
                    // An absent `ext` becomes empty, which path_basename takes as nothing to cut.
                    sink.resolve(path_basename(a.path, a.ext.value_or("")));
                  }),
          path_command("extname", [](const std::string& p) { return path_extname(p); }),
          path_command("is_absolute", [](const std::string& p) { return path_is_absolute(p); }),
      });
}

}  // namespace talvero::families
