#pragma once
// The desktop's notification server, spoken to over the session bus (GIO): the
// arguments of one Notify call, where the bus is, and two ways of sending: once on a
// connection of its own (the pages' notifications), or on a kept connection that hears
// the actions the user invokes (the program's own).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvero::families {

// The arguments of one org.freedesktop.Notifications.Notify call, in order.
struct NotifyArguments {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // string hints only: at most "sound-name"
  std::int32_t expire_timeout = -1;

  bool operator==(const NotifyArguments&) const = default;
};

// The file name of the running executable, as /proc/self/exe gives it; the fallback
// when it cannot be read. Made valid UTF-8.
[[nodiscard]] std::string executable_file_name(std::string_view fallback);

// The session bus address: DBUS_SESSION_BUS_ADDRESS when set, otherwise
// "unix:path=" + XDG_RUNTIME_DIR + "/bus", with "/run/user/<euid>" for an unset
// XDG_RUNTIME_DIR. Null pointers stand for unset variables.
[[nodiscard]] std::string session_bus_address(const char* dbus_session_bus_address, const char* xdg_runtime_dir,
                                              uid_t effective_uid);
// The same, read from this process's environment.
[[nodiscard]] std::string session_bus_address_from_environment();

// How long one exchange may take: connecting (with the bus's handshake), and waiting
// for the reply to Notify. A server that never answers costs one open connection for
// `reply`, not a worker thread.
struct NotifyTimeouts {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds reply{5000};
};

// Sends one Notify call on a new connection to the bus at `address`, and returns once
// the call is on its way. The reply is awaited in the thread-default main context of
// the calling thread (the GUI thread's when the caller has none), where the returned id
// is dropped and the connection closed. Every failure is silent. Blocks while
// connecting, for at most `timeouts.connect`; that bound needs the main context of the
// GUI thread to run.
void send_notify(const NotifyArguments& arguments, const std::string& address, NotifyTimeouts timeouts = {});

// Notifications whose actions the program itself listens for (the page's never carry
// any). One connection to the session bus, opened at the first notification and kept
// while the bus keeps it, carries their Notify calls and hears ActionInvoked and
// NotificationClosed for them. GUI thread only: everything on the bus is asynchronous
// and answered in the default main context. Failures are silent: a notification that
// cannot be sent is dropped, and the next one connects again.
class ActionNotifier {
 public:
  // Runs with the key of the action the user invoked.
  using OnAction = std::function<void(const std::string& action)>;

  explicit ActionNotifier(std::string address, NotifyTimeouts timeouts = {});
  ~ActionNotifier();
  ActionNotifier(const ActionNotifier&) = delete;
  ActionNotifier& operator=(const ActionNotifier&) = delete;

  // Sends `arguments`; when the user invokes one of its actions, `on_action` runs once.
  void notify(NotifyArguments arguments, OnAction on_action);

  // How many notifications are listened for at most; beyond that the oldest is let go
  // (for servers that never report a notification closed).
  static constexpr std::size_t max_listening = 64;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace talvero::families
