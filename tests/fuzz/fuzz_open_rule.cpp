// The open rule and what "plugin:shell|open" starts: arguments as a page sends them, a
// target that passes only with one of the four schemes followed by a word character and
// with no control character anywhere, and the target handed over whole (a mail address
// without the parameters that attach local files), as the last argument, to a known
// program.
#include "fuzz_support.hpp"
#include "families/shell/shell.hpp"

using namespace talvero;

namespace {

bool has_allowed_start(std::string_view target) {
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"})
    if (target.starts_with(scheme) && target.size() > scheme.size() + 1) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const families::OpenRule rule = families::OpenRule::standard();
  // Input: one byte of choices (1: under the Windows Subsystem for Linux, 2: the
  // arguments as JSON), then the target or the JSON arguments.
  if (size == 0) return 0;
  const bool under_wsl = (data[0] & 1) != 0;
  const bool as_json = (data[0] & 2) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  families::OpenArgs args;
  if (as_json) {  // {"path": ..., "with": ...} as the page sends it
    if (bridge::json_nesting_exceeds(text)) return 0;
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return 0;
    auto decoded = families::decode_open_args(bridge::InvokeBody(value));
    if (!decoded) return 0;
    args = std::move(decoded).value();
  } else {
    args.path = text;
  }

  const bool passes = rule.matches(args.path);
  if (passes) {
    fuzz::require(has_allowed_start(args.path));
    fuzz::require(args.path.find('\0') == std::string::npos);
    fuzz::require(!families::has_control_character(args.path));
  }
  std::vector<std::vector<std::string>> started;
  const auto result = families::open_target(
      rule, args,
      [&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return started.size() < 3 ? 2 : 0;  // the first two programs are missing
      },
      [&] { return under_wsl; });
  if (!passes || (args.with && !families::program_for(*args.with))) {
    fuzz::require(!result && started.empty());
    return 0;
  }
  fuzz::require(!started.empty());
  for (const auto& argv : started) {
    fuzz::require(argv.size() >= 2 && argv.back() == families::without_local_files(args.path));
    fuzz::require(!families::has_control_character(argv.back()));
    fuzz::require(argv.front() == "gio" ? argv.size() == 3 && argv[1] == "open" : argv.size() == 2);
  }
  return 0;
}
