#pragma once
// The opener service `shell`: hands mail, telephone and web links from the pages to the
// desktop's own programs. Everything here decides; starting a process is handed in as a
// function (src/runtime/gtk/process.* starts it for real).

#include <glib.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/command.hpp"
#include "util/result.hpp"
#include "families/family.hpp"
#include "families/shell/opener_throttle.hpp"

namespace talvero::families {

// The pattern every target must match, as the pages are told it in the validation error:
// a mail, telephone or web address, a telephone number with or without the "+" of the
// international form, and no control character (C0, DEL, C1) nor line or paragraph
// separator anywhere up to the end.
inline constexpr std::string_view open_rule_pattern =
    R"(^((mailto:\w+)|(tel:\+?\w+)|(https?://\w+))[^\p{Cc}\p{Zl}\p{Zp}]+$)";

// A compiled target pattern: Unicode-aware, case-sensitive, `$` only at the very end.
// Immutable once made, so one rule serves every worker thread.
class OpenRule {
 public:
  // The built-in rule. Its `\w` is every Unicode word character: alphabetic, marks,
  // decimal digits, connector punctuation and the join controls.
  static OpenRule standard();
  // A rule that no target passes (opening switched off).
  static OpenRule none();
  // "^" + pattern + "$"; the error text when the pattern does not compile.
  static util::Result<OpenRule> custom(std::string_view pattern);
  // The rule that the service's entry of serviceSettings asks for: null (no entry) or
  // {"open": true} keeps the built-in rule, {"open": false} switches opening off,
  // {"open": "<pattern>"} gives a custom pattern.
  static util::Result<OpenRule> from_settings(const nlohmann::json& settings);

  // Whether `target` passes. A target that is not valid UTF-8, or holds a control
  // character (NUL, which no program argument can carry, CR, LF, ESC, C1) or a line or
  // paragraph separator, never passes, whatever the pattern.
  [[nodiscard]] bool matches(std::string_view target) const;
  // The pattern text that the validation error names.
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  OpenRule(std::string text, std::shared_ptr<GRegex> regex) : text_(std::move(text)), regex_(std::move(regex)) {}
  std::string text_;
  std::shared_ptr<GRegex> regex_;  // null: matches nothing
};

// The program that a "with" name starts, compared after lower-casing; nothing for a name
// that is not in the table.
[[nodiscard]] std::optional<std::string_view> program_for(std::string_view with);

// The argument list to start for a named program: the program and the target. "gio"
// alone does not open anything, so a named gio is started as "gio open <target>".
[[nodiscard]] std::vector<std::string> named_opener(std::string_view program, std::string_view target);

// The default opener list, in the order tried: wslview (only under the Windows Subsystem
// for Linux), xdg-open, gio open, gnome-open, kde-open.
[[nodiscard]] std::vector<std::vector<std::string>> default_openers(std::string_view target, bool under_wsl);

// What the Windows Subsystem for Linux check reads: the file contents (nothing when a
// file cannot be read) and whether /.dockerenv exists.
struct WslProbe {
  std::optional<std::string> osrelease;  // /proc/sys/kernel/osrelease
  std::optional<std::string> version;    // /proc/version
  std::optional<std::string> cgroup;     // /proc/self/cgroup
  bool dockerenv = false;                // /.dockerenv
};
// Under the subsystem: osrelease or version mentions "microsoft" in any letter case,
// and the host is not in a container ("docker" in the cgroup file, or /.dockerenv).
[[nodiscard]] bool is_wsl(const WslProbe& probe);
// The probe of this machine.
[[nodiscard]] WslProbe read_wsl_probe();
// is_wsl(read_wsl_probe()), worked out on the first call and kept for the process.
[[nodiscard]] bool running_under_wsl();

// The arguments of "plugin:shell|open".
struct OpenArgs {
  std::string path;
  std::optional<std::string> with;  // as the page sent it
};
// Reads {"path": string, "with": string or null}; the argument errors of the bridge.
[[nodiscard]] OpenArgs read_open_args(families::ArgReader& reader);
[[nodiscard]] util::Result<OpenArgs> decode_open_args(const bridge::InvokeBody& body);

// "Scoped command argument at position 0 was found, but failed regex validation {}".
[[nodiscard]] std::string validation_error_text(std::string_view pattern);
// "Scoped shell IO error: {} (os error {})" with the system's text for `error_number`.
[[nodiscard]] std::string io_error_text(int error_number);

// Whether `text` holds a control character (Unicode's Cc: C0, DEL and C1) or a line or
// paragraph separator; text that is not UTF-8 is read byte by byte.
[[nodiscard]] bool has_control_character(std::string_view text);

// Why a target is not opened, for a person (English: translate with _()), or nothing
// when the rule lets it pass.
[[nodiscard]] const char* refusal_reason(const OpenRule& rule, std::string_view target);

// A mail address without the parameters that would make a mail program attach local
// files: "attach", "attachment" and "attachments" (in any letter case, also written with
// percent escapes) and every parameter whose value is a file: address. The rest of the
// address stays byte for byte; other targets are returned as they are.
[[nodiscard]] std::string without_local_files(std::string_view target);

// Starts one program detached; 0 when it was executed, otherwise the error number.
using StartProgram = std::function<int(const std::vector<std::string>& argv)>;

// What "plugin:shell|open" would start, in the order to try: the named program, or the
// default list; the target as checked and handed over (mail addresses without_local_files).
// The page's error when the program is unknown or the rule refuses the target.
// `under_wsl` is asked only when the default list is used.
[[nodiscard]] util::Result<std::vector<std::vector<std::string>>> opener_commands(
    const OpenRule& rule, const OpenArgs& args, const std::function<bool()>& under_wsl);

// Starts the commands in order until one starts: 0, or the error of the last one tried.
[[nodiscard]] int start_first(const std::vector<std::vector<std::string>>& commands, const StartProgram& start);

// The whole of "plugin:shell|open" after decoding, without any bound: opener_commands,
// then start_first. Blocks until the start result is known.
[[nodiscard]] util::Result<std::monostate> open_target(const OpenRule& rule, const OpenArgs& args,
                                                       const StartProgram& start,
                                                       const std::function<bool()>& under_wsl);

// Runs blocking work away from the GUI thread; false when it cannot be queued.
using PostWork = std::function<bool(std::function<void()>)>;

// The family "shell": `open` runs through `post` and through `gate` (the program's one
// opener gate by default); a start the gate holds back is answered as a start (null).
// `execute`, `spawn`, `stdin_write` and `kill` are answered with a refusal (the grant
// never lets them through).
[[nodiscard]] families::Family make_shell_family(OpenRule rule, StartProgram start, PostWork post,
                                                 OpenerGate& gate = opener_gate());
// The same with the rule that the service's settings entry asks for (OpenRule::from_settings).
[[nodiscard]] util::Result<bridge::CommandFamily> make_shell_family(const nlohmann::json& settings,
                                                                    StartProgram start, PostWork post);

}  // namespace talvero::families
