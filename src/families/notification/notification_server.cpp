/*
 * Sends Notify calls to the desktop's notification server over GIO, finds the session bus and
 * cleans text for D-Bus. send_notify makes a connection, sends one call and leaves the closing to
 * the reply callback. ActionNotifier keeps one connection: calls wait in a queue until it is made,
 * a reply's id ties a notification to its action callback, and the server's signals look that id
 * up. Its GIO callbacks hold weak pointers to the state, so they may run after the notifier is
 * gone and then do no more than release what they were given.
 */
#include "families/notification/notification_server.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>

#include "util/gobject.hpp"

namespace talvero::families {

namespace {

using util::GObjectPtr;

// Destroying detaches the source from its main context and releases the callback's data; unref
// then gives up our own reference. With unref alone, the context would keep the timer alive and it
// would still fire. Destroying a source that has already fired is harmless.
struct SourceDeleter {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using SourcePtr = std::unique_ptr<GSource, SourceDeleter>;

struct VariantDeleter {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// A timer in the default main context (the GUI thread's) that cancels `cancellable`.
SourcePtr cancel_after(GCancellable* cancellable, std::chrono::milliseconds delay) {
  SourcePtr timer(g_timeout_source_new(static_cast<guint>(delay.count())));
  g_source_set_callback(
      timer.get(),
      [](gpointer data) -> gboolean {
        g_cancellable_cancel(G_CANCELLABLE(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(cancellable), g_object_unref);
  g_source_attach(timer.get(), nullptr);
  return timer;
}

// Returns a floating reference, which the D-Bus call takes over. The strings must already be valid
// UTF-8, so callers pass the arguments through dbus_safe first.
GVariant* notify_parameters(const NotifyArguments& a) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& action : a.actions) g_variant_builder_add(&actions, "s", action.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : a.hints) {
    g_variant_builder_add(&hints, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
  }
  // The signature follows the order of the protocol: name, replaced id, icon, summary, body,
  // actions, hints, timeout. g_variant_new ends both builders, so they need no clearing here.
  return g_variant_new("(susssasa{sv}i)", a.app_name.c_str(), a.replaces_id, a.app_icon.c_str(), a.summary.c_str(),
                       a.body.c_str(), &actions, &hints, a.expire_timeout);
}

// D-Bus strings must be valid UTF-8 and cannot hold NUL: text from the page is cut at
// a NUL, and invalid sequences become replacement characters.
std::string dbus_text(std::string_view text) {
  // Without a NUL, find returns npos and substr keeps the whole text; "ab", NUL, "cd" becomes
  // "ab". The length is passed on because a view need not end in a NUL.
  text = text.substr(0, text.find('\0'));
  util::GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

// Works on its own copy, so the caller's arguments stay as they are. Map keys cannot be changed in
// place, so the hints are rebuilt; if two names become equal once cleaned, the first is kept.
NotifyArguments dbus_safe(NotifyArguments a) {
  for (std::string* text : {&a.app_name, &a.app_icon, &a.summary, &a.body}) *text = dbus_text(*text);
  std::map<std::string, std::string> hints;
  for (const auto& [name, value] : a.hints) hints.emplace(dbus_text(name), dbus_text(value));
  a.hints = std::move(hints);
  for (auto& action : a.actions) action = dbus_text(action);
  return a;
}

}  // namespace

std::string executable_file_name(std::string_view fallback) {
  util::GCharPtr target(g_file_read_link("/proc/self/exe", nullptr));
  if (!target) return std::string(fallback);
  std::string_view path = target.get();
  // A binary replaced while it runs is reported with this mark after its path.
  constexpr std::string_view deleted = " (deleted)";
  // For example "/opt/app/notes (deleted)" loses the mark here and yields "notes" below.
  if (path.ends_with(deleted)) path.remove_suffix(deleted.size());
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::string(fallback);
  // The name is a view into target, so it is copied into a string before target is freed.
  return dbus_text(name);
}

std::string session_bus_address(const char* dbus_session_bus_address, const char* xdg_runtime_dir,
                                uid_t effective_uid) {
  // A set address wins over the runtime directory and is returned unchanged. With both variables
  // unset, user id 1000 gives "unix:path=/run/user/1000/bus".
  if (dbus_session_bus_address) return dbus_session_bus_address;
  const std::string runtime_dir =
      xdg_runtime_dir ? std::string(xdg_runtime_dir) : "/run/user/" + std::to_string(effective_uid);
  return "unix:path=" + runtime_dir + "/bus";
}

std::string session_bus_address_from_environment() {
  return session_bus_address(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"), geteuid());
}

void send_notify(const NotifyArguments& arguments, const std::string& address, NotifyTimeouts timeouts) {
  GObjectPtr<GDBusConnection> connection;
  {
    // The scope ends the timer as soon as connecting is over. The timer runs on the GUI thread's
    // context while this thread blocks, which is how it can interrupt the wait.
    auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    const SourcePtr timer = cancel_after(cancellable.get(), timeouts.connect);
    // The message-bus flag makes GIO do the bus's Hello exchange, without which the bus would not
    // route calls to a named service. A failure or a cancel returns null.
    connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable.get(), nullptr));
  }
  if (!connection) return;
  // Taken before the move below, which leaves connection empty.
  GDBusConnection* raw = connection.get();
  // The callback owns the connection from here on: it drops the id and closes it.
  auto* owned = new GObjectPtr<GDBusConnection>(std::move(connection));
  g_dbus_connection_call(
      raw, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", notify_parameters(dbus_safe(arguments)), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(timeouts.reply.count()), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the heap-held reference, so it is freed when the callback ends. The callback
        // also runs on an error or a timeout, so the connection is closed in those cases too.
        std::unique_ptr<GObjectPtr<GDBusConnection>> connection(static_cast<GObjectPtr<GDBusConnection>*>(data));
        VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        g_dbus_connection_close(connection->get(), nullptr, nullptr, nullptr);
      },
      owned);
}

// ---- notifications with actions ----------------------------------------------------

struct ActionNotifier::State {
  std::string address;
  NotifyTimeouts timeouts;
  GObjectPtr<GDBusConnection> connection;
  GObjectPtr<GCancellable> connecting;  // set while a connection is being made
  SourcePtr connect_timer;
  std::vector<std::pair<NotifyArguments, OnAction>> queued;  // waiting for the connection
  std::deque<std::pair<std::uint32_t, OnAction>> listening;  // by notification id, oldest first
  guint action_subscription = 0;
  guint closed_subscription = 0;
  gulong closed_handler = 0;
  // Weak, because a strong pointer to itself would keep the state alive for good.
  std::weak_ptr<State> self;

  // A cancelled connection attempt still runs its callback later; that finds the weak pointer
  // expired and frees its data.
  ~State() {
    if (connecting) g_cancellable_cancel(connecting.get());
    drop_connection();
  }

  // Heap copies of the weak self pointer for C callbacks, freed by them or with them.
  gpointer weak() const { return new std::weak_ptr<State>(self); }
  // The strong pointer returned keeps the state alive while a callback uses it; it is null once
  // the state is gone.
  static std::shared_ptr<State> lock(gpointer data) { return static_cast<std::weak_ptr<State>*>(data)->lock(); }
  static void free_weak(gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); }

  // Does nothing without a connection, so it may be called at any time. The handlers come off
  // before the close, so closing does not call back into this method. The listening entries go
  // too, since no signal would arrive for them any more; queued notifications are kept.
  void drop_connection() {
    if (!connection) return;
    GDBusConnection* c = connection.get();
    g_dbus_connection_signal_unsubscribe(c, action_subscription);
    g_dbus_connection_signal_unsubscribe(c, closed_subscription);
    g_signal_handler_disconnect(c, closed_handler);
    action_subscription = closed_subscription = 0;
    closed_handler = 0;
    g_dbus_connection_close(c, nullptr, nullptr, nullptr);
    connection = {};
    listening.clear();
  }

  void connect() {
    connecting = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    connect_timer = cancel_after(connecting.get(), timeouts.connect);
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, connecting.get(),
        [](GObject*, GAsyncResult* result, gpointer data) {
          // The result is collected before the state is looked at, because a connection may have
          // been made for a notifier that no longer exists and then has to be closed here.
          auto connection =
              GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_finish(result, nullptr));
          const std::shared_ptr<State> state = lock(data);
          free_weak(data);
          if (!state) {
            if (connection) g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
            return;
          }
          // Cleared on success and failure alike; while it is set, notify only queues and does not
          // start another attempt.
          state->connecting = {};
          state->connect_timer.reset();
          state->connected(std::move(connection));
        },
        weak());
  }

  void connected(GObjectPtr<GDBusConnection> made) {
    // The queue is emptied before the result is tested, so a failed attempt drops what was waiting
    // for it.
    auto queue = std::exchange(queued, {});
    if (!made) return;  // dropped silently; the next notification connects again
    connection = std::move(made);
    GDBusConnection* c = connection.get();
    // Losing the bus must not end the process.
    g_dbus_connection_set_exit_on_close(c, FALSE);
    constexpr auto on_signal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GVariant* parameters, gpointer data) {
      if (const auto state = lock(data)) state->heard(name, parameters);
    };
    // The subscriptions are made before the queue is sent, so signals about those notifications
    // can be heard. Each gets its own weak pointer, as each frees its own when it is unsubscribed.
    for (auto [signal, id] : {std::pair{"ActionInvoked", &action_subscription},
                              std::pair{"NotificationClosed", &closed_subscription}}) {
      *id = g_dbus_connection_signal_subscribe(c, "org.freedesktop.Notifications", "org.freedesktop.Notifications",
                                               signal, "/org/freedesktop/Notifications", nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, on_signal, weak(), free_weak);
    }
    // A bus that goes away takes the listening with it; the next notification reconnects.
    closed_handler = g_signal_connect_data(
        c, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
          if (const auto state = lock(data)) state->drop_connection();
        }),
        weak(), [](gpointer data, GClosure*) { free_weak(data); }, GConnectFlags{});
    for (auto& [arguments, on_action] : queue) send(arguments, std::move(on_action));
  }

  // Needs an open connection. The reply brings the id under which on_action is stored; without a
  // reply, a state or a callback there is nothing to listen for, and the Call is freed either way.
  void send(const NotifyArguments& arguments, OnAction on_action) {
    struct Call {
      std::weak_ptr<State> state;
      OnAction on_action;
    };
    g_dbus_connection_call(
        connection.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", notify_parameters(dbus_safe(arguments)), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeouts.reply.count()), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> call(static_cast<Call*>(data));
          VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
          const auto state = call->state.lock();
          if (!reply || !state || !call->on_action) return;
          guint32 id = 0;
          g_variant_get(reply.get(), "(u)", &id);
          state->listening.emplace_back(id, std::move(call->on_action));
          // With 64 entries already listed, a new one makes 65 and the oldest is removed, together
          // with its callback.
          if (state->listening.size() > max_listening) state->listening.pop_front();
        },
        new Call{self, std::move(on_action)});
  }

  void heard(std::string_view signal, GVariant* parameters) {
    guint32 id = 0;
    const gchar* action = nullptr;
    // The type is checked before unpacking, since g_variant_get requires a matching format. The
    // action text is borrowed from parameters and stays valid during this call.
    if (signal == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      g_variant_get(parameters, "(u&s)", &id, &action);
    } else if (signal == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      g_variant_get(parameters, "(uu)", &id, nullptr);
    } else {
      return;
    }
    const auto it = std::find_if(listening.begin(), listening.end(), [id](const auto& l) { return l.first == id; });
    // Signals may concern ids that are not listed, such as another program's notifications or one
    // whose action has already run.
    if (it == listening.end()) return;
    // Moved out and erased before it runs, so the callback may send another notification without
    // disturbing this list, and a repeated signal cannot run it twice. A closing signal leaves
    // action null and only removes the entry.
    OnAction on_action = std::move(it->second);
    listening.erase(it);
    if (action && on_action) on_action(action);
  }
};

ActionNotifier::ActionNotifier(std::string address, NotifyTimeouts timeouts) : state_(std::make_shared<State>()) {
  state_->address = std::move(address);
  state_->timeouts = timeouts;
  // Can be set only now, once a shared pointer owns the state.
  state_->self = state_;
}

// Gives up the one lasting strong reference. If an action callback destroys the notifier, the
// state lives on until that signal handler returns.
ActionNotifier::~ActionNotifier() = default;

void ActionNotifier::notify(NotifyArguments arguments, OnAction on_action) {
  if (state_->connection && !g_dbus_connection_is_closed(state_->connection.get())) {
    state_->send(arguments, std::move(on_action));
    return;
  }
  // Also covers a connection that has closed but whose "closed" handler has not run yet. Three
  // notifications sent before the bus answers share one attempt and go out in order.
  state_->drop_connection();
  state_->queued.emplace_back(std::move(arguments), std::move(on_action));
  if (!state_->connecting) state_->connect();
}

}  // namespace talvero::families
