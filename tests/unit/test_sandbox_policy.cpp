// The sandbox of the web content: on where bubblewrap, the D-Bus proxy and user
// namespaces are there, off with one line saying what is missing, and the user's own
// choice left alone.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runtime/web/sandbox_policy.hpp"

namespace talvero::runtime {
namespace {

TEST(SandboxPolicy, OnWhereEverythingWorksOffWithTheReasonElsewhere) {
  struct Case {
    SandboxFacts facts;
    bool enabled;
    std::string notice_part;  // empty: no notice
  };
  // The order of the reasons matters as only one is given. The override comes first and silences
  // the notice. A missing program is named before the namespaces, which are also false in those
  // rows because no trial can succeed without it. An unsuitable runtime folder is likewise named
  // before the namespaces: the last row has both and expects the folder.
  const Case cases[] = {
      {{.user_override = false, .bubblewrap = true, .dbus_proxy = true, .namespaces_work = true}, true, ""},
      {{.user_override = false, .bubblewrap = false, .dbus_proxy = true, .namespaces_work = false}, false,
       "bubblewrap (/usr/bin/bwrap) is not installed."},
      {{.user_override = false, .bubblewrap = true, .dbus_proxy = false, .namespaces_work = false}, false,
       "xdg-dbus-proxy (/usr/bin/xdg-dbus-proxy) is not installed."},
      {{.user_override = false, .bubblewrap = true, .dbus_proxy = true, .namespaces_work = false}, false,
       "bubblewrap cannot create its namespaces here"},
      {{.user_override = true, .bubblewrap = true, .dbus_proxy = true, .namespaces_work = false}, false, ""},
      {{.user_override = true, .bubblewrap = false, .dbus_proxy = false, .namespaces_work = false}, false, ""},
      {{.user_override = false, .bubblewrap = true, .dbus_proxy = true, .namespaces_work = true,
        .runtime_folder = "/run/user/1000"}, true, ""},
      {{.user_override = false, .bubblewrap = true, .dbus_proxy = true, .namespaces_work = false,
        .runtime_folder = "/var/tmp/u/.cache"}, false, "the runtime folder /var/tmp/u/.cache lies under /var/tmp"},
  };
  for (const Case& c : cases) {
    const SandboxDecision d = decide_sandbox(c.facts);
    EXPECT_EQ(d.enabled, c.enabled) << c.notice_part;
    if (c.notice_part.empty()) {
      EXPECT_EQ(d.notice, "");
    } else {
      // Every notice starts with the same sentence, and the part from the table only has to occur
      // after it, so the rest of the wording may change freely.
      EXPECT_TRUE(d.notice.starts_with("The web content runs without the engine's sandbox: ")) << d.notice;
      EXPECT_NE(d.notice.find(c.notice_part), std::string::npos) << d.notice;
      EXPECT_EQ(d.notice.find('\n'), std::string::npos);
    }
  }
}

// The trial run of bubblewrap is made only when it could matter.
TEST(SandboxPolicy, TrialRunOnlyWithBothProgramsAndNoOverride) {
  // The runtime folder stands last and has a default, which lets the rows leave it out unless it
  // is what they test.
  struct Case {
    std::map<std::string, std::string> env;
    bool bwrap, proxy, trial_works;
    bool tried;
    SandboxFacts facts;
    std::string runtime_folder = "/run/user/1000";
  };
  const std::string var(engine_sandbox_variable);
  // The expected facts are, in order, override, bubblewrap, proxy and namespaces. Where no trial
  // is made the namespaces are reported as not working, even though the trial would have
  // succeeded: the third row has trial_works true but expects false. The second row reaches the
  // same value by a trial that was made and failed. The last row skips the trial for its folder
  // alone, with both programs present.
  const Case cases[] = {
      {{}, true, true, true, true, {false, true, true, true}},
      {{}, true, true, false, true, {false, true, true, false}},
      {{}, false, true, true, false, {false, false, true, false}},
      {{}, true, false, true, false, {false, true, false, false}},
      {{{var, ""}}, true, true, true, false, {true, true, true, false}},  // set, even empty
      {{}, true, true, true, false, {false, true, true, false}, "/var/tmp/u/run"},
  };
  for (const Case& c : cases) {
    bool tried = false;
    // Environment, file check and trial are all passed in as functions, so the test neither looks
    // at the machine nor starts bubblewrap.
    const SandboxFacts facts = probe_sandbox_facts(
        [&](std::string_view name) -> std::optional<std::string> {
          auto it = c.env.find(std::string(name));
          return it == c.env.end() ? std::nullopt : std::optional(it->second);
        },
        [&](std::string_view path) { return path == bubblewrap_path ? c.bwrap : c.proxy; },
        [&] {
          // Set inside the trial itself, so it records a real call and not what the returned facts
          // suggest.
          tried = true;
          return c.trial_works;
        },
        c.runtime_folder);
    EXPECT_EQ(tried, c.tried);
    // The facts are compared field by field because the rows do not fill in the runtime folder of
    // the expected facts.
    EXPECT_EQ(facts.user_override, c.facts.user_override);
    EXPECT_EQ(facts.bubblewrap, c.facts.bubblewrap);
    EXPECT_EQ(facts.dbus_proxy, c.facts.dbus_proxy);
    EXPECT_EQ(facts.namespaces_work, c.facts.namespaces_work);
  }
}

// A runtime folder below a folder that the engine's sandbox turns into a link cannot be
// made inside it.
TEST(SandboxPolicy, RuntimeFolderBelowTheSandboxLinks) {
  // Whole path components are compared, after the path is normalised. "/var/tmpfolder/run" fits
  // although its text begins with "/var/tmp", while "//var//tmp/./u" and "/var/x/../tmp/u" both
  // come down to /var/tmp/u and do not. The linked folder itself is refused too, and an empty path
  // is accepted.
  const std::pair<const char*, bool> cases[] = {
      {"/run/user/1000", true},       {"/tmp/talvero-runtime", true}, {"", true},
      {"/var/tmpfolder/run", true},   {"/var/lib/run", true},         {"/var/tmp/u/run", false},
      {"/var/tmp", false},            {"/var/run/user/1000", false},  {"//var//tmp/./u", false},
      {"/var/x/../tmp/u", false},     {"/home/u/.cache", true},
  };
  for (const auto& [folder, fits] : cases) EXPECT_EQ(runtime_folder_fits_sandbox(folder), fits) << folder;
}

// The cache folder that the engine binds into the web processes is the program's own.
TEST(SandboxPolicy, OwnCacheFolder) {
  // A null pointer is a variable that is not set. An absolute cache home wins and needs no home
  // folder; otherwise .cache under the home folder is used. An empty home counts as none, so the
  // last row gives nothing instead of a folder at the root of the file system.
  const struct {
    const char* xdg_cache_home;
    const char* home;
    std::optional<std::string> folder;
  } cases[] = {
      {nullptr, "/home/u", "/home/u/.cache/com.talvero.desktop"},
      {"/xdg/cache", "/home/u", "/xdg/cache/com.talvero.desktop"},
      {"/xdg/cache/", "/home/u", "/xdg/cache/com.talvero.desktop"},
      {"", "/home/u", "/home/u/.cache/com.talvero.desktop"},
      {"relative/cache", "/home/u", "/home/u/.cache/com.talvero.desktop"},  // not absolute: ignored
      {"/xdg/cache", nullptr, "/xdg/cache/com.talvero.desktop"},
      {nullptr, nullptr, std::nullopt},
      {"relative", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(own_cache_folder(c.xdg_cache_home, c.home, "com.talvero.desktop"), c.folder)
        << (c.xdg_cache_home ? c.xdg_cache_home : "(unset)");
  }
}

}  // namespace
}  // namespace talvero::runtime
