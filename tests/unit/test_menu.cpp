// The `menu` family's model and commands: list operations at the ends and out of range,
// options and their errors, and what only exists on another desktop.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "families/menu/menu.hpp"

namespace talvero::families {
namespace {

// Tests the menu model directly and the menu family through its commands, with a host that writes
// down what it is asked to show or follow instead of drawing it. MenuFixture joins that host to a
// resource table and a channel table; call() sends one command and gives back its value, or an
// object with `error`. Nodes are shared between the table and the menus that hold them, so several
// tests close a resource or end a document and then look at the host's count or at the scripts the
// channels sent.
struct FakeHost : MenuHost {
  int changes = 0;
  std::vector<std::string> shown;
  // Accepts one text and refuses the rest, the empty one included, so a test can tell that the
  // family asks the host and passes on its error.
  util::Result<void> check_accelerator(std::string_view text) override {
    if (text == "Ctrl+K") return {};
    return util::Error{"invalid accelerator \"" + std::string(text) + "\""};
  }
  // The position is dropped: the record shows which menu went to which window, not where it
  // opened.
  util::Result<void> popup(std::shared_ptr<MenuNode> menu, const std::string& window,
                           std::optional<std::pair<double, double>>) override {
    shown.push_back("popup " + menu->id + " in " + window);
    return {};
  }
  util::Result<void> set_window_menu(std::shared_ptr<MenuNode> menu, const std::string& window) override {
    shown.push_back("bar " + menu->id + " of " + window);
    return {};
  }
  void set_app_menu(std::shared_ptr<MenuNode> menu) override { shown.push_back("app " + menu->id); }
  // Only counted, and compared before and after a step, so the tests do not depend on how often it
  // is called.
  void menus_changed() override { ++changes; }
  // What a shown menu would have to follow, in order.
  std::vector<std::string> followed;
  void node_changed(const MenuNode& node) override { followed.push_back("node " + node.id); }
  void items_changed(const MenuNode& menu) override { followed.push_back("items " + menu.id); }
};

// "ok", or the error's text.
std::string outcome(const util::Result<void>& result) { return result ? "ok" : result.error(); }

// The order of the members matters. They are destroyed from the bottom up: the family, then the
// table with its nodes, then the channels, and the scripts and the host last. Nodes and channels
// can therefore still report while they go.
struct MenuFixture {
  FakeHost host;  // outlives the nodes in the table, which tell it when they go
  bridge::ChannelDataStore store;
  std::vector<std::string> scripts;  // what the channels send
  // The document is ignored, so scripts for different documents land in one list, in the order
  // they were sent.
  bridge::ChannelTable channels{store, [this](bridge::DocumentRef) {
                                  return [this](std::string script) { scripts.push_back(std::move(script)); };
                                }};
  ResourceTable table;
  Family family = make_menu_family(table, host, [this](bridge::DocumentRef document, bridge::CallbackId id) {
    return channels.open(document, id);
  });

  json call(std::string command, json body, bridge::OwnerId owner = 1) {
    json value;
    bool ok = false;
    bridge::CommandCall c;
    c.command = std::move(command);
    c.body = std::move(body);
    c.context.owner = owner;
    // Captures locals by reference, which holds only because these commands answer before handle()
    // returns. A command that answered later would need shared state, like the one in the image
    // tests.
    bridge::ReplySink sink([&](bridge::InvokeReply r) {
      ok = r.is_ok();
      // Reads the text without a null check, so call() suits only commands that answer in JSON,
      // not in raw bytes.
      value = json::parse(*r.json_text());
    });
    family.record().handle(std::move(c), sink);
    // The wrapping keeps an error apart from a plain string value: the text "Copy" comes back as
    // it is, an error as {"error": ...}. A success without a value is JSON null.
    return ok ? value : json{{"error", value}};
  }
  json make(std::string kind, json options = json::object()) {
    return call("new", {{"kind", kind}, {"options", options}});
  }
  // Lists the direct children in their order; what lies inside a submenu is not included.
  std::vector<std::string> ids(const json& menu) {
    std::vector<std::string> out;
    for (const auto& item : call("items", {{"rid", menu["rid"]}})) out.push_back(item["id"]);
    return out;
  }
};

TEST(MenuModel, InsertRemoveAndRemoveAtAtTheEndsAndOutOfRange) {
  // The kind stays at its default, which insert takes as a plain item. The cases further down set
  // it to get a submenu or a menu.
  auto item = [](std::string id) {
    auto node = std::make_shared<MenuNode>();
    node->id = std::move(id);
    return node;
  };
  MenuNode menu;
  menu.kind = MenuKind::menu;
  menu.id = "m";
  auto a = item("a"), b = item("b"), c = item("c"), d = item("d");
  // The ids have one letter, so the joined string shows both content and order.
  auto ids = [&] {
    std::string out;
    for (auto& child : menu.children) out += child->id;
    return out;
  };
  // b goes in first, a at 0 pushes it back, and c and d go in together at 2, the current size. A
  // position equal to the size is the end; with 4 items 4 would still do, and 5 is refused.
  EXPECT_EQ(outcome(menu.insert(0, {b})), "ok");
  EXPECT_EQ(outcome(menu.insert(0, {a})), "ok");  // front
  EXPECT_EQ(outcome(menu.insert(2, {c, d})), "ok");  // end
  EXPECT_EQ(ids(), "abcd");
  EXPECT_EQ(outcome(menu.insert(5, {item("x")})), "position 5 is out of range: \"m\" has 4 items");
  EXPECT_EQ(menu.remove_at(4), nullptr);              // out of range: nothing removed
  // Compares pointers: the caller gets the very node that was put in, not a copy.
  EXPECT_EQ(menu.remove_at(3), d);                    // last
  EXPECT_EQ(menu.remove_at(0), a);                    // first
  EXPECT_EQ(ids(), "bc");
  EXPECT_EQ(outcome(menu.remove(*a)), "\"a\" is not an item of \"m\"");
  EXPECT_EQ(outcome(menu.remove(*c)), "ok");
  EXPECT_EQ(ids(), "b");

  // Nothing inside itself, no top-level menu as an item, and items have no children.
  auto sub = item("s");
  sub->kind = MenuKind::submenu;
  EXPECT_EQ(outcome(sub->insert(0, {sub})), "\"s\" cannot be put inside itself");
  auto inner = item("t");
  inner->kind = MenuKind::submenu;
  EXPECT_EQ(outcome(sub->insert(0, {inner})), "ok");
  // `sub` already holds `inner`, so this would close a ring: a walk down would not end, and the
  // two shared pointers would keep each other alive. The check has to look below the new item, not
  // just at the item itself.
  EXPECT_EQ(outcome(inner->insert(0, {sub})), "\"s\" cannot be put inside itself");
  auto top = item("top");
  top->kind = MenuKind::menu;
  EXPECT_EQ(outcome(sub->insert(0, {top})), "the menu \"top\" cannot be an item; use a submenu");
  EXPECT_EQ(outcome(b->insert(0, {c})), "\"b\" is not a menu or submenu");
  EXPECT_EQ(sub->find("t"), inner);
}

TEST(MenuFamily, BuildsAMenuFromOptionsAndAnswersItsItems) {
  MenuFixture f;
  const json open = f.make("MenuItem", {{"id", "open"}, {"text", "Open"}, {"accelerator", "Ctrl+K"}});
  const json paid = f.make("Check", {{"id", "paid"}, {"text", "Paid"}, {"checked", true}});
  const json copy = f.make("Predefined", {{"item", "copy"}});
  // Options name their items by resource id, so a menu is built from the inside out: the items
  // first, then the submenu, then the menu.
  const json sub = f.make("Submenu", {{"id", "more"}, {"text", "More"}, {"items", {paid["rid"], copy["rid"]}}});
  const json menu = f.make("Menu", {{"id", "bar"}, {"items", {open["rid"], sub["rid"]}}});
  ASSERT_FALSE(menu.contains("error")) << menu;
  EXPECT_EQ(menu["kind"], "Menu");
  EXPECT_EQ(f.ids(menu), (std::vector<std::string>{"open", "more"}));
  EXPECT_EQ(f.call("get", {{"rid", menu["rid"]}, {"id", "paid"}}), paid);  // found further down
  // An id that is not there is answered with null, not with an error.
  EXPECT_EQ(f.call("get", {{"rid", menu["rid"]}, {"id", "nope"}}), nullptr);
  // No text was given for this item; the name comes from the predefined kind.
  EXPECT_EQ(f.call("text", {{"rid", copy["rid"]}}), "Copy");
  EXPECT_EQ(f.call("is_checked", {{"rid", paid["rid"]}}), true);
  EXPECT_EQ(f.call("is_enabled", {{"rid", open["rid"]}}), true);

  EXPECT_EQ(f.call("set_checked", {{"rid", paid["rid"]}, {"checked", false}}), nullptr);
  EXPECT_EQ(f.call("is_checked", {{"rid", paid["rid"]}}), false);

  // remove_at answers what it took, or null out of range; insert puts it back.
  EXPECT_EQ(f.call("remove_at", {{"rid", menu["rid"]}, {"position", 2}}), nullptr);
  EXPECT_EQ(f.call("remove_at", {{"rid", menu["rid"]}, {"position", 0}}), open);
  // After the removal one item is left, so position 1 is the end and the order becomes more, open.
  EXPECT_EQ(f.call("insert", {{"rid", menu["rid"]}, {"items", {open["rid"]}}, {"position", 1}}), nullptr);
  const json other = f.make("Menu", {{"id", "other"}});
  // Putting an item into a second menu does not take it out of the first.
  EXPECT_EQ(f.call("prepend", {{"rid", other["rid"]}, {"items", {open["rid"]}}}), nullptr);  // in two menus
  EXPECT_EQ(f.ids(menu), (std::vector<std::string>{"more", "open"}));
  EXPECT_EQ(f.ids(other), (std::vector<std::string>{"open"}));

  // Ids are assigned when none is given.
  const json unnamed = f.make("MenuItem");
  // The assigned id is the kind and the resource id: with rid 7 it would be "MenuItem-7".
  EXPECT_EQ(unnamed["id"], "MenuItem-" + unnamed["rid"].dump());
}

// A shown menu is a tree: a menu holds each node once, counting its submenus, so no page
// can make a menu whose walk (get, the widgets) doubles with each level.
TEST(MenuFamily, AMenuHoldsEachNodeOnce) {
  MenuFixture f;
  auto error = [](std::string text) { return json{{"error", std::move(text)}}; };
  const json s0 = f.make("Submenu", {{"id", "s0"}});
  // The menu being made has no id in its options, so the message calls it "the new Submenu".
  EXPECT_EQ(f.make("Submenu", {{"items", {s0["rid"], s0["rid"]}}}), error("\"s0\" would be in the new Submenu twice"));

  // Nor by two ways down: two submenus that share an item, both in one menu.
  const json a = f.make("MenuItem", {{"id", "a"}});
  const json left = f.make("Submenu", {{"id", "left"}, {"items", {a["rid"]}}});
  const json right = f.make("Submenu", {{"id", "right"}, {"items", {a["rid"]}}});  // a in two menus: fine
  const json top = f.make("Submenu", {{"id", "top"}, {"items", {left["rid"]}}});
  // The tree is now bar > top > left > a, while `right` holds a as well but stands apart.
  const json bar = f.make("Menu", {{"id", "bar"}, {"items", {top["rid"]}}});
  EXPECT_EQ(f.make("Submenu", {{"items", {left["rid"], right["rid"]}}}), error("\"a\" would be in the new Submenu twice"));
  // `top` reaches a through `left`, and `right` would bring it in again. The check compares what
  // lies below both sides, not the direct items.
  EXPECT_EQ(f.call("append", {{"rid", top["rid"]}, {"items", {right["rid"]}}}), error("\"a\" would be in \"top\" twice"));
  // Here a sits three levels down in `bar`, so a search of its direct items would miss it.
  EXPECT_EQ(f.call("append", {{"rid", bar["rid"]}, {"items", {a["rid"]}}}), error("\"a\" would be in \"bar\" twice"));
  EXPECT_EQ(f.call("append", {{"rid", right["rid"]}, {"items", {a["rid"]}}}), error("\"a\" would be in \"right\" twice"));
  // Refused as a ring, because `left` already lies inside `top`.
  EXPECT_EQ(f.call("append", {{"rid", left["rid"]}, {"items", {top["rid"]}}}), error("\"top\" cannot be put inside itself"));
  EXPECT_EQ(f.call("append", {{"rid", left["rid"]}, {"items", {left["rid"]}}}), error("\"left\" cannot be put inside itself"));
  EXPECT_EQ(f.ids(top), (std::vector<std::string>{"left"}));  // refused inserts change nothing
  EXPECT_EQ(f.ids(left), (std::vector<std::string>{"a"}));

  // Taking a node out frees its place; a menu that goes frees the places it held.
  EXPECT_EQ(f.call("remove", {{"rid", top["rid"]}, {"item", left["rid"]}}), nullptr);
  EXPECT_EQ(f.call("append", {{"rid", top["rid"]}, {"items", {right["rid"]}}}), nullptr);
  EXPECT_EQ(f.call("remove_at", {{"rid", right["rid"]}, {"position", 0}}), a);
  // `right` was emptied one step before, so a has no other place under `bar`. It becomes item 1,
  // after `top`.
  EXPECT_EQ(f.call("append", {{"rid", bar["rid"]}, {"items", {a["rid"]}}}), nullptr);
  EXPECT_EQ(f.call("remove_at", {{"rid", bar["rid"]}, {"position", 1}}), a);
  EXPECT_TRUE(f.table.close(1, left["rid"].get<ResourceId>()));  // nothing else holds it: it goes
  // `right` lies under `top` and so under `bar`: this fits only because a was taken out of `bar`
  // again.
  EXPECT_EQ(f.call("append", {{"rid", right["rid"]}, {"items", {a["rid"]}}}), nullptr);
  EXPECT_EQ(f.call("get", {{"rid", bar["rid"]}, {"id", "a"}}), a);

  // Menus nest at most menu_max_depth levels: a chain of submenus, then a menu above it.
  json deepest = f.make("Submenu", {{"id", "d0"}});
  // Builds upwards from d0, each new submenu holding the last one. At the end d64 has 64 levels
  // below it, which is the limit.
  for (std::size_t level = 1; level <= menu_max_depth; ++level) {
    deepest = f.make("Submenu", {{"id", "d" + std::to_string(level)}, {"items", {deepest["rid"]}}});
    ASSERT_FALSE(deepest.contains("error")) << level;
  }
  EXPECT_EQ(f.make("Menu", {{"id", "top"}, {"items", {deepest["rid"]}}}),
            error("\"d64\" cannot go into \"top\": menus nest at most 64 levels deep"));
  // The loop has overwritten the variable that held d0, so it is looked up again through the whole
  // chain.
  const json d0 = f.call("get", {{"rid", deepest["rid"]}, {"id", "d0"}});
  // d0 is empty, so the item adds a single level below it. It is refused for the 64 levels above,
  // so the check has to look up as well as down.
  EXPECT_EQ(f.call("append", {{"rid", d0["rid"]}, {"items", {a["rid"]}}}),
            error("\"a\" cannot go into \"d0\": menus nest at most 64 levels deep"));
}

TEST(MenuFamily, RefusesWhatCannotBeShown) {
  MenuFixture f;
  const json item = f.make("MenuItem", {{"id", "a"}});
  const json menu = f.make("Menu", {{"id", "m"}});
  const json check = f.make("Check", {{"id", "c"}});
  struct Case {
    std::string command;
    json body;
    json error;
  };
  // The cases share one fixture and run in order. The insert error still counts 0 items in "m",
  // which shows that the refused append before it added nothing.
  const std::vector<Case> cases = {
      {"new", {{"kind", "Window"}}, "invalid args `kind` for command `new`: unknown menu kind \"Window\""},
      {"new", {{"kind", "MenuItem"}, {"options", {{"accelerator", "Ctrl+Nope"}}}},
       "invalid args `options.accelerator` for command `new`: invalid accelerator \"Ctrl+Nope\""},
      {"new", {{"kind", "Predefined"}, {"options", {{"item", "teleport"}}}},
       "invalid args `options.item` for command `new`: unknown predefined item \"teleport\""},
      {"new", {{"kind", "MenuItem"}, {"options", {{"enabled", "yes"}}}},
       "invalid args `options.enabled` for command `new`: expected a boolean, got a string"},
      {"new", {{"kind", "Menu"}, {"options", {{"items", {menu["rid"]}}}}},
       "the menu \"m\" cannot be an item; use a submenu"},
      {"new", {{"kind", "MenuItem"}, {"handler", "not a channel"}},
       "invalid args `handler` for command `new`: expected a channel reference"},
      {"set_accelerator", {{"rid", item["rid"]}, {"accelerator", ""}},
       "invalid args `accelerator` for command `set_accelerator`: invalid accelerator \"\""},
      {"set_checked", {{"rid", item["rid"]}, {"checked", true}}, "\"a\" is not a check item"},
      {"append", {{"rid", item["rid"]}, {"items", {check["rid"]}}}, "\"a\" is not a menu or submenu"},
      {"append", {{"rid", menu["rid"]}, {"items", {9999}}}, "resource 9999 not found"},
      {"insert", {{"rid", menu["rid"]}, {"items", {item["rid"]}}, {"position", 1}},
       "position 1 is out of range: \"m\" has 0 items"},
      {"popup", {{"rid", item["rid"]}}, "\"a\" is not a menu or submenu"},
      {"set_as_window_menu", {{"rid", check["rid"]}}, "\"c\" is not a menu"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.call(c.command, c.body), (json{{"error", c.error}})) << c.command;
  // Another page's menu is not found.
  EXPECT_EQ(f.call("items", {{"rid", menu["rid"]}}, 2), (json{{"error", "resource " + menu["rid"].dump() + " not found"}}));
  // The refused popup and window menu must be stopped before they reach the host.
  EXPECT_TRUE(f.host.shown.empty());
}

TEST(MenuFamily, ShowsMenusWhereAsked) {
  MenuFixture f;
  const json menu = f.call("create_default", json::object());
  ASSERT_FALSE(menu.contains("error")) << menu;
  const json items = f.call("items", {{"rid", menu["rid"]}});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(f.call("text", {{"rid", items[0]["rid"]}}), "Edit");
  EXPECT_EQ(f.call("items", {{"rid", items[0]["rid"]}}).size(), 7u);
  // The default menu's submenus are found by the ids they carry, so a page can look them up like
  // its own.
  EXPECT_EQ(f.call("get", {{"rid", menu["rid"]}, {"id", items[1]["id"]}}), items[1]);

  const std::string id = menu["id"];
  EXPECT_EQ(f.call("popup", {{"rid", menu["rid"]}, {"at", {{"x", 10}, {"y", 20}}}}), nullptr);
  // y is missing and x is a string. The menu must not open somewhere else instead: the list below
  // holds one popup, the one before.
  EXPECT_EQ(f.call("popup", {{"rid", menu["rid"]}, {"at", {{"x", "left"}}}}),
            (json{{"error", "invalid args `at` for command `popup`: expected {x, y} with two numbers"}}));
  EXPECT_EQ(f.call("set_as_window_menu", {{"rid", menu["rid"]}}), nullptr);
  EXPECT_EQ(f.call("set_as_app_menu", {{"rid", menu["rid"]}}), nullptr);
  // This command and the next answer null like a success but do nothing here: the host's list
  // below has three entries for five accepted calls.
  EXPECT_EQ(f.call("set_as_help_menu_for_nsapp", {{"rid", menu["rid"]}}), nullptr);
  EXPECT_EQ(f.call("set_as_windows_menu_for_nsapp", {{"rid", menu["rid"]}}), nullptr);
  EXPECT_EQ(f.host.shown, (std::vector<std::string>{"popup " + id + " in main", "bar " + id + " of main", "app " + id}));
}

TEST(MenuFamily, ReportsWhichNodeOrListAChangeTouched) {
  MenuFixture f;
  const json item = f.make("MenuItem", {{"id", "a"}});
  const json check = f.make("Check", {{"id", "c"}});
  const json icon = f.make("Icon", {{"id", "i"}});
  const json menu = f.make("Menu", {{"id", "m"}, {"items", {item["rid"]}}});
  const json other = f.make("MenuItem", {{"id", "b"}});  // a menu holds each node once
  // Building "m" with an item in it is no change to follow, since a menu still being made is not
  // on show.
  ASSERT_TRUE(f.host.followed.empty()) << "nothing made so far is shown";
  struct Case {
    std::string command;
    json body;
    std::string followed;
  };
  // The order matters, because each list change starts from the one before: m goes from a to a c,
  // then i a c, then i b a c, then b a c, and ends as a c.
  const std::vector<Case> cases = {
      {"set_text", {{"rid", item["rid"]}, {"text", "Save"}}, "node a"},
      {"set_enabled", {{"rid", item["rid"]}, {"enabled", false}}, "node a"},
      {"set_checked", {{"rid", check["rid"]}, {"checked", true}}, "node c"},
      {"set_accelerator", {{"rid", item["rid"]}, {"accelerator", "Ctrl+K"}}, "node a"},
      {"set_icon", {{"rid", icon["rid"]}, {"iconName", "document-save"}}, "node i"},
      {"append", {{"rid", menu["rid"]}, {"items", {check["rid"]}}}, "items m"},
      {"prepend", {{"rid", menu["rid"]}, {"items", {icon["rid"]}}}, "items m"},
      {"insert", {{"rid", menu["rid"]}, {"items", {other["rid"]}}, {"position", 1}}, "items m"},
      {"remove", {{"rid", menu["rid"]}, {"item", icon["rid"]}}, "items m"},
      {"remove_at", {{"rid", menu["rid"]}, {"position", 0}}, "items m"},
  };
  for (const Case& c : cases) {
    f.host.followed.clear();
    EXPECT_FALSE(f.call(c.command, c.body).contains("error")) << c.command;
    // Comparing the whole list also catches a second report, such as a node reported along with
    // its menu.
    EXPECT_EQ(f.host.followed, std::vector<std::string>{c.followed}) << c.command;
  }
  // A refused change, or none (out of range), changes nothing shown.
  f.host.followed.clear();
  EXPECT_TRUE(f.call("set_checked", {{"rid", item["rid"]}, {"checked", true}}).contains("error"));
  // "m" has 2 items by now, so position 5 removes nothing and must not be reported.
  EXPECT_EQ(f.call("remove_at", {{"rid", menu["rid"]}, {"position", 5}}), nullptr);
  EXPECT_TRUE(f.host.followed.empty());
  // A node that goes tells the host, so that a menu shown whole can be taken down.
  const int before = f.host.changes;
  // No other menu holds "m", so closing it in the table destroys the node, and that is what raises
  // the count.
  EXPECT_TRUE(f.table.close(1, menu["rid"].get<ResourceId>()));
  EXPECT_GT(f.host.changes, before);
}

TEST(MenuFamily, ItemsGivenOneChannelShareItsStreamAndEndItOnce) {
  MenuFixture f;
  // Two separate calls name the same channel. They have to end up with one shared object, or each
  // would number its messages from 0.
  const json a = f.call("new", {{"kind", "MenuItem"}, {"options", {{"id", "a"}}}, {"handler", "__CHANNEL__:3"}});
  const json b = f.call("new", {{"kind", "MenuItem"}, {"options", {{"id", "b"}}}, {"handler", "__CHANNEL__:3"}});
  const json def = f.call("create_default", {{"handler", "__CHANNEL__:8"}});
  EXPECT_EQ(f.call("new", {{"kind", "MenuItem"}, {"handler", "__CHANNEL__:x"}}),
            (json{{"error", "invalid args `handler` for command `new`: expected a channel reference"}}));
  auto item_a = f.table.get<MenuNode>(1, a["rid"].get<ResourceId>()).value();
  auto item_b = f.table.get<MenuNode>(1, b["rid"].get<ResourceId>()).value();
  ASSERT_TRUE(item_a->channel);
  EXPECT_EQ(item_a->channel, item_b->channel);
  const auto menu = f.table.get<MenuNode>(1, def["rid"].get<ResourceId>()).value();
  EXPECT_EQ(menu->children.front()->children.front()->channel, menu->channel);  // the default menu's items too
  // The last number in each script counts over the whole stream: 0 for a, 1 for b, and 2 for the
  // end.
  item_a->channel->send(item_a->id);
  item_b->channel->send(item_b->id);
  // These local pointers would keep the nodes and their channel alive, and the stream would not
  // end below.
  item_a.reset();
  item_b.reset();
  EXPECT_TRUE(f.table.close(1, a["rid"].get<ResourceId>()));  // b still holds the channel
  EXPECT_EQ(f.scripts, (std::vector<std::string>{
                           "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000000\", 3, 0, \"a\", 0)",
                           "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000000\", 3, 0, \"b\", 1)",
                       }));
  // Drops what the page still has in the table, b among it. With its last holder gone, channel 3
  // sends the closing message, which carries null and no id.
  f.table.document_gone({1, 2});  // the page's document goes: the last holders let go
  EXPECT_EQ(f.scripts.back(), "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000000\", 3, 5, null, 2)");
}

}  // namespace
}  // namespace talvero::families
