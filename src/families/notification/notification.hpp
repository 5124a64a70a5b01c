#pragma once
// The notification service: the `notification` command family, which lets pages raise
// desktop notifications through the desktop's notification server on the session bus.
//
// A notify call is decoded into a NotificationRequest, answered with null, and then
// shown by one Notify call on a new connection to the session bus, in the background
// (notification_server.hpp); nothing that happens on the bus reaches the page. The
// decoding and the Notify arguments are plain functions.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "families/family.hpp"
#include "families/notification/notification_server.hpp"

namespace talvero::families {

// The options of a notify call. Only these four fields reach the desktop; every other
// field the page may send is checked for its type and then ignored.
struct NotificationRequest {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> icon;
  std::optional<std::string> sound;
};

// The Notify arguments for a request. `executable_name` stands for app_name and for a
// missing icon; `display_name` for a missing title.
[[nodiscard]] NotifyArguments notify_arguments(const NotificationRequest& request, std::string_view executable_name,
                                               const std::optional<std::string>& display_name);

// What the family needs from its surroundings.
struct NotificationService {
  std::optional<std::string> display_name;  // `displayName` of the settings
  std::string executable_name;
  // Runs a task on a worker thread; false when it cannot be queued.
  std::function<bool(std::function<void()>)> run_on_worker;
  // Shows one notification; called on the worker after the page has its answer.
  std::function<void(const NotifyArguments&)> show;
};

// The arguments of notify: "options", decoded into a request. Every field that the
// record names is checked for its type, the schedule for its shape, and the first fault
// refuses the call.
[[nodiscard]] NotificationRequest decode_notify_arguments(families::ArgReader& reader);

// The family `notification`: is_permission_granted (true), request_permission
// ("granted") and notify, each answered on a worker. It offers nothing else, so every
// other notification command is "not found".
[[nodiscard]] families::Family make_notification_family(NotificationService service);

// The family page script with its one placeholder filled in.
[[nodiscard]] std::string notification_page_script();

}  // namespace talvero::families
