#include "settings/access_grant.hpp"

#include <array>
#include <span>
#include <utility>

namespace talvero::settings {
namespace {

using Names = std::span<const std::string_view>;

// ---- The commands of each group -------------------------------------------------
// clang-format off

constexpr std::array<std::string_view, 14> app_commands{
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
    "set_app_theme", "set_dock_visibility", "bridge_version", "version"};

constexpr std::array<std::string_view, 4> event_commands{"emit", "emit_to", "listen", "unlisten"};

constexpr std::array<std::string_view, 5> image_commands{
    "from_bytes", "from_path", "new", "rgba", "size"};

constexpr std::array<std::string_view, 22> menu_commands{
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};

constexpr std::array<std::string_view, 8> path_commands{
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory"};

constexpr std::array<std::string_view, 1> resources_commands{"close"};

constexpr std::array<std::string_view, 11> tray_commands{
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
    "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};

constexpr std::array<std::string_view, 18> webview_commands{
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size"};

constexpr std::array<std::string_view, 76> window_commands{
    "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
    "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
    "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
    "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
    "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable",
    "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar",
    "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show",
    "start_dragging", "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize",
    "unminimize"};

constexpr std::array<std::string_view, 16> notification_commands{
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
    "register_action_types", "register_listener", "remove_active", "request_permission", "show"};

constexpr std::array<std::string_view, 5> shell_commands{
    "execute", "kill", "open", "spawn", "stdin_write"};

// ---- Default sets: the commands whose allow permission a group's default holds -----

constexpr std::array<std::string_view, 7> app_defaults{
    "version", "name", "bridge_version", "identifier", "bundle_type", "register_listener",
    "remove_listener"};

constexpr std::array<std::string_view, 4> webview_defaults{
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};

constexpr std::array<std::string_view, 26> window_defaults{
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "is_always_on_top", "internal_toggle_maximize"};

constexpr std::array<std::string_view, 1> shell_defaults{"open"};

// Commands allowed beyond the default sets.
constexpr std::array<std::string_view, 4> window_extra_allowed{
    "close", "maximize", "minimize", "set_title"};

// The "core" entry's default set: the group defaults, in this order.
constexpr std::array<std::string_view, 9> core_defaults{
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default"};

// clang-format on

struct Group {
  std::string_view catalogue_key;
  Names commands;
  Names defaults;  // used when `all_default` is false
  bool all_default;
  Names extra_allowed;
};

constexpr std::array<Group, 11> groups{{
    {"core:app", app_commands, app_defaults, false, {}},
    {"core:event", event_commands, {}, true, {}},
    {"core:image", image_commands, {}, true, {}},
    {"core:menu", menu_commands, {}, true, {}},
    {"core:path", path_commands, {}, true, {}},
    {"core:resources", resources_commands, {}, true, {}},
    {"core:tray", tray_commands, {}, true, {}},
    {"core:webview", webview_commands, webview_defaults, false, {}},
    {"core:window", window_commands, window_defaults, false, window_extra_allowed},
    {"notification", notification_commands, {}, true, {}},
    {"shell", shell_commands, shell_defaults, false, {}},
}};

std::string_view group_name(std::string_view catalogue_key) {
  constexpr std::string_view core_prefix = "core:";
  if (catalogue_key.starts_with(core_prefix)) catalogue_key.remove_prefix(core_prefix.size());
  return catalogue_key;
}

PermissionGroup default_group(std::vector<std::string> permissions) {
  return PermissionGroup{"default", "", std::move(permissions)};
}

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

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id += '-';
  for (const char c : command) id += (c == '_') ? '-' : c;
  return id;
}

AccessGrant build_access_grant() {
  AccessGrant grant;

  ServicePermissions core;
  core.defaultSet = default_group({core_defaults.begin(), core_defaults.end()});
  grant.catalogue.emplace("core", std::move(core));

  for (const Group& group : groups) {
    ServicePermissions entry;
    for (const std::string_view command : group.commands) {
      PermissionEntry allow;
      allow.identifier = permission_identifier("allow", command);
      allow.allowCommands.emplace_back(command);
      PermissionEntry deny;
      deny.identifier = permission_identifier("deny", command);
      deny.denyCommands.emplace_back(command);
      entry.permissions.emplace(allow.identifier, std::move(allow));
      entry.permissions.emplace(deny.identifier, std::move(deny));
    }

    const Names defaults = group.all_default ? group.commands : group.defaults;
    std::vector<std::string> default_permissions;
    for (const std::string_view command : defaults) {
      default_permissions.push_back(permission_identifier("allow", command));
    }
    entry.defaultSet = default_group(std::move(default_permissions));
    grant.catalogue.emplace(std::string(group.catalogue_key), std::move(entry));

    const std::string key_prefix = "plugin:" + std::string(group_name(group.catalogue_key)) + "|";
    for (const Names names : {defaults, group.extra_allowed}) {
      for (const std::string_view command : names) {
        grant.allowed[key_prefix + std::string(command)].push_back(local_main_rule());
      }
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

const ScopeValues* AccessGrant::command_scope(std::uint64_t scope_id) const noexcept {
  return find_in(commandScopes, scope_id);
}

const ScopeValues* AccessGrant::global_scope(std::string_view catalogue_key) const noexcept {
  return find_in(globalScopes, catalogue_key);
}

bool AccessGrant::has_catalogue_entry(std::string_view catalogue_key) const noexcept {
  return catalogue.find(catalogue_key) != catalogue.end();
}

}  // namespace talvero::settings
