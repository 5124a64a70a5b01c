#include "settings/access_grant.hpp"

#include <span>

namespace talvero::settings {
namespace {

// ---- What the platform's pages may call, by family -------------------------------
// Each command is allowed for the platform's own pages in the window `main`; every other
// command of a family is refused ("Command {} not allowed by ACL"). The tests hold these
// lists against the families' tables. Each list takes its size from its entries: a size
// written by hand that is larger would add empty names (an allowed "plugin:window|").
// clang-format off

constexpr std::string_view app_allowed[]{
    "version", "name", "bridge_version", "identifier", "bundle_type", "register_listener",
    "remove_listener"};

constexpr std::string_view event_allowed[]{"emit", "emit_to", "listen", "unlisten"};

constexpr std::string_view image_allowed[]{
    "from_bytes", "from_path", "new", "rgba", "size"};

constexpr std::string_view menu_allowed[]{
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};

constexpr std::string_view path_allowed[]{
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory"};

constexpr std::string_view resources_allowed[]{"close"};

constexpr std::string_view tray_allowed[]{
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
    "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};

constexpr std::string_view webview_allowed[]{
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};

constexpr std::string_view window_allowed[]{
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "is_always_on_top", "internal_toggle_maximize",
    "close", "maximize", "minimize", "set_title"};

// The notification family offers only notify, request_permission and
// is_permission_granted: the others answer "Command {} not found".
constexpr std::string_view notification_allowed[]{
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
    "register_action_types", "register_listener", "remove_active", "request_permission", "show"};

constexpr std::string_view shell_allowed[]{"open"};

// clang-format on

struct FamilyGrant {
  std::string_view family;
  std::span<const std::string_view> commands;
};

constexpr FamilyGrant families[]{
    {"app", app_allowed},
    {"event", event_allowed},
    {"image", image_allowed},
    {"menu", menu_allowed},
    {"path", path_allowed},
    {"resources", resources_allowed},
    {"tray", tray_allowed},
    {"webview", webview_allowed},
    {"window", window_allowed},
    {"notification", notification_allowed},
    {"shell", shell_allowed},
};

CommandRule local_main_rule() {
  CommandRule rule;
  rule.context = LocalContext{};
  rule.windows.emplace_back("main");
  return rule;
}

template <typename Map, typename Key>
auto find_in(const Map& map, const Key& key) -> const typename Map::mapped_type* {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

AccessGrant build_access_grant() {
  AccessGrant grant;
  for (const FamilyGrant& family : families) {
    const std::string key_prefix = "plugin:" + std::string(family.family) + "|";
    for (const std::string_view command : family.commands) {
      grant.allowed[key_prefix + std::string(command)].push_back(local_main_rule());
    }
  }
  return grant;
}

const RuleList* AccessGrant::allowed_rules(std::string_view command_key) const noexcept {
  return find_in(allowed, command_key);
}

const RuleList* AccessGrant::denied_rules(std::string_view command_key) const noexcept {
  return find_in(denied, command_key);
}

}  // namespace talvero::settings
