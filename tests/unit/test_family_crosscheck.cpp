// Holds the command families, the access grant and the page API against each other:
// every command the grant allows is offered by a registered family, the built-in
// families offer nothing the grant refuses, and the page API wraps only allowed commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "families/registry.hpp"
#include "families/shell/shell.hpp"
#include "families/notification/notification.hpp"
#include "settings/access_grant.hpp"
#include "settings/app_settings.hpp"

namespace talvero::families {
namespace {

// Families whose commands come with work that has not landed yet. Take a family off
// this list when it is registered: the test fails while it is on both.
const std::set<std::string> pending = {};

// Hosts that are never asked anything: the families are only looked at.
class IdleWindowHost final : public WindowHost {
 public:
  std::vector<std::string> window_labels() const override { return {}; }
  std::optional<WindowState> window_state(std::string_view) const override { return std::nullopt; }
  bool window_action(std::string_view, WindowAction) override { return false; }
  bool set_title(std::string_view, std::string_view) override { return false; }
  std::vector<MonitorInfo> monitors() const override { return {}; }
  Position cursor_position() const override { return {}; }
  std::vector<WebviewInfo> webviews() const override { return {}; }
};

// Commands the grant allows that a service declines on this system by design: the page
// gets "Command {} not found".
const std::set<std::string> declined = {
    "plugin:notification|batch",           "plugin:notification|cancel",
    "plugin:notification|check_permissions", "plugin:notification|create_channel",
    "plugin:notification|delete_channel",  "plugin:notification|get_active",
    "plugin:notification|get_pending",     "plugin:notification|list_channels",
    "plugin:notification|permission_state", "plugin:notification|register_action_types",
    "plugin:notification|register_listener", "plugin:notification|remove_active",
    "plugin:notification|show",
};

// A menu host that shows nothing.
struct NoMenus : MenuHost {
  std::optional<std::string> check_accelerator(std::string_view) override { return std::nullopt; }
  std::optional<std::string> popup(std::shared_ptr<MenuNode>, const std::string&,
                                   std::optional<std::pair<double, double>>) override {
    return std::nullopt;
  }
  std::optional<std::string> set_window_menu(std::shared_ptr<MenuNode>, const std::string&) override {
    return std::nullopt;
  }
  void set_app_menu(std::shared_ptr<MenuNode>) override {}
  void menus_changed() override {}
};

struct NoTrays : TrayHost {
  bridge::Result<std::unique_ptr<PageTray>> create(bridge::OwnerId, TrayOptions) override {
    return bridge::Error{"no tray here"};
  }
};

struct Registered {
  std::string name;
  bridge::CommandFamily record;
  std::vector<std::string> table;  // empty for a family that is not a Family table
};

// The families in the order the application registers them: the desktop services
// (shell, notification), then the built-in ones.
std::vector<Registered> registered_families(PageState& state) {
  static IdleWindowHost windows;
  std::vector<Registered> all;
  // The shell service answers commands that the grant refuses on purpose (the page API
  // mirrors them), so its table is not held against the grant.
  all.push_back({"shell",
                 services::make_shell_family(services::OpenRule::standard(), nullptr, nullptr).record(),
                 {}});
  const Family notification = services::make_notification_family({});
  all.push_back({notification.name(), notification.record(), notification.command_names()});
  static NoMenus menus;
  static NoTrays trays;
  for (const Family& family : builtin_families(FamilyHosts{.identity = AppIdentity{},
                                                           .state = state,
                                                           .windows = windows,
                                                           .paths = PathHost{},
                                                           .image_codec = ImageCodec{},
                                                           .menus = menus,
                                                           .trays = trays,
                                                           .channels = {}}))
    all.push_back({family.name(), family.record(), family.command_names()});
  return all;
}

struct Key {
  std::string family;
  std::string command;
};
std::vector<Key> allowed_family_keys(const settings::AccessGrant& grant) {
  std::vector<Key> keys;
  for (const auto& [key, rules] : grant.allowed) {
    static const std::regex form(R"(plugin:([^|]+)\|([^|]+))");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(key, m, form)) << key;
    keys.push_back({m[1], m[2]});
  }
  return keys;
}

TEST(FamilyCrossCheck, EveryAllowedCommandIsOffered) {
  const settings::AccessGrant grant = settings::build_access_grant();
  PageState state;
  const auto families = registered_families(state);
  std::set<std::string> granted_families;
  for (const Key& key : allowed_family_keys(grant)) {
    granted_families.insert(key.family);
    if (pending.contains(key.family)) continue;
    const auto it = std::find_if(families.begin(), families.end(), [&](auto& f) { return f.name == key.family; });
    ASSERT_NE(it, families.end()) << "no family " << key.family;
    const std::string full = "plugin:" + key.family + "|" + key.command;
    EXPECT_EQ(it->record.offers(key.command), !declined.contains(full)) << full;
  }
  for (const std::string& name : pending) {
    EXPECT_TRUE(granted_families.contains(name)) << name << " is pending but grants nothing";
    EXPECT_TRUE(std::none_of(families.begin(), families.end(), [&](auto& f) { return f.name == name; }))
        << name << " is registered: take it off the pending list";
  }
}

TEST(FamilyCrossCheck, BuiltinFamiliesOfferOnlyAllowedCommands) {
  const settings::AccessGrant grant = settings::build_access_grant();
  PageState state;
  for (const Registered& family : registered_families(state)) {
    for (const std::string& command : family.table) {
      const std::string key = "plugin:" + family.name + "|" + command;
      EXPECT_NE(grant.allowed_rules(key), nullptr) << key << " is offered but not allowed";
    }
  }
}

TEST(FamilyCrossCheck, RegistrationOrder) {
  PageState state;
  std::vector<std::string> names;
  for (const Registered& family : registered_families(state)) names.push_back(family.name);
  std::vector<std::string> expected;
  for (const char* name :
       {"shell", "notification", "path", "event", "window", "webview", "app", "resources", "image", "menu", "tray"})
    if (std::find(names.begin(), names.end(), name) != names.end()) expected.push_back(name);
  EXPECT_EQ(names, expected);
}

// Every command name written out in the page API scripts ('plugin:family|command'),
// and with a template family (`plugin:${plugin}|command`) the command part alone.
TEST(FamilyCrossCheck, PageApiCallsOnlyAllowedCommands) {
  const settings::AccessGrant grant = settings::build_access_grant();
  const auto built = settings::build_app_settings();
  ASSERT_TRUE(std::holds_alternative<settings::AppSettings>(built));
  const auto& scripts = std::get<settings::AppSettings>(built).globalApiScripts;
  ASSERT_FALSE(scripts.empty());
  static const std::regex literal(R"(plugin:([A-Za-z_]+)\|([A-Za-z_]+))");
  // Wrapped on purpose although the grant refuses them: the shell member mirrors an
  // interface for running programs, and every call through it is refused.
  static const std::set<std::string> refused_on_purpose = {
      "plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|stdin_write", "plugin:shell|kill"};
  std::size_t seen = 0;
  for (std::string_view script : scripts) {
    const std::string text(script);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it) {
      ++seen;
      if (refused_on_purpose.contains(it->str())) {
        EXPECT_EQ(grant.allowed_rules(it->str()), nullptr) << it->str();
        continue;
      }
      EXPECT_NE(grant.allowed_rules(it->str()), nullptr) << it->str() << " is wrapped but not allowed";
    }
  }
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace talvero::families
