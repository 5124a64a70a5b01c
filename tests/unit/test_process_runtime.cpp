#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gtk/process.hpp"

namespace talvero::runtime {
namespace {

namespace fs = std::filesystem;

struct ProcStat {
  pid_t pid;
  std::string comm;
  char state;
  pid_t ppid;
  pid_t session;
};

std::optional<ProcStat> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // pid (comm) state ppid pgrp session ...; comm may hold spaces, so split at the last ')'.
  const auto open = text.find('('), close = text.rfind(')');
  std::istringstream rest(text.substr(close + 2));
  ProcStat s{pid, text.substr(open + 1, close - open - 1), 0, 0, 0};
  pid_t pgrp = 0;
  rest >> s.state >> s.ppid >> pgrp >> s.session;
  return s;
}

std::vector<ProcStat> own_children() {
  std::vector<ProcStat> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto s = read_stat(std::stoi(name)); s && s->ppid == getpid()) children.push_back(*s);
  }
  return children;
}

// Runs the default main context until `done` or about 10 s have passed.
template <class Done>
bool iterate_until(Done done) {
  for (int i = 0; i < 1000 && !done(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10000);
  }
  return done();
}

TEST(StartDetached, OwnSessionNullStreamsNoInheritedDescriptorsReaped) {
  // A descriptor that a careless start would hand on to the opener.
  const int leaked = open("/dev/zero", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);

  ASSERT_EQ(start_detached({"sleep", "30"}), 0);
  close(leaked);

  std::optional<ProcStat> child;
  for (const auto& c : own_children())
    if (c.comm == "sleep") child = c;
  ASSERT_TRUE(child) << "the program runs once start_detached has returned";
  EXPECT_EQ(child->session, child->pid) << "leader of its own session";
  EXPECT_NE(child->session, read_stat(getpid())->session);

  // The program's own start-up (the loader opening libraries) may hold a descriptor for a
  // moment; an inherited one would stay.
  const std::string fd_dir = "/proc/" + std::to_string(child->pid) + "/fd";
  auto descriptors = [&] {
    std::vector<std::string> fds;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fd_dir, error)) {
      const fs::path target = fs::read_symlink(entry.path(), error);
      if (!error) fds.push_back(entry.path().filename().string() + " " + target.string());  // else closed meanwhile
    }
    std::sort(fds.begin(), fds.end());
    return fds;
  };
  const std::vector<std::string> expected{"0 /dev/null", "1 /dev/null", "2 /dev/null"};
  // One reading decides: a second one may catch the program opening its locale files.
  std::vector<std::string> seen;
  for (int i = 0; i < 500 && (seen = descriptors()) != expected; ++i) g_usleep(10000);
  EXPECT_EQ(seen, expected);

  // Once it ends, the main loop reaps it: no zombie stays.
  ASSERT_EQ(kill(child->pid, SIGTERM), 0);
  EXPECT_TRUE(iterate_until([&] { return !read_stat(child->pid); })) << "left as a zombie";
}

TEST(StartDetached, StartErrorsAreReportedAndLeaveNoChild) {
  EXPECT_EQ(start_detached({"talvero-no-such-program"}), ENOENT);
  EXPECT_EQ(start_detached({"/proc/self/cmdline"}), EACCES);  // not executable
  EXPECT_EQ(start_detached({}), ENOENT);
  for (const auto& c : own_children()) EXPECT_NE(c.state, 'Z') << c.comm << " " << c.pid;
}

}  // namespace
}  // namespace talvero::runtime
