#include <errno.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "families/shell/opener_throttle.hpp"
#include "families/shell/shell.hpp"

namespace talvero::families {
namespace {

using nlohmann::json;
using Argv = std::vector<std::string>;

// Records each start; the programs named in `present` start, the others fail with ENOENT.
struct FakeStarter {
  explicit FakeStarter(std::vector<std::string> programs) : present(std::move(programs)) {}
  std::vector<std::string> present;
  std::vector<Argv> started;

  StartProgram fn() {
    return [this](const Argv& argv) {
      started.push_back(argv);
      for (const auto& p : present)
        if (p == argv[0]) return 0;
      return ENOENT;
    };
  }
};

TEST(OpenRule, StandardRuleTable) {
  struct Case {
    const char* target;
    bool passes;
  };
  const Case cases[] = {
      {"https://talvero.be", true},
      {"http://localhost:8080/x", true},
      {"https://ab", true},  // two word characters: the second is the one more character
      {"https://a", false},  // one word character and nothing after it
      {"https://a/", true},
      {"https://", false},
      {"https:///x", false},  // no word character after the scheme
      {"tel:0032470123456", true},
      // The international form, as Belgian pages print it.
      {"tel:+32470123456", true},
      {"tel:+3225551234", true},
      {"tel:+32 2 555 12 34", true},
      {"tel:+", false},
      {"tel:+3", false},  // one word character and nothing after it, as for web addresses
      {"tel:++32470", false},
      {"tel:+-32470", false},
      {"mailto:+32@x.be", false},  // the "+" is the telephone's only
      {"https://+ab", false},
      {"sms:+32470123456", false},
      {"callto:+32470123456", false},
      {"mailto:info@talvero.be", true},
      {"mailto:?subject=Invoice", false},
      {"HTTPS://talvero.be", false},  // case-sensitive
      {"Mailto:a@b.c", false},
      {"file:///etc/passwd", false},
      {"ftp://host/file", false},
      {"javascript:alert(1)", false},
      {"/relative/path", false},
      {"talvero.be", false},
      {" https://talvero.be", false},  // anchored at the start
      {"https://café.be", true},
      {"https://é", false},        // "é" is one word character, so nothing follows it
      {"https://éé", true},        // ... and two pass
      {"https://e\xcc\x81", true},  // a combining mark counts as a word character
      {"https://ⅻx", true},         // a letter number
      {"https://‿x", true},         // connector punctuation
      {"https://\xe2\x80\x8dx", true},  // zero width joiner: a join control
      {"https://²x", false},       // a superscript digit is not a decimal digit
      {"https://x.y/$(touch /tmp/pwned)", true},
      {"https://a\xff", false},  // not UTF-8
      // No control character anywhere up to the end: not after the first characters,
      // not as the last one (where `$` would otherwise match before a line feed).
      {"https://ab\nrest", false},
      {"https://ab\n", false},
      {"https://a\rb", false},
      {"mailto:a@b.be\r\nBcc: all@x.be", false},
      {"mailto:a@b.be?subject=x%0D%0ABcc:%20y", true},  // escaped, it is text for the mail program
      {"tel:0032470\x1b[31m", false},  // ESC
      {"tel:0032470\x7f", false},      // DEL
      {"tel:0032470\xc2\x85", false},  // NEL, a C1 control
      {"mailto:a@b.be\xc2\x9b" "2J", false},  // CSI, a C1 control
      {"mailto:a@b.be\xe2\x80\xa8x", false},  // line separator
      {"mailto:a@b.be\xe2\x80\xa9x", false},  // paragraph separator
      {"https://ab\tc", false},
      {"tel:+32 470 12 34 56\xc2\xa0", true},  // a no-break space is no control character
  };
  const OpenRule rule = OpenRule::standard();
  for (const auto& c : cases) EXPECT_EQ(rule.matches(c.target), c.passes) << c.target;
  // A NUL would cut the argument that the opener receives.
  EXPECT_FALSE(rule.matches(std::string_view("https://ab\0c", 12)));
  EXPECT_FALSE(rule.matches(std::string_view("tel:+3247012\0", 13)));
  EXPECT_EQ(rule.text(), R"(^((mailto:\w+)|(tel:\+?\w+)|(https?://\w+))[^\p{Cc}\p{Zl}\p{Zp}]+$)");
  // A custom pattern lets no control character through either.
  EXPECT_FALSE(OpenRule::custom("mailto:.*").value().matches("mailto:a@b.be\x1b"));
}

TEST(OpenRule, RefusalReasons) {
  const OpenRule rule = OpenRule::standard();
  EXPECT_EQ(refusal_reason(rule, "tel:+32470123456"), nullptr);
  EXPECT_STREQ(refusal_reason(rule, "tel:0470\r\n"), "its address holds a control character");
  EXPECT_STREQ(refusal_reason(rule, "sms:0470"), "the program opens only mail, telephone and web addresses");
  EXPECT_STREQ(refusal_reason(OpenRule::none(), "https://ab"),
               "the program opens only mail, telephone and web addresses");
}

TEST(OpenRule, MailAddressesLoseTheirLocalFiles) {
  const std::pair<const char*, const char*> cases[] = {
      {"mailto:x@example.be?attach=/etc/passwd&attach=~/.ssh/id_rsa", "mailto:x@example.be"},
      {"mailto:x@example.be?subject=Factuur%207&attach=/etc/passwd&body=Hallo",
       "mailto:x@example.be?subject=Factuur%207&body=Hallo"},
      {"mailto:x@example.be?ATTACHMENT=a&Attachments=b&cc=y@example.be", "mailto:x@example.be?cc=y@example.be"},
      {"mailto:x@example.be?att%61ch=/etc/passwd", "mailto:x@example.be"},  // written with an escape
      {"mailto:x@example.be?attach", "mailto:x@example.be"},
      {"mailto:x@example.be?body=file:///etc/passwd", "mailto:x@example.be"},  // a value that names a file
      {"mailto:x@example.be?body=FILE%3A%2F%2F%2Fetc", "mailto:x@example.be"},
      {"mailto:x@example.be?body=see /etc/passwd", "mailto:x@example.be?body=see /etc/passwd"},  // text only
      {"mailto:x@example.be?attachx=1&xattach=2", "mailto:x@example.be?attachx=1&xattach=2"},
      {"mailto:x@example.be?&&subject=a", "mailto:x@example.be?&&subject=a"},
      {"mailto:x@example.be?attach=a#frag", "mailto:x@example.be#frag"},
      {"mailto:x@example.be", "mailto:x@example.be"},
      {"https://example.be/?attach=/etc/passwd", "https://example.be/?attach=/etc/passwd"},  // not mail
  };
  for (const auto& [target, handed_over] : cases) EXPECT_EQ(without_local_files(target), handed_over) << target;

  FakeStarter starter{{"xdg-open"}};
  ASSERT_TRUE(open_target(OpenRule::standard(), {"mailto:x@example.be?attach=/etc/passwd", std::nullopt},
                          starter.fn(), [] { return false; })
                  .ok());
  EXPECT_EQ(starter.started, (std::vector<Argv>{{"xdg-open", "mailto:x@example.be"}}));
}

TEST(OpenRule, FromSettings) {
  EXPECT_EQ(OpenRule::from_settings(json()).value().text(), open_rule_pattern);
  EXPECT_EQ(OpenRule::from_settings(json{{"open", true}}).value().text(), open_rule_pattern);
  EXPECT_EQ(OpenRule::from_settings(json::object()).value().text(), open_rule_pattern);
  EXPECT_FALSE(OpenRule::from_settings(json{{"open", false}}).value().matches("https://talvero.be"));

  const auto custom = OpenRule::from_settings(json{{"open", "https://talvero\\.be/.*"}});
  ASSERT_TRUE(custom.ok());
  EXPECT_EQ(custom.value().text(), "^https://talvero\\.be/.*$");
  EXPECT_TRUE(custom.value().matches("https://talvero.be/x"));
  EXPECT_FALSE(custom.value().matches("https://talvero.be.evil/x"));

  EXPECT_FALSE(OpenRule::from_settings(json{{"open", "("}}).ok());
  EXPECT_FALSE(OpenRule::from_settings(json{{"open", 3}}).ok());
}

TEST(ShellPrograms, WithTable) {
  const std::map<std::string, std::string> found = {
      {"open", "open"},         {"start", "start"},       {"xdg-open", "xdg-open"},
      {"gio", "gio"},           {"gnome-open", "gnome-open"}, {"kde-open", "kde-open"},
      {"wslview", "wslview"},   {"firefox", "firefox"},   {"chrome", "google-chrome"},
      {"google chrome", "google-chrome"}, {"Google Chrome", "google-chrome"}, {"FireFox", "firefox"},
      {"chromium", "chromium"}, {"safari", "safari"},     {"XDG-OPEN", "xdg-open"},
  };
  for (const auto& [with, program] : found) EXPECT_EQ(program_for(with), program) << with;
  for (const char* unknown : {"", "google-chrome", "bash", "sh", " firefox", "firefox ", "chrome\n", "édge"})
    EXPECT_EQ(program_for(unknown), std::nullopt) << unknown;

  EXPECT_EQ(named_opener("firefox", "https://a.b"), (Argv{"firefox", "https://a.b"}));
  EXPECT_EQ(named_opener("gio", "https://a.b"), (Argv{"gio", "open", "https://a.b"}));
}

TEST(ShellPrograms, DefaultList) {
  const std::vector<Argv> plain = {
      {"xdg-open", "t"}, {"gio", "open", "t"}, {"gnome-open", "t"}, {"kde-open", "t"}};
  EXPECT_EQ(default_openers("t", false), plain);
  auto wsl = plain;
  wsl.insert(wsl.begin(), Argv{"wslview", "t"});
  EXPECT_EQ(default_openers("t", true), wsl);
}

TEST(ShellPrograms, WslDetection) {
  struct Case {
    WslProbe probe;
    bool wsl;
  };
  const std::string wsl2 = "5.15.90.1-microsoft-standard-WSL2\n";
  const std::string wsl1_version = "Linux version 4.4.0-19041-Microsoft (Microsoft@Microsoft.com)";
  const Case cases[] = {
      {{wsl2, std::nullopt, "0::/\n", false}, true},
      {{"6.1.0-13-amd64\n", wsl1_version, "0::/\n", false}, true},  // osrelease does not qualify: version does
      {{std::nullopt, wsl1_version, std::nullopt, false}, true},     // osrelease unreadable
      {{"6.1.0-13-amd64\n", "Linux version 6.1.0-13-amd64 (debian-kernel@lists.debian.org)", "0::/\n", false}, false},
      {{std::nullopt, std::nullopt, std::nullopt, false}, false},
      {{wsl2, std::nullopt, "0::/\n", true}, false},  // /.dockerenv
      {{wsl2, std::nullopt, "12:pids:/docker/4f1c2a\n", false}, false},
      {{"MICROSOFT\n", std::nullopt, std::nullopt, false}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_wsl(c.probe), c.wsl) << c.probe.osrelease.value_or("(none)");
}

TEST(ShellErrors, Texts) {
  EXPECT_EQ(validation_error_text(open_rule_pattern),
            R"(Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\w+)|(tel:\+?\w+)|(https?://\w+))[^\p{Cc}\p{Zl}\p{Zp}]+$)");
  EXPECT_EQ(io_error_text(ENOENT), "Scoped shell IO error: No such file or directory (os error 2)");
  EXPECT_EQ(io_error_text(EACCES), "Scoped shell IO error: Permission denied (os error 13)");
}

TEST(ShellOpen, ArgumentErrors) {
  struct Case {
    json body;
    std::string error;
  };
  const Case cases[] = {
      {json::object(), "command open missing required key path"},
      {json{{"with", "firefox"}}, "command open missing required key path"},
      {json::array(), "command open missing required key path"},
      {json{{"path", nullptr}}, "command open missing required key path"},
      {json{{"path", 5}}, "invalid args `path` for command `open`: expected a string, got a number"},
      {json{{"path", "https://a.b"}, {"with", true}},
       "invalid args `with` for command `open`: expected a string, got a boolean"},
  };
  for (const auto& c : cases) {
    auto args = decode_open_args(c.body);
    ASSERT_FALSE(args.ok()) << c.body;
    EXPECT_EQ(args.error(), c.error);
  }
  EXPECT_FALSE(decode_open_args(bridge::Bytes{1, 2}).ok());
  auto args = decode_open_args(json{{"path", "https://a.b"}, {"with", nullptr}});
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(args.value().with, std::nullopt);
}

util::Result<std::monostate> open(FakeStarter& starter, json body, bool wsl = false) {
  auto args = decode_open_args(body);
  if (!args) return util::Error{args.error()};
  return open_target(OpenRule::standard(), args.value(), starter.fn(), [wsl] { return wsl; });
}

TEST(ShellOpen, DefaultListStopsAtFirstStart) {
  const std::string target = "https://talvero.be";
  FakeStarter all{{"xdg-open", "gio", "gnome-open", "kde-open", "wslview"}};
  EXPECT_TRUE(open(all, {{"path", target}}).ok());
  EXPECT_EQ(all.started, (std::vector<Argv>{{"xdg-open", target}}));

  FakeStarter gio_only{{"gio"}};
  EXPECT_TRUE(open(gio_only, {{"path", target}}).ok());
  EXPECT_EQ(gio_only.started, (std::vector<Argv>{{"xdg-open", target}, {"gio", "open", target}}));

  FakeStarter wsl{{"xdg-open", "wslview"}};
  EXPECT_TRUE(open(wsl, {{"path", target}}, true).ok());
  EXPECT_EQ(wsl.started, (std::vector<Argv>{{"wslview", target}}));

  FakeStarter none{std::vector<std::string>{}};
  auto result = open(none, {{"path", target}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Scoped shell IO error: No such file or directory (os error 2)");
  EXPECT_EQ(none.started.size(), 4u);
}

TEST(ShellOpen, NamedProgramAndRefusals) {
  FakeStarter starter{{"google-chrome"}};
  EXPECT_TRUE(open(starter, {{"path", "https://talvero.be"}, {"with", "Google Chrome"}}).ok());
  EXPECT_EQ(starter.started, (std::vector<Argv>{{"google-chrome", "https://talvero.be"}}));
  starter.started.clear();

  // A named program that is missing is not replaced by the default list.
  auto missing = open(starter, {{"path", "https://talvero.be"}, {"with", "firefox"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Scoped shell IO error: No such file or directory (os error 2)");
  EXPECT_EQ(starter.started, (std::vector<Argv>{{"firefox", "https://talvero.be"}}));
  starter.started.clear();

  auto unknown = open(starter, {{"path", "https://talvero.be"}, {"with", "Bash"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "invalid args `with` for command `open`: unknown program Bash");

  auto rejected = open(starter, {{"path", "file:///etc/passwd"}});
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error(), validation_error_text(open_rule_pattern));
  EXPECT_TRUE(starter.started.empty());
}

TEST(OpenerThrottle, DueTable) {
  using std::chrono::milliseconds;
  const OpenerClock::time_point t0{std::chrono::hours(1)};
  struct Case {
    std::optional<milliseconds> last_start_ago;  // nothing: never started
    bool due;
  };
  const Case cases[] = {
      {std::nullopt, true}, {milliseconds(0), false},    {milliseconds(1), false},
      {milliseconds(1999), false}, {milliseconds(2000), true}, {milliseconds(60000), true},
  };
  for (const auto& c : cases) {
    std::optional<OpenerClock::time_point> last;
    if (c.last_start_ago) last = t0 - *c.last_start_ago;
    EXPECT_EQ(opener_due(last, t0), c.due) << (c.last_start_ago ? c.last_start_ago->count() : -1);
  }
}

TEST(OpenerThrottle, OneStartPerTargetInAWindow) {
  using std::chrono::milliseconds;
  const OpenerClock::time_point t0{std::chrono::hours(1)};
  struct Step {
    const char* target;
    int at_ms;
    bool start_succeeds;
    bool runs;
  };
  const Step steps[] = {
      {"a", 0, true, true},        // first start
      {"a", 10, true, false},      // inside the window: not again
      {"b", 20, true, true},       // another target has its own window
      {"a", 1999, true, false},    // still inside (the window counts from the start)
      {"a", 2000, true, true},     // the window has passed
      {"c", 2100, false, true},    // a failed start is not kept...
      {"c", 2110, true, true},     // ...so the next call tries again
      {"c", 2120, true, false},
  };
  OpenerThrottle throttle;
  int starts = 0;
  for (const auto& s : steps) {
    const bool ran = throttle.run(s.target, t0 + milliseconds(s.at_ms), [&] {
      ++starts;
      return s.start_succeeds;
    });
    EXPECT_EQ(ran, s.runs) << s.target << " at " << s.at_ms;
  }
  EXPECT_EQ(starts, 5);
}

TEST(OpenerThrottle, ForgetsOldTargetsAsTheTableGrows) {
  const OpenerClock::time_point t0{std::chrono::hours(1)};
  OpenerThrottle throttle;
  for (int i = 0; i < 10000; ++i)
    throttle.run("https://t/" + std::to_string(i), t0 + std::chrono::seconds(i), [] { return true; });
  EXPECT_LT(throttle.kept(), 200u);  // only the last window's targets, and at most a doubling more
}

TEST(OpenerGate, OneOpenerPerClickAndPerTarget) {
  using std::chrono::milliseconds;
  const OpenerClock::time_point t0{std::chrono::hours(1)};
  struct Step {
    int at_ms;
    const char* what;  // "input": a click or key; else a target to open
    bool needs_gesture = false;
    bool start_succeeds = true;
    GateVerdict verdict = GateVerdict::started;
  };
  const Step steps[] = {
      // Without any click: one program in a window, and never on a road that needs a click.
      {0, "a"},
      {10, "b", false, true, GateVerdict::too_soon},
      {20, "c", true, true, GateVerdict::no_gesture},
      // One click: one program, whatever the road; the next request waits for another.
      {100, "input"},
      {110, "d", true},
      {120, "e", true, true, GateVerdict::no_gesture},
      {130, "f", false, true, GateVerdict::too_soon},
      // The same target never twice in a window, even with a click of its own.
      {200, "input"},
      {210, "d", true, true, GateVerdict::same_target},
      {220, "g", true},  // the click was not used up by the refusal
      // A start that fails uses up nothing: the next target gets the same click.
      {300, "input"},
      {310, "h", true, false, GateVerdict::start_failed},
      {320, "h", true},
      // A click that is too old lets nothing open.
      {400, "input"},
      {400 + 5001, "i", true, true, GateVerdict::no_gesture},
      // Without a click, once the window has passed since the last start; then not
      // again within the window of that start.
      {5402, "j"},
      {5402 + 1999, "k", false, true, GateVerdict::too_soon},
      {5402 + 2000, "d"},  // the window of "d" has long passed
  };
  OpenerGate gate;
  int starts = 0;
  for (const auto& s : steps) {
    const auto now = t0 + milliseconds(s.at_ms);
    if (std::string_view(s.what) == "input") {
      gate.note_user_input(now);
      continue;
    }
    const GateVerdict verdict = gate.run(s.what, now, s.needs_gesture, [&] {
      ++starts;
      return s.start_succeeds;
    });
    EXPECT_EQ(verdict, s.verdict) << s.what << " at " << s.at_ms;
  }
  EXPECT_EQ(starts, 7);
}

TEST(OpenerGate, ForgetsOldTargetsAsTheTableGrows) {
  const OpenerClock::time_point t0{std::chrono::hours(1)};
  OpenerGate gate;
  for (int i = 0; i < 10000; ++i)
    gate.run("https://t/" + std::to_string(i), t0 + std::chrono::seconds(3 * i), false, [] { return true; });
  EXPECT_LT(gate.kept(), 200u);
}

TEST(ShellFamily, RoutesOpenThroughThePoolAndRefusesTheRest) {
  FakeStarter starter{{"xdg-open"}};
  std::deque<std::function<void()>> queued;
  OpenerGate gate;
  auto family = make_shell_family(
                    OpenRule::standard(), starter.fn(),
                    [&](std::function<void()> work) {
                      queued.push_back(std::move(work));
                      return true;
                    },
                    gate)
                    .record();
  for (const char* command : {"open", "execute", "spawn", "stdin_write", "kill"})
    EXPECT_TRUE(family.offers(command)) << command;
  EXPECT_FALSE(family.offers("Open"));

  std::vector<bridge::InvokeReply> replies;
  auto call = [&](std::string command, json body) {
    bridge::ReplySink sink([&](bridge::InvokeReply r) { replies.push_back(std::move(r)); });
    family.handle(bridge::CommandCall{std::move(command), std::move(body), {}, {}, {}}, sink);
  };

  call("open", {{"path", "https://talvero.be"}});
  EXPECT_TRUE(replies.empty());  // nothing is started on the calling thread
  ASSERT_EQ(queued.size(), 1u);
  queued.front()();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].is_ok());
  EXPECT_EQ(*replies[0].json_text(), "null");
  EXPECT_EQ(starter.started, (std::vector<Argv>{{"xdg-open", "https://talvero.be"}}));

  replies.clear();
  call("open", {{"with", "firefox"}});  // argument errors answer at once
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].is_ok());
  call("execute", {{"program", "sh"}});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_FALSE(replies[1].is_ok());
  EXPECT_EQ(starter.started.size(), 1u);
}

TEST(ShellFamily, OpensThroughTheGateWithTheSameAnswers) {
  FakeStarter starter{{"xdg-open"}};
  OpenerGate gate;
  auto family = make_shell_family(
                    OpenRule::standard(), starter.fn(),
                    [](std::function<void()> work) {
                      work();
                      return true;
                    },
                    gate)
                    .record();
  std::vector<bridge::InvokeReply> replies;
  auto call = [&](json body) {
    bridge::ReplySink sink([&](bridge::InvokeReply r) { replies.push_back(std::move(r)); });
    family.handle(bridge::CommandCall{"open", std::move(body), {}, {}, {}}, sink);
  };
  for (int i = 0; i < 50; ++i) call({{"path", "https://talvero.be"}});
  call({{"path", "https://talvero.be/other"}});  // held back: answered as a start
  call({{"path", "https://talvero.be"}, {"with", "firefox"}});  // the same target, whatever the program
  gate.note_user_input(OpenerClock::now());
  call({{"path", "https://talvero.be/x"}, {"with", "firefox"}});  // missing: its own error
  call({{"path", "mailto:a@b.be?attach=/etc/passwd"}});  // the click is still unused
  call({{"path", "tel:+32 2 555 12 34"}});               // used up: held back
  call({{"path", "https://a"}});                         // refused by the rule
  ASSERT_EQ(replies.size(), 56u);
  for (int i = 0; i < 52; ++i) EXPECT_EQ(*replies[i].json_text(), "null") << i;
  auto error_of = [](const bridge::InvokeReply& r) { return r.is_ok() ? std::string() : *r.json_text(); };
  EXPECT_EQ(error_of(replies[52]),
            bridge::json_string_literal("Scoped shell IO error: No such file or directory (os error 2)"));
  EXPECT_EQ(*replies[53].json_text(), "null");
  EXPECT_EQ(*replies[54].json_text(), "null");
  EXPECT_EQ(error_of(replies[55]), bridge::json_string_literal(validation_error_text(open_rule_pattern)));
  EXPECT_EQ(starter.started, (std::vector<Argv>{{"xdg-open", "https://talvero.be"},
                                                {"firefox", "https://talvero.be/x"},
                                                {"xdg-open", "mailto:a@b.be"}}));
}

}  // namespace
}  // namespace talvero::families
