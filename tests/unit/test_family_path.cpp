/*
 * Checks the path text functions, the choice of base directories from an environment, and the
 * command family that exposes both. The functions are called directly, mostly from tables whose
 * rows pair an input with the exact text expected back. The family test builds a family from two
 * callables, one giving the environment and one the working directory, and sends it JSON commands.
 * Environments and working directories are fixed values, not read from the machine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families/path/path.hpp"

namespace talvero::families {
namespace {

TEST(PathOperations, OneTable) {
  // For join and resolve, the whole of in is the path list. The other four ops read in[0], so
  // their rows need at least one entry, even if it is an empty string.
  struct Case {
    const char* op;
    std::vector<std::string> in;
    std::string out;
  };
  // normalize and join keep one trailing slash, while resolve drops it. In resolve the last
  // absolute entry wins: {"/a", "", "/b", "", "c", ""} starts over at "/b", and empty entries add
  // nothing. Surplus ".." stays in a relative path but vanishes at the root, so "../a/../../b"
  // gives "../../b" and "/.." gives "/".
  const std::vector<Case> cases = {
      {"normalize", {""}, "."},
      {"normalize", {"./"}, "./"},
      {"normalize", {"a/.."}, "."},
      {"normalize", {"a/../"}, "./"},
      {"normalize", {"a/../.."}, ".."},
      {"normalize", {"../a/../../b"}, "../../b"},
      {"normalize", {"/../a/./b/"}, "/a/b/"},
      {"normalize", {"//a//b"}, "/a/b"},
      {"normalize", {"/.."}, "/"},
      {"normalize", {"/ä/ö/../ü"}, "/ä/ü"},
      {"join", {"a", "", "/b/", "../c/"}, "a/c/"},
      {"join", {"", ""}, "."},
      {"join", {"/", ".."}, "/"},
      {"join", {"/home/x", "Dokumente/Rechnung €.pdf"}, "/home/x/Dokumente/Rechnung €.pdf"},
      {"resolve", {"a", "/b", "c/"}, "/b/c"},
      {"resolve", {"a/b", "../c"}, "/work/a/c"},
      {"resolve", {}, "/work"},
      {"resolve", {"", "/"}, "/"},
      {"resolve", {"../../.."}, "/"},
      {"resolve", {"/a", "", "/b", "", "c", ""}, "/b/c"},
      {"resolve", {"/a", "b/", "", "./c/.."}, "/a/b"},
      {"dirname", {"/a/b/"}, "/a"},
      {"dirname", {"a/b//"}, "a"},
      {"dirname", {"a"}, "."},
      {"dirname", {""}, "."},
      {"dirname", {"/"}, "/"},
      {"dirname", {"//a"}, "/"},
      {"dirname", {"/a"}, "/"},
      {"basename", {"/a/b.txt"}, "b.txt"},
      {"basename", {"/a/b.txt", ".txt"}, "b"},
      {"basename", {"/a/b.txt", "txt"}, "b."},
      {"basename", {"/a/b.txt", ".pdf"}, "b.txt"},
      {"basename", {"/a/.txt", ".txt"}, ".txt"},  // never cut to nothing
      {"basename", {"/a/b/"}, "b"},
      {"basename", {"/"}, ""},
      {"basename", {""}, ""},
      {"basename", {"/x/façade.html", ".html"}, "façade"},
      {"extname", {"a.b.c"}, ".c"},
      {"extname", {"index."}, "."},
      {"extname", {".bashrc"}, ""},
      {"extname", {"a/b.c/d"}, ""},
      {"extname", {"a/b.c/"}, ".c"},
      {"extname", {".."}, ""},
      {"extname", {"rapport.é"}, ".é"},
  };
  for (const Case& c : cases) {
    const std::string op = c.op;
    std::string got;
    if (op == "normalize") got = normalize_path(c.in[0]);
    if (op == "join") got = join_paths(c.in);
    // The base applies when no entry is absolute: {"a/b", "../c"} becomes /work/a/b/../c, then
    // /work/a/c.
    if (op == "resolve") got = resolve_paths(c.in, "/work");
    if (op == "dirname") got = path_dirname(c.in[0]);
    // The suffix is matched as plain text, so "txt" without its dot turns "b.txt" into "b.".
    if (op == "basename") got = path_basename(c.in[0], c.in.size() > 1 ? c.in[1] : "");
    if (op == "extname") got = path_extname(c.in[0]);
    EXPECT_EQ(got, c.out) << op << " " << ::testing::PrintToString(c.in);
  }
  EXPECT_TRUE(path_is_absolute("/a"));
  EXPECT_FALSE(path_is_absolute("a/b"));
  EXPECT_FALSE(path_is_absolute(""));
}

// Long inputs: each segment is read once (a resolve that rebuilt its text for each of
// these segments took seconds).
TEST(PathOperations, ManySegments) {
  std::vector<std::string> segments(160000, "ab");
  // The checks below cut their answers out of this text by offset, so a new prefix or segment
  // length needs new offsets.
  std::string expected = "/work";
  for (std::size_t i = 0; i < segments.size(); ++i) expected += "/ab";
  // (Compared as booleans: a failure would print half a megabyte.)
  EXPECT_TRUE(resolve_paths(segments, "/work") == expected);
  // Offset 6 skips "/work" and the slash after it, since join adds no base directory.
  EXPECT_TRUE(join_paths(segments) == expected.substr(6));
  segments[1000] = "/x";
  segments.back() = "..";
  // The absolute entry discards the base and the 1000 entries before it. Indexes 1001 to 159998
  // hold 158998 plain entries, and the closing ".." removes one of them, leaving 158997 copies of
  // "/ab" at three bytes each.
  EXPECT_TRUE(resolve_paths(segments, "/work") == "/x" + expected.substr(5, 3 * 158997));
  EXPECT_EQ(resolve_paths({"a", "b"}, ""), "/a/b");  // a cwd that is not absolute: as before
}

TEST(ResolveDirectory, FromTheEnvironment) {
  PathEnvironment unset;
  unset.home = "/home/u";
  unset.identifier = "com.talvero.desktop";
  unset.executable_dir = "/usr/bin";

  PathEnvironment set = unset;
  set.xdg_config_home = "/cfg";
  // data returns this value with its slash kept, while the app folders are joined to it without
  // doubling the slash.
  set.xdg_data_home = "/data/";
  set.xdg_cache_home = "/cache";
  set.xdg_runtime_dir = "/run/user/1000";
  set.xdg_bin_home = "/bin-home";
  set.tmpdir = "/var/tmp";
  set.user_dirs = {{"MUSIC", "/home/u/Muziek"}, {"DOWNLOAD", "/home/u/Téléchargements"}, {"DESKTOP", "/home/u/Desktop"}};

  PathEnvironment relative = unset;  // relative values are ignored
  relative.xdg_config_home = "cfg";
  // An empty value counts as not set, so the folder below home is used.
  relative.xdg_data_home = "";
  relative.xdg_cache_home = "./cache";
  relative.xdg_runtime_dir = "run";
  relative.tmpdir = "tmp";
  relative.user_dirs = {{"MUSIC", "Muziek"}};

  using B = BaseDirectory;
  struct Case {
    B kind;
    // Points at one of the environments above, which must stay alive until the loop has run.
    const PathEnvironment* env;
    std::string out;  // starting with "!": the error text after it
  };
  // The app folders append the identifier to the config, data or cache folder, and app_log adds
  // "logs" below the data one. temp falls back to /tmp, but runtime and the user folders have no
  // fallback and give an error naming the folder.
  const std::vector<Case> cases = {
      {B::config, &unset, "/home/u/.config"},
      {B::config, &set, "/cfg"},
      {B::config, &relative, "/home/u/.config"},
      {B::data, &set, "/data/"},
      {B::local_data, &relative, "/home/u/.local/share"},
      {B::cache, &set, "/cache"},
      {B::cache, &relative, "/home/u/.cache"},
      {B::app_config, &set, "/cfg/com.talvero.desktop"},
      {B::app_data, &unset, "/home/u/.local/share/com.talvero.desktop"},
      {B::app_local_data, &set, "/data/com.talvero.desktop"},
      {B::app_cache, &unset, "/home/u/.cache/com.talvero.desktop"},
      {B::app_log, &set, "/data/com.talvero.desktop/logs"},
      {B::executable, &set, "/bin-home"},
      {B::executable, &unset, "/home/u/.local/bin"},
      {B::font, &unset, "/home/u/.local/share/fonts"},
      {B::home, &unset, "/home/u"},
      {B::runtime, &set, "/run/user/1000"},
      {B::runtime, &unset, "!this desktop defines no runtime folder"},
      {B::runtime, &relative, "!this desktop defines no runtime folder"},
      {B::temp, &set, "/var/tmp"},
      {B::temp, &relative, "/tmp"},
      {B::resource, &unset, "/usr/bin"},
      {B::audio, &set, "/home/u/Muziek"},
      {B::audio, &unset, "!this desktop defines no audio folder"},
      {B::audio, &relative, "!this desktop defines no audio folder"},
      {B::download, &set, "/home/u/Téléchargements"},
      {B::desktop, &set, "/home/u/Desktop"},
      {B::document, &set, "!this desktop defines no document folder"},
      {B::picture, &set, "!this desktop defines no picture folder"},
      {B::public_share, &set, "!this desktop defines no public folder"},
      {B::template_, &set, "!this desktop defines no template folder"},
      {B::video, &set, "!this desktop defines no video folder"},
  };
  for (const Case& c : cases) {
    const auto got = resolve_directory(c.kind, *c.env);
    // Folds success and error into one string so that one table covers both. The mark cannot be
    // taken for a path, as the paths expected here begin with a slash.
    const std::string text = got ? got.value() : "!" + got.error();
    EXPECT_EQ(text, c.out) << static_cast<int>(c.kind);
  }
  // With neither xdg_config_home nor home there is nothing to put .config under, so the call must
  // fail.
  PathEnvironment homeless = unset;
  homeless.home = "";
  EXPECT_FALSE(resolve_directory(B::config, homeless).ok());
}

TEST(PathFamily, ArgumentsAndAnswers) {
  PathEnvironment env;
  env.home = "/home/u";
  env.identifier = "com.talvero.desktop";
  const Family family = make_path_family({[env] { return env; }, [] { return std::string("/srv"); }});
  const auto call = [&](std::string command, json body) {
    // The sink writes to this by reference and it is returned right after handle, so the reply has
    // to arrive before handle returns.
    json out;
    bridge::CommandCall c;
    c.command = std::move(command);
    c.body = std::move(body);
    bridge::ReplySink sink([&](bridge::InvokeReply r) {
      out = {{"ok", r.is_ok()}, {"value", json::parse(*r.json_text())}};
    });
    family.record().handle(std::move(c), sink);
    return out;
  };
  // Directories arrive as numbers. 1 is a known folder that this environment does not define, so
  // the resolver's own error comes back, while 0 and 24 are refused as invalid arguments. A path
  // sent along is joined and normalized: "x/../settings.json" ends as settings.json.
  const std::vector<std::tuple<std::string, json, bool, json>> cases = {
      {"resolve_directory", {{"directory", 21}}, true, "/home/u"},
      {"resolve_directory", {{"directory", 13}, {"path", "x/../settings.json"}}, true,
       "/home/u/.config/com.talvero.desktop/settings.json"},
      {"resolve_directory", {{"directory", 1}}, false, "this desktop defines no audio folder"},
      {"resolve_directory", {{"directory", 0}}, false,
       "invalid args `directory` for command `resolve_directory`: unknown base directory 0"},
      {"resolve_directory", {{"directory", 24}}, false,
       "invalid args `directory` for command `resolve_directory`: unknown base directory 24"},
      {"resolve_directory", json::object(), false, "command resolve_directory missing required key directory"},
      {"resolve", {{"paths", {"a", ".."}}}, true, "/srv"},
      {"join", {{"paths", "a"}}, false, "invalid args `paths` for command `join`: expected an array, got a string"},
      {"basename", {{"path", "/a/b.c"}, {"ext", ".c"}}, true, "b"},
      {"is_absolute", {{"path", "/"}}, true, true},
      {"extname", json::object(), false, "command extname missing required key path"},
  };
  for (const auto& [command, body, ok, value] : cases) {
    const json reply = call(command, body);
    EXPECT_EQ(reply["ok"], ok) << command << body;
    EXPECT_EQ(reply["value"], value) << command << body;
  }
}

}  // namespace
}  // namespace talvero::families
