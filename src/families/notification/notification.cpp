#include "families/notification/notification.hpp"
#include "families/embedded.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <utility>

#include "bridge/page_scripts.hpp"
#include "util/gobject.hpp"
#include "util/text.hpp"

namespace talvero::families {

namespace {

using nlohmann::json;

// ---- decoding -------------------------------------------------------------------

// A check of one value: the reason it is not acceptable, or nothing.
using Problem = std::optional<std::string>;

std::string found(const json& value) { return std::string(", found ") + value.type_name(); }

Problem wrong_type(std::string_view path, std::string_view expected, const json& value) {
  return "invalid type for `" + std::string(path) + "`: expected " + std::string(expected) + found(value);
}

Problem check_string(std::string_view path, const json& value) {
  return value.is_string() ? Problem{} : wrong_type(path, "a string", value);
}

Problem check_bool(std::string_view path, const json& value) {
  return value.is_boolean() ? Problem{} : wrong_type(path, "a boolean", value);
}

Problem check_integer(std::string_view path, const json& value, std::int64_t min, std::int64_t max,
                      std::string_view expected) {
  if (!value.is_number_integer()) return wrong_type(path, expected, value);
  const bool in_range = value.is_number_unsigned()
                            ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(max)
                            : value.get<std::int64_t>() >= min && value.get<std::int64_t>() <= max;
  if (in_range) return {};
  return "invalid value for `" + std::string(path) + "`: expected " + std::string(expected) + ", found " +
         value.dump();
}

// Member `key` of an object, or null when absent.
const json* member(const json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string join(std::string_view path, std::string_view key) {
  return std::string(path) + "." + std::string(key);
}

// A member that may be absent; present, it must pass `check` (null included).
template <class Check>
Problem optional_member(const json& object, std::string_view path, std::string_view key, Check check) {
  const json* value = member(object, key);
  return value ? check(join(path, key), *value) : Problem{};
}

// A member that may be absent or null; otherwise it must pass `check`.
template <class Check>
Problem nullable_member(const json& object, std::string_view path, std::string_view key, Check check) {
  const json* value = member(object, key);
  return value && !value->is_null() ? check(join(path, key), *value) : Problem{};
}

// A member that must be present and pass `check`.
template <class Check>
Problem required_member(const json& object, std::string_view path, std::string_view key, Check check) {
  const json* value = member(object, key);
  if (!value) return "missing field `" + join(path, key) + "`";
  return check(join(path, key), *value);
}

Problem check_object(std::string_view path, const json& value) {
  return value.is_object() ? Problem{} : wrong_type(path, "an object", value);
}

// A date-time as a JavaScript date encodes to JSON ("2026-12-15T09:30:00.000Z").
Problem check_date(std::string_view path, const json& value) {
  if (auto problem = check_string(path, value)) return problem;
  GTimeZone* utc = g_time_zone_new_utc();
  GDateTime* parsed = g_date_time_new_from_iso8601(value.get_ref<const std::string&>().c_str(), utc);
  g_time_zone_unref(utc);
  if (!parsed) return "invalid value for `" + std::string(path) + "`: expected a date-time, found " + value.dump();
  g_date_time_unref(parsed);
  return {};
}

Problem check_absolute_url(std::string_view path, const json& value) {
  if (auto problem = check_string(path, value)) return problem;
  if (g_uri_is_valid(value.get_ref<const std::string&>().c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr)) return {};
  return "invalid value for `" + std::string(path) + "`: expected an absolute URL, found " + value.dump();
}

template <class Check>
Problem check_array_of(std::string_view path, const json& value, Check check) {
  if (!value.is_array()) return wrong_type(path, "an array", value);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (auto problem = check(std::string(path) + "[" + std::to_string(i) + "]", value[i])) return problem;
  }
  return {};
}

Problem check_attachment(std::string_view path, const json& value) {
  if (auto problem = check_object(path, value)) return problem;
  if (auto problem = required_member(value, path, "id", check_string)) return problem;
  return required_member(value, path, "url", check_absolute_url);
}

constexpr std::array<std::string_view, 8> every_kinds{"year", "month", "twoWeeks", "week",
                                                      "day",  "hour",  "minute",   "second"};

Problem check_every_kind(std::string_view path, const json& value) {
  if (auto problem = check_string(path, value)) return problem;
  const auto& kind = value.get_ref<const std::string&>();
  for (std::string_view known : every_kinds) {
    if (util::equals_ignore_ascii_case(kind, known)) return {};
  }
  return "unknown every kind '" + kind + "'";
}

Problem check_interval_fields(std::string_view path, const json& value) {
  if (auto problem = check_object(path, value)) return problem;
  for (std::string_view key : {"year", "month", "day", "weekday", "hour", "minute", "second"}) {
    auto integer = [](std::string_view p, const json& v) {
      return check_integer(p, v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                           "an integer");
    };
    if (auto problem = nullable_member(value, path, key, integer)) return problem;
  }
  return {};
}

Problem check_count(std::string_view path, const json& value) {
  return check_integer(path, value, 0, 255, "an integer from 0 to 255");
}

// Exactly one of "at", "interval" and "every".
Problem check_schedule(std::string_view path, const json& value) {
  if (auto problem = check_object(path, value)) return problem;
  if (value.size() != 1) {
    return "invalid value for `" + std::string(path) + "`: expected exactly one of `at`, `interval`, `every`";
  }
  const std::string& kind = value.begin().key();
  const json& body = value.begin().value();
  const std::string inner = join(path, kind);
  if (kind != "at" && kind != "interval" && kind != "every") {
    return "invalid value for `" + std::string(path) + "`: unknown schedule `" + kind + "`";
  }
  if (auto problem = check_object(inner, body)) return problem;
  Problem problem;
  if (kind == "at") {
    if (!problem) problem = required_member(body, inner, "date", check_date);
    if (!problem) problem = optional_member(body, inner, "repeating", check_bool);
  } else if (kind == "interval") {
    problem = required_member(body, inner, "interval", check_interval_fields);
  } else {
    if (!problem) problem = required_member(body, inner, "interval", check_every_kind);
    if (!problem) problem = required_member(body, inner, "count", check_count);
  }
  if (!problem) problem = optional_member(body, inner, "allowWhileIdle", check_bool);
  return problem;
}

// The members of the request that are read, and those that are only checked.
constexpr std::array<std::string_view, 7> ignored_string_keys{"channelId", "largeBody",  "summary",  "actionTypeId",
                                                              "group",     "largeIcon", "iconColor"};
constexpr std::array<std::string_view, 4> ignored_bool_keys{"groupSummary", "ongoing", "autoCancel", "silent"};

Problem check_ignored_members(const json& options) {
  constexpr std::string_view root = "options";
  for (std::string_view key : ignored_string_keys) {
    if (auto problem = nullable_member(options, root, key, check_string)) return problem;
  }
  for (std::string_view key : ignored_bool_keys) {
    if (auto problem = optional_member(options, root, key, check_bool)) return problem;
  }
  auto id = [](std::string_view p, const json& v) {
    return check_integer(p, v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                         "a 32-bit integer");
  };
  if (auto problem = optional_member(options, root, "id", id)) return problem;
  if (auto problem = nullable_member(options, root, "schedule", check_schedule)) return problem;
  auto strings = [](std::string_view p, const json& v) { return check_array_of(p, v, check_string); };
  if (auto problem = optional_member(options, root, "inboxLines", strings)) return problem;
  auto attachments = [](std::string_view p, const json& v) { return check_array_of(p, v, check_attachment); };
  if (auto problem = optional_member(options, root, "attachments", attachments)) return problem;
  return optional_member(options, root, "extra", check_object);
}

// ---- the D-Bus exchange -----------------------------------------------------------

using util::GObjectPtr;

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

GVariant* notify_parameters(const NotifyArguments& a) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& action : a.actions) g_variant_builder_add(&actions, "s", action.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : a.hints) {
    g_variant_builder_add(&hints, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
  }
  return g_variant_new("(susssasa{sv}i)", a.app_name.c_str(), a.replaces_id, a.app_icon.c_str(), a.summary.c_str(),
                       a.body.c_str(), &actions, &hints, a.expire_timeout);
}

// D-Bus strings must be valid UTF-8 and cannot hold NUL: text from the page is cut at
// a NUL, and invalid sequences become replacement characters.
std::string dbus_text(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  util::GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

NotifyArguments dbus_safe(NotifyArguments a) {
  for (std::string* text : {&a.app_name, &a.app_icon, &a.summary, &a.body}) *text = dbus_text(*text);
  std::map<std::string, std::string> hints;
  for (const auto& [name, value] : a.hints) hints.emplace(dbus_text(name), dbus_text(value));
  a.hints = std::move(hints);
  for (auto& action : a.actions) action = dbus_text(action);
  return a;
}

}  // namespace

// ---- public -------------------------------------------------------------------------

util::Result<NotificationRequest> decode_notification_request(const json& options) {
  if (!options.is_object()) return util::Error{"expected an object" + found(options)};
  NotificationRequest request;
  const std::array<std::pair<std::string_view, std::optional<std::string>*>, 4> read{{
      {"title", &request.title},
      {"body", &request.body},
      {"icon", &request.icon},
      {"sound", &request.sound},
  }};
  for (const auto& [key, target] : read) {
    if (auto problem = nullable_member(options, "options", key, check_string)) return util::Error{*problem};
    if (const json* value = member(options, key); value && value->is_string()) *target = value->get<std::string>();
  }
  if (auto problem = check_ignored_members(options)) return util::Error{*problem};
  return request;
}

NotifyArguments notify_arguments(const NotificationRequest& request, std::string_view executable_name,
                                 const std::optional<std::string>& display_name) {
  NotifyArguments a;
  a.app_name = std::string(executable_name);
  a.replaces_id = 0;
  a.app_icon = request.icon ? *request.icon : std::string(executable_name);
  a.summary = request.title ? *request.title : display_name.value_or("");
  a.body = request.body.value_or("");
  if (request.sound) a.hints.emplace("sound-name", *request.sound);
  a.expire_timeout = -1;
  return a;
}

std::string executable_file_name(std::string_view fallback) {
  util::GCharPtr target(g_file_read_link("/proc/self/exe", nullptr));
  if (!target) return std::string(fallback);
  std::string_view path = target.get();
  // A binary replaced while it runs is reported with this mark after its path.
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.remove_suffix(deleted.size());
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::string(fallback);
  return dbus_text(name);
}

std::string session_bus_address(const char* dbus_session_bus_address, const char* xdg_runtime_dir,
                                uid_t effective_uid) {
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
    auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    const SourcePtr timer = cancel_after(cancellable.get(), timeouts.connect);
    connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable.get(), nullptr));
  }
  if (!connection) return;
  GDBusConnection* raw = connection.get();
  // The callback owns the connection from here on: it drops the id and closes it.
  auto* owned = new GObjectPtr<GDBusConnection>(std::move(connection));
  g_dbus_connection_call(
      raw, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", notify_parameters(dbus_safe(arguments)), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(timeouts.reply.count()), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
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
  std::weak_ptr<State> self;

  ~State() {
    if (connecting) g_cancellable_cancel(connecting.get());
    drop_connection();
  }

  // Heap copies of the weak self pointer for C callbacks, freed by them or with them.
  gpointer weak() const { return new std::weak_ptr<State>(self); }
  static std::shared_ptr<State> lock(gpointer data) { return static_cast<std::weak_ptr<State>*>(data)->lock(); }
  static void free_weak(gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); }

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
          auto connection =
              GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_finish(result, nullptr));
          const std::shared_ptr<State> state = lock(data);
          free_weak(data);
          if (!state) {
            if (connection) g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
            return;
          }
          state->connecting = {};
          state->connect_timer.reset();
          state->connected(std::move(connection));
        },
        weak());
  }

  void connected(GObjectPtr<GDBusConnection> made) {
    auto queue = std::exchange(queued, {});
    if (!made) return;  // dropped silently; the next notification connects again
    connection = std::move(made);
    GDBusConnection* c = connection.get();
    g_dbus_connection_set_exit_on_close(c, FALSE);
    constexpr auto on_signal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GVariant* parameters, gpointer data) {
      if (const auto state = lock(data)) state->heard(name, parameters);
    };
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
          if (state->listening.size() > max_listening) state->listening.pop_front();
        },
        new Call{self, std::move(on_action)});
  }

  void heard(std::string_view signal, GVariant* parameters) {
    guint32 id = 0;
    const gchar* action = nullptr;
    if (signal == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      g_variant_get(parameters, "(u&s)", &id, &action);
    } else if (signal == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      g_variant_get(parameters, "(uu)", &id, nullptr);
    } else {
      return;
    }
    const auto it = std::find_if(listening.begin(), listening.end(), [id](const auto& l) { return l.first == id; });
    if (it == listening.end()) return;
    OnAction on_action = std::move(it->second);
    listening.erase(it);
    if (action && on_action) on_action(action);
  }
};

ActionNotifier::ActionNotifier(std::string address, NotifyTimeouts timeouts) : state_(std::make_shared<State>()) {
  state_->address = std::move(address);
  state_->timeouts = timeouts;
  state_->self = state_;
}

ActionNotifier::~ActionNotifier() = default;

void ActionNotifier::notify(NotifyArguments arguments, OnAction on_action) {
  if (state_->connection && !g_dbus_connection_is_closed(state_->connection.get())) {
    state_->send(arguments, std::move(on_action));
    return;
  }
  state_->drop_connection();
  state_->queued.emplace_back(std::move(arguments), std::move(on_action));
  if (!state_->connecting) state_->connect();
}

NotificationRequest decode_notify_arguments(families::ArgReader& reader) {
  const json options = reader.required<json>("options");
  if (reader.failed()) return {};
  auto request = decode_notification_request(options);
  if (!request) {
    reader.invalid("options", request.error());
    return {};
  }
  return std::move(request).value();
}

families::Family make_notification_family(NotificationService service) {
  auto shared = std::make_shared<const NotificationService>(std::move(service));
  // Hands the call's sink to `answer` on a worker. A task that cannot be queued (the
  // pool stops only at exit) drops the sink with it, which settles the call.
  auto on_worker = [shared](bridge::ReplySink& sink, std::function<void(bridge::ReplySink&)> answer) {
    auto task_sink = std::make_shared<bridge::ReplySink>(std::move(sink));
    shared->run_on_worker([task_sink, answer = std::move(answer)] { answer(*task_sink); });
  };
  return families::Family(
      "notification",
      {
          families::command("is_permission_granted",
                            [on_worker](const bridge::CommandCall&, bridge::ReplySink& sink) {
                              on_worker(sink, [](bridge::ReplySink& s) { s.resolve(true); });
                            }),
          families::command("request_permission",
                            [on_worker](const bridge::CommandCall&, bridge::ReplySink& sink) {
                              on_worker(sink, [](bridge::ReplySink& s) { s.resolve("granted"); });
                            }),
          families::command("notify", decode_notify_arguments,
                            [shared, on_worker](NotificationRequest request, const bridge::CommandCall&,
                                                bridge::ReplySink& sink) {
                              on_worker(sink, [shared, request = std::move(request)](bridge::ReplySink& s) {
                                const NotifyArguments arguments =
                                    notify_arguments(request, shared->executable_name, shared->display_name);
                                s.resolve(nullptr);  // the page does not wait for the desktop
                                if (shared->show) shared->show(arguments);
                              });
                            }),
      });
}

std::string notification_page_script() {
  // The script's one placeholder names the host system; this host is never Windows.
  const std::array values{bridge::TemplateValue{"is_windows", "false"}};
  return bridge::fill_template(notification_family, values);
}

}  // namespace talvero::families
