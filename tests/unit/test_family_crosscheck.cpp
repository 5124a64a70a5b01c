// Holds the command families, the access grant, the shipped page scripts and the page API
// reference against each other. The families' tables are the list of commands: each
// family's commands.txt declares exactly its table's commands, every command the grant
// allows is offered by a registered family, the families offer nothing the grant
// refuses, and every command a page script can send (found by running the scripts,
// tests/unit/page_commands.js) and every command the reference names is offered and
// allowed; the exceptions, made on purpose, are the `declined` table below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bridge/page_scripts.hpp"
#include "families/embedded.hpp"
#include "families/registry.hpp"
#include "families/shell/shell.hpp"
#include "families/notification/notification.hpp"
#include "command_names.hpp"
#include "declared_commands.hpp"
#include "host_event_names.hpp"
#include "settings/access_grant.hpp"
#include "settings/app_settings.hpp"

namespace talvero::families {
namespace {

// Families whose commands come with work that has not landed yet. Take a family off
// this list when it is registered: the test fails while it is on both.
const std::set<std::string> pending = {};

// The commands that the page API or the reference name, or the grant allows, but that
// do not run for a page, on purpose. "<plugin>" stands for every family.
enum class Why {
  not_offered,  // the grant allows it, no family offers it: "Command {} not found"
  refused,      // the grant refuses it: "Command {} not allowed by ACL"
};
struct Declined {
  std::string command;
  Why why;
};
const std::vector<Declined> declined = {
    // The notification API's members for notifications that other systems schedule,
    // list and group; the desktop's notification server does none of that.
    {"plugin:notification|batch", Why::not_offered},
    {"plugin:notification|cancel", Why::not_offered},
    {"plugin:notification|check_permissions", Why::not_offered},
    {"plugin:notification|create_channel", Why::not_offered},
    {"plugin:notification|delete_channel", Why::not_offered},
    {"plugin:notification|get_active", Why::not_offered},
    {"plugin:notification|get_pending", Why::not_offered},
    {"plugin:notification|list_channels", Why::not_offered},
    {"plugin:notification|permission_state", Why::not_offered},
    {"plugin:notification|register_action_types", Why::not_offered},
    {"plugin:notification|register_listener", Why::not_offered},
    {"plugin:notification|remove_active", Why::not_offered},
    {"plugin:notification|show", Why::not_offered},
    // The shell member mirrors an interface for running programs; the shell family
    // answers these with a refusal of its own, and the grant refuses them first.
    {"plugin:shell|execute", Why::refused},
    {"plugin:shell|spawn", Why::refused},
    {"plugin:shell|stdin_write", Why::refused},
    {"plugin:shell|kill", Why::refused},
    // core.checkPermissions and core.requestPermissions: no family has permissions to ask for.
    {"plugin:<plugin>|check_permissions", Why::not_offered},
    {"plugin:<plugin>|request_permissions", Why::refused},
};

const Declined* find_declined(std::string_view command) {
  for (const Declined& d : declined)
    if (d.command == command) return &d;
  return nullptr;
}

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

// A menu host that shows nothing.
struct NoMenus : MenuHost {
  util::Result<void> check_accelerator(std::string_view) override { return {}; }
  util::Result<void> popup(std::shared_ptr<MenuNode>, const std::string&,
                           std::optional<std::pair<double, double>>) override {
    return {};
  }
  util::Result<void> set_window_menu(std::shared_ptr<MenuNode>, const std::string&) override { return {}; }
  void set_app_menu(std::shared_ptr<MenuNode>) override {}
  void menus_changed() override {}
};

struct NoTrays : TrayHost {
  util::Result<std::unique_ptr<PageTray>> create(bridge::OwnerId, TrayOptions) override {
    return util::Error{"no tray here"};
  }
};

struct Registered {
  std::string name;
  bridge::CommandFamily record;
  std::vector<std::string> table;
};

// The families in the order the application registers them: the desktop services
// (shell, notification), then the built-in ones.
std::vector<Registered> registered_families(PageState& state) {
  static IdleWindowHost windows;
  std::vector<Registered> all;
  const Family shell = families::make_shell_family(families::OpenRule::standard(), nullptr, nullptr);
  all.push_back({shell.name(), shell.record(), test_support::command_names(shell.record())});
  const Family notification = families::make_notification_family({});
  all.push_back({notification.name(), notification.record(), test_support::command_names(notification.record())});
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
    all.push_back({family.name(), family.record(), test_support::command_names(family.record())});
  return all;
}

struct Key {
  std::string family;
  std::string command;
};

std::optional<Key> split_key(const std::string& key) {
  static const std::regex form(R"(plugin:([^|]+)\|([^|]+))");
  std::smatch m;
  if (!std::regex_match(key, m, form)) return std::nullopt;
  return Key{m[1], m[2]};
}

std::vector<Key> allowed_family_keys(const settings::AccessGrant& grant) {
  std::vector<Key> keys;
  for (const auto& [key, rules] : grant.allowed) {
    const auto split = split_key(key);
    EXPECT_TRUE(split.has_value()) << key;
    if (split) keys.push_back(*split);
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
    const Declined* d = find_declined(full);
    EXPECT_EQ(it->record.offers(key.command), !(d && d->why == Why::not_offered)) << full;
  }
  for (const std::string& name : pending) {
    EXPECT_TRUE(granted_families.contains(name)) << name << " is pending but grants nothing";
    EXPECT_TRUE(std::none_of(families.begin(), families.end(), [&](auto& f) { return f.name == name; }))
        << name << " is registered: take it off the pending list";
  }
}

TEST(FamilyCrossCheck, FamiliesOfferOnlyAllowedCommands) {
  const settings::AccessGrant grant = settings::build_access_grant();
  PageState state;
  for (const Registered& family : registered_families(state)) {
    EXPECT_FALSE(family.table.empty()) << family.name;
    for (const std::string& command : family.table) {
      const std::string key = "plugin:" + family.name + "|" + command;
      EXPECT_TRUE(family.record.offers(command)) << key;
      const Declined* d = find_declined(key);
      EXPECT_EQ(grant.allowed_rules(key) != nullptr, !(d && d->why == Why::refused))
          << key << (d ? " is declined as refused but allowed" : " is offered but not allowed");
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

// Families without a folder of their own, and so without a commands.txt.
const std::set<std::string> undeclared = {"resources"};  // core.Resource sends its one command

// What differs between the commands in a family's table and those its commands.txt
// declares, in either direction.
std::vector<std::string> declaration_drift(const std::string& family, const std::vector<std::string>& table,
                                           const std::set<std::string>& declared) {
  std::vector<std::string> faults;
  for (const std::string& command : table)
    if (!declared.contains(command))
      faults.push_back(family + "|" + command + " is offered but src/families/" + family + "/commands.txt lacks it");
  for (const std::string& command : declared)
    if (std::find(table.begin(), table.end(), command) == table.end())
      faults.push_back(family + "|" + command + " is declared in commands.txt but the family does not offer it");
  return faults;
}

TEST(FamilyCrossCheck, EachFamilyDeclaresExactlyTheCommandsItOffers) {
  PageState state;
  const auto families = registered_families(state);
  std::map<std::string, std::set<std::string>> declared;
  for (const declared::Command& c : declared::commands) declared[std::string(c.family)].insert(std::string(c.command));
  for (const Registered& family : families) {
    if (undeclared.contains(family.name)) {
      EXPECT_FALSE(declared.contains(family.name)) << family.name << " declares its commands: take it off undeclared";
      continue;
    }
    EXPECT_TRUE(declared.contains(family.name)) << family.name << ": no commands.txt was read";
    EXPECT_EQ(declaration_drift(family.name, family.table, declared[family.name]), std::vector<std::string>{});
    declared.erase(family.name);
  }
  for (const auto& [name, commands] : declared) ADD_FAILURE() << name << " declares commands but is no family";

  // A fixture: a command added to the table alone, and one left in commands.txt.
  EXPECT_EQ(declaration_drift("app", {"name", "locale"}, {"name", "version"}),
            (std::vector<std::string>{"app|locale is offered but src/families/app/commands.txt lacks it",
                                      "app|version is declared in commands.txt but the family does not offer it"}));
}

// ---- The shipped page scripts and the reference ------------------------------------

std::string source_file(const std::string& relative) {
  std::ifstream in(std::filesystem::path(TALVERO_SOURCE_DIR) / relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every shipped script that a page runs, in page order, from the program's own lists:
// the family scripts as the page bridge wraps them, then the page API.
std::vector<std::pair<std::string, std::string>> shipped_page_scripts() {
  std::vector<std::pair<std::string, std::string>> scripts;
  for (const auto& [family, text] : families::family_page_scripts())
    scripts.emplace_back("family_" + family, bridge::wrap_family_script(text));
  const auto built = settings::build_app_settings(families::built_in_assets());
  EXPECT_TRUE(built.ok());
  int n = 0;
  for (std::string_view script : built.value().globalApiScripts)
    scripts.emplace_back("page_api_" + std::to_string(n++), std::string(script));
  return scripts;
}

struct Sent {
  std::string member;
  std::string command;
};

// Runs the scripts under node and gives every command they sent, with the member that sent it.
std::vector<Sent> run_page_scripts() {
  nlohmann::json input{{"scripts", nlohmann::json::array()}};
  for (const auto& [name, text] : shipped_page_scripts()) input["scripts"].push_back({{"name", name}, {"text", text}});
  const auto path = std::filesystem::temp_directory_path() / ("page_commands." + std::to_string(getpid()) + ".json");
  std::ofstream(path) << input.dump();
  const std::string command =
      "node " + (std::filesystem::path(TALVERO_SOURCE_DIR) / "tests/unit/page_commands.js").string() + " " +
      path.string();
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  std::filesystem::remove(path);
  std::vector<Sent> sent;
  const auto parsed = nlohmann::json::parse(out, nullptr, false);
  EXPECT_TRUE(parsed.is_array()) << out;
  if (!parsed.is_array()) return sent;
  for (const auto& entry : parsed) {
    std::string member = entry.at("member");
    if (const auto at = member.find("(callback)"); at != std::string::npos) member.erase(at);
    // core.invoke sends whatever command its caller names.
    if (entry.at("command") != "<plugin>") sent.push_back({member, entry.at("command")});
  }
  return sent;
}

const std::vector<Sent>& page_commands() {
  static const std::vector<Sent> sent = run_page_scripts();
  return sent;
}

// The families that offer `command` and whose offer the grant lets a page reach.
std::set<std::string> families_answering(const std::vector<Registered>& families,
                                         const settings::AccessGrant& grant, const std::string& command) {
  std::set<std::string> names;
  for (const Registered& family : families)
    if (family.record.offers(command) && grant.allowed_rules("plugin:" + family.name + "|" + command))
      names.insert(family.name);
  return names;
}

// Why a command named by a page script or the reference does not reach a family, or
// nothing when it does.
std::optional<std::string> fault_of(const std::string& full, const std::vector<Registered>& families,
                                    const settings::AccessGrant& grant) {
  const auto key = split_key(full);
  if (!key) return full + " is no family command";
  if (key->family == "<plugin>") {
    if (!families_answering(families, grant, key->command).empty() || find_declined(full)) return std::nullopt;
    return full + ": no family answers it";
  }
  const auto it = std::find_if(families.begin(), families.end(), [&](auto& f) { return f.name == key->family; });
  const bool offered = it != families.end() && it->record.offers(key->command);
  const bool allowed = grant.allowed_rules(full) != nullptr;
  if (offered && allowed) return std::nullopt;
  if (const Declined* d = find_declined(full)) {
    if (d->why == Why::not_offered && !offered && allowed) return std::nullopt;
    if (d->why == Why::refused && !allowed) return std::nullopt;
    return full + " is declined for a reason that no longer holds";
  }
  return full + (offered ? " is refused by the grant" : " is offered by no family");
}

TEST(FamilyCrossCheck, PageScriptsSendOnlyCommandsThatFamiliesAnswer) {
  const settings::AccessGrant grant = settings::build_access_grant();
  PageState state;
  const auto families = registered_families(state);
  ASSERT_FALSE(page_commands().empty());
  for (const Sent& sent : page_commands()) {
    if (auto fault = fault_of(sent.command, families, grant)) ADD_FAILURE() << sent.member << ": " << *fault;
  }
}

std::set<std::string> commands_in(const std::string& text);

// Commands that a page may call but that no member of the page API sends: they are
// reached through core.invoke alone, and the reference says so in its text.
const std::set<std::string> invoke_only = {
    "plugin:menu|set_as_help_menu_for_nsapp",     // another system's menus
    "plugin:menu|set_as_windows_menu_for_nsapp",  // another system's menus
    "plugin:webview|internal_toggle_devtools",    // developer tools stay off
};

// What is wrong with the commands that a page may call (offered and allowed, `callable`)
// against the members that send them and the commands the reference names: each needs
// a member that sends it, or to be on `invoke_only` and named by the reference. A command
// whose wrapper went missing, and its reference row with it, fails here.
std::vector<std::string> commands_without_member(const std::vector<std::string>& callable,
                                                 const std::vector<Sent>& sent,
                                                 const std::set<std::string>& named_by_reference) {
  std::vector<std::string> faults;
  for (const std::string& key : callable) {
    const std::string any_family = "plugin:<plugin>|" + key.substr(key.find('|') + 1);
    const auto sender = std::find_if(sent.begin(), sent.end(),
                                     [&](const Sent& s) { return s.command == key || s.command == any_family; });
    if (!invoke_only.contains(key)) {
      if (sender == sent.end()) faults.push_back(key + ": no member of the page API sends it");
    } else if (sender != sent.end()) {
      faults.push_back(key + " is sent by " + sender->member + ": take it off invoke_only");
    } else if (!named_by_reference.contains(key)) {
      faults.push_back(key + " is reached through core.invoke alone: the reference must name it");
    }
  }
  return faults;
}

TEST(FamilyCrossCheck, EveryCommandAPageMayCallHasAMemberThatSendsIt) {
  const settings::AccessGrant grant = settings::build_access_grant();
  PageState state;
  std::vector<std::string> callable;
  for (const Registered& family : registered_families(state))
    for (const std::string& command : family.table)
      if (const std::string key = "plugin:" + family.name + "|" + command; grant.allowed_rules(key))
        callable.push_back(key);
  ASSERT_FALSE(callable.empty());
  EXPECT_EQ(commands_without_member(callable, page_commands(), commands_in(source_file("docs/page-api.md"))),
            std::vector<std::string>{});

  // A fixture: a new command with its row, grant line and docs sentence, but no wrapper.
  const std::vector<Sent> sent = {{"app.getName", "plugin:app|name"}};
  EXPECT_EQ(commands_without_member({"plugin:app|name", "plugin:app|new_one"}, sent, {"plugin:app|new_one"}),
            std::vector<std::string>{"plugin:app|new_one: no member of the page API sends it"});
  EXPECT_EQ(commands_without_member({"plugin:webview|internal_toggle_devtools"}, sent, {}),
            std::vector<std::string>{"plugin:webview|internal_toggle_devtools is reached through core.invoke "
                                     "alone: the reference must name it"});
}

// Every command written out in a shipped script, literally or as a template, is among
// those that running the scripts sent: what the run finds is the whole list.
TEST(FamilyCrossCheck, RunningTheScriptsReachesEveryCommandTheyName) {
  std::set<std::string> reached;
  for (const Sent& sent : page_commands()) reached.insert(sent.command);
  static const std::regex written(R"(plugin:([A-Za-z_]+|\$\{[^}]*\})\|([A-Za-z_]+))");
  std::size_t seen = 0;
  for (const auto& [name, text] : shipped_page_scripts()) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), written); it != std::sregex_iterator(); ++it) {
      ++seen;
      const std::string family = (*it)[1].str().starts_with("${") ? "<plugin>" : (*it)[1].str();
      const std::string command = "plugin:" + family + "|" + (*it)[2].str();
      EXPECT_TRUE(reached.contains(command)) << name << " names " << command << ", which the run never sent";
    }
  }
  EXPECT_GT(seen, 0u);
}

// A table row of docs/page-api.md: its section, the members of its first cell and the
// commands of its command column (written `plugin:x|y` or `x\|y`).
struct DocRow {
  std::string section;
  std::string line;
  std::vector<std::string> members;
  std::set<std::string> commands;
};

std::set<std::string> commands_in(const std::string& text) {
  static const std::regex command(R"(`(plugin:)?(<plugin>|[A-Za-z_]+)\\?\|([A-Za-z_]+)`)");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), command); it != std::sregex_iterator(); ++it)
    out.insert("plugin:" + (*it)[2].str() + "|" + (*it)[3].str());
  return out;
}

std::vector<std::string> cells(const std::string& line) {
  // Split on '|' that is neither escaped nor inside backticks.
  std::vector<std::string> out;
  std::string cell;
  bool code = false;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '`') code = !code;
    if (c == '|' && !code && line[i - 1] != '\\') {
      out.push_back(cell);
      cell.clear();
    } else {
      cell += c;
    }
  }
  return out;
}

std::vector<DocRow> reference_rows(const std::string& md) {
  std::vector<DocRow> rows;
  std::istringstream in(md);
  std::string line, section;
  bool command_table = false;
  static const std::regex member(R"(`([A-Za-z_][\w.]*)(\(|`))");
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) section = line.substr(3);
    if (!line.starts_with("|")) {
      command_table = false;
      continue;
    }
    const auto row = cells(line);
    if (row.size() >= 2 && row[1].find("command") != std::string::npos && row[1].find('`') == std::string::npos) {
      command_table = true;
      continue;
    }
    if (!command_table || line.starts_with("|---")) continue;
    DocRow doc{section, line, {}, commands_in(row[1])};
    for (auto it = std::sregex_iterator(row[0].begin(), row[0].end(), member); it != std::sregex_iterator(); ++it)
      doc.members.push_back((*it)[1]);
    rows.push_back(doc);
  }
  return rows;
}

// Whether the run's member ("window.Window#scaleFactor", "window.getAllWindows",
// "image.Image.fromPath") is what the reference calls `name` in section `ns`
// ("scaleFactor", "getAllWindows", "Image.fromPath", "image.rgba" for a method).
bool same_member(const std::string& sent, const std::string& ns, const std::string& name) {
  if (sent == ns + "." + name) return true;
  const auto dot = name.rfind('.');
  const std::string last = dot == std::string::npos ? name : name.substr(dot + 1);
  const bool method = dot == std::string::npos || std::islower(static_cast<unsigned char>(name[0]));
  return method && sent.starts_with(ns + ".") && sent.ends_with("#" + last);
}

TEST(FamilyCrossCheck, ReferenceNamesTheCommandsEachMemberSends) {
  const std::string md = source_file("docs/page-api.md");
  ASSERT_FALSE(md.empty());
  const auto rows = reference_rows(md);
  ASSERT_FALSE(rows.empty());
  std::set<std::string> documented_members;
  for (const DocRow& row : rows) {
    std::set<std::string> sent;
    for (const std::string& name : row.members) {
      for (const Sent& s : page_commands()) {
        if (!same_member(s.member, row.section, name)) continue;
        sent.insert(s.command);
        documented_members.insert(s.member);
      }
    }
    EXPECT_EQ(row.commands, sent) << row.line;
  }
  // Every member that sends a command has its row (scripts outside the API excepted).
  std::set<std::string> undocumented;
  for (const Sent& s : page_commands()) {
    if (s.member.starts_with("listener.") || s.member.starts_with("load:") || s.member.starts_with("global.")) continue;
    if (!documented_members.contains(s.member)) undocumented.insert(s.member + " sends " + s.command);
  }
  for (const std::string& member : undocumented) ADD_FAILURE() << member << ": no row says so";
}

TEST(FamilyCrossCheck, ReferenceNamesOnlyCommandsThatFamiliesAnswer) {
  const settings::AccessGrant grant = settings::build_access_grant();
  PageState state;
  const auto families = registered_families(state);
  const std::string md = source_file("docs/page-api.md");
  const auto named = commands_in(md);
  ASSERT_FALSE(named.empty());
  for (const std::string& command : named) {
    if (auto fault = fault_of(command, families, grant)) ADD_FAILURE() << "docs/page-api.md: " << *fault;
  }
  // A row with a template command says which families answer it: "answered by `a`, `b`"
  // or "answered by no family".
  static const std::regex answered(R"(answered by (no family|((`\w+`)(, )?)+))");
  for (const DocRow& row : reference_rows(md)) {
    for (const std::string& command : row.commands) {
      if (!command.starts_with("plugin:<plugin>|")) continue;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(row.line, m, answered)) << row.line << ": say which families answer it";
      std::set<std::string> said;
      static const std::regex name("`(\\w+)`");
      const std::string list = m[1];
      for (auto it = std::sregex_iterator(list.begin(), list.end(), name); it != std::sregex_iterator(); ++it)
        said.insert((*it)[1]);
      EXPECT_EQ(said, families_answering(families, grant, command.substr(command.find('|') + 1))) << row.line;
    }
  }
}

// Each declined command is still named somewhere: by the grant, a family, a page script
// or the reference. One that nothing names any more comes off the list.
TEST(FamilyCrossCheck, DeclinedCommandsAreStillNamed) {
  const settings::AccessGrant grant = settings::build_access_grant();
  PageState state;
  const auto families = registered_families(state);
  std::set<std::string> named = commands_in(source_file("docs/page-api.md"));
  for (const Sent& s : page_commands()) named.insert(s.command);
  for (const Declined& d : declined) {
    const auto key = split_key(d.command);
    ASSERT_TRUE(key) << d.command;
    const auto it = std::find_if(families.begin(), families.end(), [&](auto& f) { return f.name == key->family; });
    const bool offered = it != families.end() && it->record.offers(key->command);
    EXPECT_TRUE(named.contains(d.command) || grant.allowed_rules(d.command) || offered) << d.command;
  }
}

// The host's event names are one list (host_events.txt): no shipped source writes one
// of its own, and the reference and the declarations name exactly the list's, by the
// list's keys in the declarations.
TEST(FamilyCrossCheck, HostEventNamesComeFromTheOneList) {
  std::map<std::string, std::string> table;  // key -> name
  for (const host_event::Entry& e : host_event::all) table.emplace(e.key, e.name);
  ASSERT_EQ(table.size(), host_event::all.size());
  std::set<std::string> names;
  for (const auto& [key, name] : table) names.insert(name);
  ASSERT_EQ(names.size(), table.size());

  static const std::regex event_name(R"(bridge://[a-z-]+)");
  const auto named_in = [](const std::string& text) {
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), event_name); it != std::sregex_iterator(); ++it)
      if (it->str() != "bridge://localhost") out.insert(it->str());
    return out;
  };
  const std::filesystem::path src = std::filesystem::path(TALVERO_SOURCE_DIR) / "src";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".js" && ext != ".in") continue;
    ++files;
    const std::string relative = std::filesystem::relative(entry.path(), TALVERO_SOURCE_DIR);
    EXPECT_EQ(named_in(source_file(relative)), std::set<std::string>{}) << relative << " writes an event name of its own";
  }
  EXPECT_GT(files, 0u);

  const std::string md = source_file("docs/page-api.md");
  const auto row = md.find("| `EventName` |");
  ASSERT_NE(row, std::string::npos);
  EXPECT_EQ(named_in(md.substr(row, md.find('\n', row) - row)), names) << "docs/page-api.md, EventName";

  const std::string dts = source_file("docs/page-api.d.ts");
  static const std::regex declared(R"(readonly ([A-Z_]+): '(bridge://[a-z-]+)')");
  std::map<std::string, std::string> declarations;
  for (auto it = std::sregex_iterator(dts.begin(), dts.end(), declared); it != std::sregex_iterator(); ++it)
    declarations.emplace((*it)[1], (*it)[2]);
  EXPECT_EQ(declarations, table) << "docs/page-api.d.ts, EventName";
}

}  // namespace
}  // namespace talvero::families
