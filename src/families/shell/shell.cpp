/*
 * Turns a page's request to open a link into argument lists for desktop programs and starts the
 * first one that works. A request is decoded by read_open_args, then opener_commands resolves the
 * named program, tests the target against the rule and drops local-file parameters from mail
 * addresses; start_first walks the resulting lists. make_shell_family joins these steps to the
 * bridge: each open call becomes a piece of work for the pool, and its start goes through the
 * opener gate. The pieces share one immutable rule and a Windows Subsystem for Linux answer worked
 * out once, so they can run on several threads.
 */
#include "families/shell/shell.hpp"

#include <errno.h>
#include <string.h>

#include <array>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "families/shell/opener_throttle.hpp"
#include "util/i18n.hpp"
#include "util/text.hpp"

namespace talvero::families {
namespace {

using util::Error;
using util::Result;

// The built-in pattern with `\w` spelled out as the Unicode word class, so that it does
// not depend on what the regex library's own `\w` covers.
constexpr std::string_view unicode_word = R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])";

// A backslash and the character after it are consumed as a pair, so an escaped backslash followed
// by a plain "w" is not mistaken for the word class. The replacement is itself a bracketed class,
// so the pattern must use `\w` only outside brackets.
std::string expand_word_class(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'w') {
        out += unicode_word;
      } else {
        out.append(pattern.substr(i, 2));
      }
      ++i;
    } else {
      // A lone backslash at the very end also lands here and is copied, leaving the regex compiler
      // to report it.
      out += pattern[i];
    }
  }
  return out;
}

// On success the caller gets shared ownership of the compiled expression; on failure the library's
// message is copied out before the GError is freed.
Result<std::shared_ptr<GRegex>> compile(const std::string& pattern) {
  GError* error = nullptr;
  // UTF-8 with Unicode properties (GRegex's default); only a line feed ends a line, and
  // `$` matches only at the very end (not before a last line feed). Not compiled to
  // machine code: links are matched a few times a session, and the JIT compiler would
  // stay in memory for that.
  GRegex* regex = g_regex_new(pattern.c_str(),
                              static_cast<GRegexCompileFlags>(G_REGEX_NEWLINE_LF | G_REGEX_DOLLAR_ENDONLY),
                              static_cast<GRegexMatchFlags>(0), &error);
  if (!regex) {
    std::string text = error ? error->message : "invalid pattern";
    if (error) g_error_free(error);
    return Error{std::move(text)};
  }
  // The deleter drops GLib's own reference, so copies of a rule share one compiled expression, and
  // the last copy releases it.
  return std::shared_ptr<GRegex>(regex, g_regex_unref);
}

// Unicode lower-casing, as the "with" names are compared.
std::string lower(std::string_view text) {
  // g_utf8_strdown needs valid UTF-8. Other text comes back unchanged and then equals no key in
  // the program table.
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::string(text);
  std::unique_ptr<char, decltype(&g_free)> down(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())),
                                                g_free);
  return down ? std::string(down.get()) : std::string(text);
}

// Only the text is folded, so the needle must be given in lower case. A file that could not be
// read counts as not mentioning it.
bool contains_ascii_folded(const std::optional<std::string>& text, std::string_view needle) {
  return text && util::fold_ascii(*text).find(needle) != std::string::npos;
}

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  // Reads to the end of the stream instead of asking for a size, because files under /proc report
  // a size of zero. An empty file gives an empty string, not nullopt.
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

constexpr std::string_view open_command = "open";

// Gives -1 for anything but a hex digit, which callers test before doing arithmetic with the
// result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded (a malformed escape stays as it is), ASCII letters lower-cased.
std::string decoded_folded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie inside the text, so "%4" at the end stays as written. "%41ttach" gives
    // 4 * 16 + 1 = 65, an "A", which is folded below to make "attach". Decoding runs once: "%2541"
    // becomes "%41" and no further.
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      c = static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    }
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
  }
  return out;
}

// Whether a mail address's parameter ("name=value") asks the mail program for a local file.
bool names_local_file(std::string_view parameter) {
  // The split comes before decoding, so an "=" written as %3D stays part of the name or value it
  // stands in. Without an "=" the whole parameter is the name.
  const auto equals = parameter.find('=');
  const std::string name = decoded_folded(parameter.substr(0, equals));
  if (name == "attach" || name == "attachment" || name == "attachments") return true;
  if (equals == std::string_view::npos) return false;
  std::string value = decoded_folded(parameter.substr(equals + 1));
  // Leading blanks, including decoded ones such as "%20file:", must not hide the scheme. For a
  // value of blanks alone the search gives npos and the erase empties it.
  value.erase(0, value.find_first_not_of(" \t"));
  return value.starts_with("file:");
}

}  // namespace

// ---- OpenRule --------------------------------------------------------------------

OpenRule OpenRule::standard() {
  // Compiled on first use and shared by the rules returned later; C++ makes the initialisation of
  // a local static thread-safe.
  static const std::shared_ptr<GRegex> regex = [] {
    auto compiled = compile(expand_word_class(open_rule_pattern));
    // The pattern is fixed: failing to compile it is a fault of this file.
    g_assert(compiled.ok());
    return std::move(compiled).value();
  }();
  // The text keeps the short `\w` form, so the validation error shows the published pattern and
  // not the expanded one.
  return OpenRule(std::string(open_rule_pattern), regex);
}

// The null expression is what refuses every target. The text, a lookahead that can never succeed,
// only serves the error message.
OpenRule OpenRule::none() { return OpenRule("(?!)", nullptr); }

// The text kept for error messages includes the added anchors: "tel:.+" is reported as "^tel:.+$".
// Unlike the built-in pattern, it does not go through expand_word_class, so `\w` here has the
// regex library's own meaning.
Result<OpenRule> OpenRule::custom(std::string_view pattern) {
  std::string text = "^" + std::string(pattern) + "$";
  auto regex = compile(text);
  if (!regex) return Error{"invalid open pattern " + text + ": " + regex.error()};
  return OpenRule(std::move(text), std::move(regex).value());
}

Result<OpenRule> OpenRule::from_settings(const nlohmann::json& settings) {
  if (settings.is_null()) return standard();
  if (!settings.is_object()) return Error{"the shell settings are not an object"};
  const auto open = settings.find("open");
  // A missing key and true both mean the built-in rule, so a boolean that reaches the next test
  // can only be false. An explicit null for "open" is neither boolean nor string and ends in the
  // error.
  if (open == settings.end() || (open->is_boolean() && open->get<bool>())) return standard();
  if (open->is_boolean()) return none();
  if (open->is_string()) return custom(open->get<std::string>());
  return Error{"the shell setting \"open\" is neither a boolean nor a pattern"};
}

bool OpenRule::matches(std::string_view target) const {
  if (!regex_) return false;
  // GRegex expects a valid UTF-8 subject, so this test has to come before the match.
  if (!g_utf8_validate_len(target.data(), target.size(), nullptr)) return false;
  if (has_control_character(target)) return false;
  // The length is passed because a string_view need not end in NUL. With no GError asked for, a
  // match that fails with an error, such as a backtracking limit, counts as no match.
  return g_regex_match_full(regex_.get(), target.data(), static_cast<gssize>(target.size()), 0,
                            static_cast<GRegexMatchFlags>(0), nullptr, nullptr);
}

// ---- Programs --------------------------------------------------------------------

std::optional<std::string_view> program_for(std::string_view with) {
  // Keys must be in lower case, as the name is lowered before the comparison: "Google Chrome"
  // finds "google chrome" and starts google-chrome. The views point to string literals, so the
  // result stays valid after the call.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> table{{
      {"open", "open"},
      {"start", "start"},
      {"xdg-open", "xdg-open"},
      {"gio", "gio"},
      {"gnome-open", "gnome-open"},
      {"kde-open", "kde-open"},
      {"wslview", "wslview"},
      {"firefox", "firefox"},
      {"chrome", "google-chrome"},
      {"google chrome", "google-chrome"},
      {"chromium", "chromium"},
      {"safari", "safari"},
  }};
  const std::string name = lower(with);
  for (const auto& [key, program] : table) {
    if (key == name) return program;
  }
  return std::nullopt;
}

// The target must stay the last element: the open handler takes its gate key from there.
std::vector<std::string> named_opener(std::string_view program, std::string_view target) {
  if (program == "gio") return {"gio", "open", std::string(target)};
  return {std::string(program), std::string(target)};
}

// As in named_opener, each list ends with the target, and the result is never empty.
std::vector<std::vector<std::string>> default_openers(std::string_view target, bool under_wsl) {
  const std::string t(target);
  std::vector<std::vector<std::string>> list;
  if (under_wsl) list.push_back({"wslview", t});
  list.push_back({"xdg-open", t});
  list.push_back({"gio", "open", t});
  list.push_back({"gnome-open", t});
  list.push_back({"kde-open", t});
  return list;
}

// ---- Windows Subsystem for Linux -------------------------------------------------

bool is_wsl(const WslProbe& probe) {
  const bool microsoft =
      contains_ascii_folded(probe.osrelease, "microsoft") || contains_ascii_folded(probe.version, "microsoft");
  if (!microsoft) return false;
  const bool container = probe.dockerenv || (probe.cgroup && probe.cgroup->find("docker") != std::string::npos);
  return !container;
}

WslProbe read_wsl_probe() {
  WslProbe probe;
  probe.osrelease = read_file("/proc/sys/kernel/osrelease");
  // The second file is read only when the first does not settle the question. Leaving it unset
  // otherwise cannot change the answer, since is_wsl needs just one of the two to match.
  if (!contains_ascii_folded(probe.osrelease, "microsoft")) probe.version = read_file("/proc/version");
  probe.dockerenv = g_file_test("/.dockerenv", G_FILE_TEST_EXISTS);
  probe.cgroup = read_file("/proc/self/cgroup");
  return probe;
}

bool running_under_wsl() {
  static const bool answer = is_wsl(read_wsl_probe());  // initialised once, thread-safe
  return answer;
}

// ---- Arguments and errors --------------------------------------------------------

OpenArgs read_open_args(families::ArgReader& reader) {
  // Braced initialisers are evaluated left to right, so "path" is read before "with".
  return {reader.required<std::string>("path"), reader.optional<std::string>("with")};
}

Result<OpenArgs> decode_open_args(const bridge::InvokeBody& body) {
  families::ArgReader reader(open_command, body);
  OpenArgs args = read_open_args(reader);
  // The reader records a failure instead of throwing, so the arguments are usable only once this
  // test has passed.
  if (reader.failed()) return Error{reader.error()};
  return args;
}

std::string validation_error_text(std::string_view pattern) {
  return "Scoped command argument at position 0 was found, but failed regex validation " + std::string(pattern);
}

// For ENOENT in an English locale this gives "Scoped shell IO error: No such file or directory (os
// error 2)".
std::string io_error_text(int error_number) {
  std::array<char, 256> buffer{};
  const char* text = strerror_r(error_number, buffer.data(), buffer.size());  // GNU: may return a static text
  return "Scoped shell IO error: " + std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

// ---- Targets ---------------------------------------------------------------------

bool has_control_character(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a C0 control
    // without this cast.
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x20 || byte == 0x7f) return true;
    if (byte < 0x80) {
      ++p;
      continue;
    }
    // C1 controls and the two separators take several bytes in UTF-8, so they are found only after
    // decoding: U+0085 is the pair C2 85. The results -1 and -2 stand for an invalid and a cut-off
    // sequence.
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++p;  // not UTF-8: the byte alone
      continue;
    }
    if ((c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029) return true;
    p = g_utf8_next_char(p);
  }
  return false;
}

// The rule decides first; the control character test only picks the more precise reason for a
// target already refused. N_() marks the text for translation without translating it.
const char* refusal_reason(const OpenRule& rule, std::string_view target) {
  if (rule.matches(target)) return nullptr;
  if (has_control_character(target)) return N_("its address holds a control character");
  return N_("the program opens only mail, telephone and web addresses");
}

std::string without_local_files(std::string_view target) {
  if (!target.starts_with("mailto:")) return std::string(target);
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::string(target);
  const auto hash = target.find('#', question);
  // The query ends at the fragment or, without one, at the end of the address.
  // "mailto:a@b?subject=x&attach=/f#h" has the query "subject=x&attach=/f" and comes back as
  // "mailto:a@b?subject=x#h".
  const std::string_view query = target.substr(question + 1, hash == std::string_view::npos ? hash : hash - question - 1);
  std::string kept;
  bool any_kept = false;
  std::size_t from = 0;
  // The bound includes the end itself, so an empty parameter after a last "&" is seen and kept:
  // "a=1&" stays "a=1&".
  while (from <= query.size()) {
    const auto amp = query.find('&', from);
    const std::string_view parameter = query.substr(from, amp == std::string_view::npos ? amp : amp - from);
    if (!names_local_file(parameter)) {
      // Separators are written only between kept parameters, so dropping the first or a middle one
      // leaves no stray "&".
      if (std::exchange(any_kept, true)) kept += '&';
      kept += parameter;
    }
    if (amp == std::string_view::npos) break;
    from = amp + 1;
  }
  std::string out(target.substr(0, question));
  // The flag, not the length of the kept text, decides: an address ending in a bare "?" has one
  // empty parameter and keeps its "?". When every parameter is dropped, the "?" goes too.
  if (any_kept) out += "?" + kept;
  if (hash != std::string_view::npos) out += target.substr(hash);
  return out;
}

// ---- The command -----------------------------------------------------------------

Result<std::vector<std::vector<std::string>>> opener_commands(const OpenRule& rule, const OpenArgs& args,
                                                              const std::function<bool()>& under_wsl) {
  std::optional<std::string_view> program;
  // The name is resolved before the target is tested, so a request wrong in both ways gets the
  // unknown program error.
  if (args.with) {
    program = program_for(*args.with);
    if (!program)
      return Error{bridge::invalid_args_text("with", open_command, "unknown program " + *args.with)};
  }
  if (!rule.matches(args.path)) return Error{validation_error_text(rule.text())};
  // The rule sees the address as the page sent it; the stripped form is what programs receive.
  const std::string target = without_local_files(args.path);
  if (program) return std::vector<std::vector<std::string>>{named_opener(*program, target)};
  return default_openers(target, under_wsl());
}

int start_first(const std::vector<std::vector<std::string>>& commands, const StartProgram& start) {
  // Returned as it is when the list is empty. Any error, not just a missing program, moves on to
  // the next command.
  int last_error = ENOENT;
  for (const auto& argv : commands) {
    last_error = start(argv);
    if (last_error == 0) return 0;
  }
  return last_error;
}

Result<std::monostate> open_target(const OpenRule& rule, const OpenArgs& args, const StartProgram& start,
                                   const std::function<bool()>& under_wsl) {
  auto commands = opener_commands(rule, args, under_wsl);
  if (!commands) return Error{commands.error()};
  if (const int error = start_first(commands.value(), start); error != 0) return Error{io_error_text(error)};
  return std::monostate{};
}

// The gate is held by reference, so it must outlive the family and any work still queued.
families::Family make_shell_family(OpenRule rule, StartProgram start, PostWork post, OpenerGate& gate) {
  struct Service {
    OpenRule rule;
    StartProgram start;
    PostWork post;
    OpenerGate& gate;
  };
  auto service =
      std::make_shared<const Service>(Service{std::move(rule), std::move(start), std::move(post), gate});
  auto open = [service](OpenArgs args, const bridge::CommandCall&, bridge::ReplySink& sink) {
    // std::function needs a copyable callable, so the sink is moved behind a shared pointer. This
    // also keeps it alive after the handler returns, and copies of the work answer through the
    // same sink.
    auto work = [service, args = std::move(args), sink = std::make_shared<bridge::ReplySink>(std::move(sink))] {
      auto commands = opener_commands(service->rule, args, running_under_wsl);
      if (!commands) {
        sink->reject(commands.error());
        return;
      }
      // Through the program's gate, keyed by the target alone, whichever program is
      // named; a start it holds back is answered as the start it stands behind (null).
      int error = 0;
      // front() and back() are valid because a successful result holds at least one list and each
      // ends with the target. The function captures locals by reference, so it must not be called
      // after run returns; its result tells the gate whether a program started.
      service->gate.run(commands.value().front().back(), OpenerClock::now(), false, [&] {
        error = start_first(commands.value(), service->start);
        return error == 0;
      });
      if (error == 0) {
        sink->resolve(nullptr);
      } else {
        sink->reject(io_error_text(error));
      }
    };
    // Runs on the calling thread and blocks it until the start is known. A post function that
    // returns false must not run the work as well, or the page would be answered twice.
    if (!service->post(work)) work();  // the pool is closing: start it here
  };
  auto refuse = [](const bridge::CommandCall& call, bridge::ReplySink& sink) {
    sink.reject("the shell service starts no programs for pages: " + call.command + " refused");
  };
  return families::Family("shell", {
                                       families::command("open", read_open_args, open),
                                       families::command("execute", refuse),
                                       families::command("spawn", refuse),
                                       families::command("stdin_write", refuse),
                                       families::command("kill", refuse),
                                   });
}

Result<bridge::CommandFamily> make_shell_family(const nlohmann::json& settings, StartProgram start,
                                                PostWork post) {
  auto rule = OpenRule::from_settings(settings);
  // A bad settings entry ends here with its error, before any family is built.
  if (!rule) return Error{rule.error()};
  return make_shell_family(std::move(rule).value(), std::move(start), std::move(post)).record();
}

}  // namespace talvero::families
