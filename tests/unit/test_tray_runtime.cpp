// The tray layer's pieces that need no display: loading the indicator library, the
// session bus for the library's watcher proxy, and reading menu accelerators.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "runtime/gtk/indicator.hpp"
#include "runtime/gtk/accelerator.hpp"

namespace talvero::runtime {
namespace {

// Headline of the loader's error text, with one line per tried name after it. The death test
// spells the same sentence out inside its pattern, so a change of wording has to be made in both
// places.
const std::string kLoadFailure = "Failed to load ayatana-appindicator3 or appindicator3 dynamic library";

// A final line feed adds no empty entry, so the line counts below hold whether or not the error
// text ends with one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(IndicatorLibrary, NoNameLoadsGivesMessageAndOneLoadErrorPerName) {
  // The third name holds a slash, so dlopen takes it as a path instead of searching the library
  // folders; both kinds must be reported in the same form.
  const std::vector<std::string> names{"libtalvero-absent-a.so.1", "libtalvero-absent-b.so.1",
                                       "/nonexistent/libtalvero-absent-c.so", "libtalvero-absent-d.so"};
  auto loaded = load_indicator_library(names);
  ASSERT_FALSE(loaded);
  auto lines = lines_of(loaded.error());
  // One headline and four names make five lines. It is an ASSERT because the loop below indexes up
  // to lines[4].
  ASSERT_EQ(lines.size(), 5u) << loaded.error();
  EXPECT_EQ(lines[0], kLoadFailure);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // rfind from position 0 can match only at the start, so this checks the prefix and thereby
    // that the errors keep the order of the names.
    EXPECT_EQ(lines[i + 1].rfind(names[i] + ": ", 0), 0u) << lines[i + 1];
    EXPECT_NE(lines[i + 1].find("cannot open shared object file"), std::string::npos) << lines[i + 1];
  }
}

TEST(IndicatorLibrary, LibraryWithoutTheEntryPointsIsAFailedCandidate) {
  // The C maths library opens without trouble, so the failure comes from the symbol lookup and the
  // error names the missing entry point.
  auto loaded = load_indicator_library({"libm.so.6"});
  ASSERT_FALSE(loaded);
  auto lines = lines_of(loaded.error());
  ASSERT_EQ(lines.size(), 2u) << loaded.error();
  EXPECT_NE(lines[1].find("app_indicator_new_with_path"), std::string::npos) << lines[1];
}

TEST(IndicatorLibrary, FirstLoadableNameInOrderWins) {
  // The system's indicator library is a run-time dependency of the program.
  auto loaded = load_indicator_library(
      {"libtalvero-absent.so.1", "libm.so.6", indicator_library_names[0], indicator_library_names[1]});
  ASSERT_TRUE(loaded) << loaded.error();
  // The absent name fails to open and libm lacks the entry points, so the third candidate is the
  // first usable one; the fourth must not be chosen over it.
  EXPECT_EQ(loaded.value().file_name, indicator_library_names[0]);
  EXPECT_NE(loaded.value().new_with_path, nullptr);
  EXPECT_NE(loaded.value().set_menu, nullptr);
}

TEST(IndicatorLibraryDeathTest, NoNameLoadsIsAFatalStop) {
  // The call aborts, so googletest runs it in a child process and matches the pattern against its
  // stderr. The anchors allow nothing besides the headline and one line per name.
  EXPECT_EXIT(load_indicator_library_or_stop({"libtalvero-absent-a.so", "libtalvero-absent-b.so"}),
              testing::KilledBySignal(SIGABRT),
              "^Failed to load ayatana-appindicator3 or appindicator3 dynamic library\n"
              "libtalvero-absent-a\\.so: [^\n]+\nlibtalvero-absent-b\\.so: [^\n]+\n$");
}

// The indicator library calls g_dbus_proxy_new by name, without a connection when the
// tray watcher's owner was known before its own bus lookup finished. The program's
// g_dbus_proxy_new is the one such a caller finds, and it makes the proxy on the session
// bus (a private bus here).
TEST(IndicatorBus, ProxyAskedForWithoutConnectionIsMadeOnTheSessionBus) {
  // With --fork the started process exits once the daemon runs in the background, so pclose does
  // not wait for the daemon's whole life.
  FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  ASSERT_TRUE(daemon);
  char address[512] = {}, pid[32] = {};
  const bool started = fgets(address, sizeof address, daemon) && fgets(pid, sizeof pid, daemon);
  pclose(daemon);
  ASSERT_TRUE(started) << "dbus-daemon did not start";
  // fgets keeps the line feed, which would become part of the address; atoi stops at the one after
  // the pid by itself.
  address[std::strcspn(address, "\n")] = '\0';
  // Has to come before the first use of the session bus, because GLib shares one connection per
  // process once it is made.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address, TRUE);

  using ProxyNew = void (*)(GDBusConnection*, GDBusProxyFlags, GDBusInterfaceInfo*, const gchar*, const gchar*,
                            const gchar*, GCancellable*, GAsyncReadyCallback, gpointer);
  // Looks the name up in the global scope, as a loaded library's call by name does. A direct call
  // would not show which definition such a library gets.
  const auto proxy_new = reinterpret_cast<ProxyNew>(dlsym(RTLD_DEFAULT, "g_dbus_proxy_new"));
  GDBusProxy* proxy = nullptr;
  proxy_new(nullptr, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, "org.freedesktop.DBus",
            "/org/freedesktop/DBus", "org.freedesktop.DBus", nullptr,
            [](GObject*, GAsyncResult* result, gpointer out) {
              *static_cast<GDBusProxy**>(out) = g_dbus_proxy_new_finish(result, nullptr);
            },
            &proxy);
  // The callback runs only while the default main context is iterated. Sleeping 1 ms on idle turns
  // bounds the wait at roughly five seconds instead of hanging.
  for (int turns = 0; !proxy && turns < 5000; ++turns)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  ASSERT_TRUE(proxy);
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // g_bus_get_sync returns the shared connection with a reference of its own, so equal pointers
  // prove which bus the proxy uses, and both objects need an unref.
  EXPECT_EQ(g_dbus_proxy_get_connection(proxy), session);
  g_object_unref(proxy);
  g_object_unref(session);
  // The forked daemon would outlive the test, so it is ended by the pid it printed.
  kill(std::atoi(pid), SIGTERM);
}

// Case and order of modifiers do not matter, and a letter gives its lower-case key even with
// Shift: "Ctrl+Shift+Q" and "shift+control+q" both give GDK_KEY_q.
TEST(Accelerator, ReadsModifiersAndKeys) {
  const struct {
    const char* text;
    guint key;
    // Combining GDK masks with | yields an int in C++, hence the cast back in the comparison.
    int modifiers;
  } cases[] = {
      {"Ctrl+Shift+Q", GDK_KEY_q, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"shift+control+q", GDK_KEY_q, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"Alt+F4", GDK_KEY_F4, GDK_MOD1_MASK},
      {"Super+Space", GDK_KEY_space, GDK_SUPER_MASK},
      {"Ctrl+Enter", GDK_KEY_Return, GDK_CONTROL_MASK},
      {"Ctrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Ctrl+1", GDK_KEY_1, GDK_CONTROL_MASK},
      {"Ctrl+é", GDK_KEY_eacute, GDK_CONTROL_MASK},
      {"F12", GDK_KEY_F12, 0},
      {"Ctrl+Page_Down", GDK_KEY_Page_Down, GDK_CONTROL_MASK},  // GTK's own key names
      {"CmdOrCtrl+K", GDK_KEY_k, GDK_CONTROL_MASK},
      {"<Control><Shift>q", GDK_KEY_q, GDK_CONTROL_MASK | GDK_SHIFT_MASK},  // GTK's own syntax
      {"<Primary>F4", GDK_KEY_F4, GDK_CONTROL_MASK},
      {"<Alt>Return", GDK_KEY_Return, GDK_MOD1_MASK},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed.value(), (Accelerator{c.key, GdkModifierType(c.modifiers)})) << c.text;
  }
}

TEST(Accelerator, RejectsWhatIsNoKey) {
  // GDK's function keys run from F1 to F35, so F0 and F36 fall just outside. A plus key has to be
  // written "Ctrl+Plus", since "Ctrl++" is refused.
  for (const char* text : {"", "Ctrl+", "+Q", "Ctrl+Shift", "Hyper+Q", "Ctrl+NoSuchKey", "F0", "F36", "Ctrl++",
                           "<Control>", "<Control>NoSuchKey", "<Bogus>q"}) {
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed) << '"' << text << '"';
    // The message quotes the input unchanged, so an empty text gives a pair of empty quotes.
    EXPECT_EQ(parsed.error(), std::string("invalid accelerator \"") + text + "\"");
  }
}

}  // namespace
}  // namespace talvero::runtime
