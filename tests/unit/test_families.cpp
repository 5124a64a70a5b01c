/*
 * Checks the command families from the caller's side: a call goes in with a name, a body and an
 * owner, and one JSON reply comes out. The tests go through `call`, which takes the family's
 * record, lets it decode the arguments and run the handler, and catches the reply. A small made-up
 * family shows the decoding rules, the built-in tables are then swept with bad numbers, and the
 * app and resource families are tested together with the state they change. That state is kept per
 * owner, so the owner number passed to `call` decides whose listeners or resources a command
 * touches.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "families/app/app.hpp"
#include "families/family.hpp"
#include "families/registry.hpp"
#include "families/resources.hpp"
#include "command_names.hpp"
#include "stand_in_hosts.hpp"

namespace talvero::families {
namespace {

// Runs one call through a family's dispatcher record; the reply as (ok, JSON value).
struct Reply {
  // False means that the command was rejected; `value` then holds the error, which these tests
  // expect as a JSON string.
  bool ok = false;
  json value;
};
// Gives nothing if the family has not answered by the time handle returns. The callback writes to
// a local variable, so this helper suits only commands that answer at once. The default owner is
// 1.
std::optional<Reply> call(const Family& family, std::string command, bridge::InvokeBody body = json::object(),
                          bridge::OwnerId owner = 1) {
  std::optional<Reply> reply;
  bridge::CommandCall c;
  c.command = std::move(command);
  c.body = std::move(body);
  c.context.owner = owner;
  // The reply is read through its JSON text, so a command called this way must answer with JSON.
  bridge::ReplySink sink([&](bridge::InvokeReply r) { reply = Reply{r.is_ok(), json::parse(*r.json_text())}; });
  family.record().handle(std::move(c), sink);
  return reply;
}

// One field for each way of reading an argument: required, optional and kept as such, optional
// with a default.
struct Probe {
  std::string text;
  std::optional<std::uint32_t> count;
  std::vector<double> scales;
};
// A braced list is evaluated from left to right, so the fields are read in the order text, count,
// scales. The case with two bad fields depends on that order. Missing or null scales become an
// empty list.
Probe decode_probe(ArgReader& r) {
  return {r.required<std::string>("text"), r.optional<std::uint32_t>("count"),
          r.optional<std::vector<double>>("scales").value_or(std::vector<double>{})};
}

TEST(FamilyTable, DecodingErrorsRejectBeforeTheHandler) {
  int handled = 0;
  Family family("probe", {command("probe", decode_probe, [&](Probe, const CommandCall&, ReplySink& sink) {
                            ++handled;
                            sink.resolve(true);
                          })});
  struct Case {
    bridge::InvokeBody body;
    // Compared with the reply as a whole, so a change of wording in a decoding error shows up
    // here.
    std::optional<std::string> error;  // nothing: the handler answers
  };
  // Null counts as absent: fine for count and scales, a missing key for text. An array or raw
  // bytes as the body have no keys at all. A whole number written as 7.0 passes as an integer
  // while 1.5 does not, and 4294967295 is the largest count, one below the refused 4294967296.
  // Errors within a list name the item counted from 0, so the "2" in {1, "2"} is item 1.
  const std::vector<Case> cases = {
      {json{{"text", "x"}}, std::nullopt},
      {json{{"text", "x"}, {"count", nullptr}, {"scales", nullptr}}, std::nullopt},
      {json{{"text", "x"}, {"count", 7.0}, {"scales", {1, 1.5}}}, std::nullopt},
      {json{{"text", "x"}, {"count", 4294967295u}}, std::nullopt},
      {json::object(), "command probe missing required key text"},
      {json{{"text", nullptr}}, "command probe missing required key text"},
      {json::array({"x"}), "command probe missing required key text"},
      {bridge::Bytes{1, 2}, "command probe missing required key text"},
      {json{{"text", 3}}, "invalid args `text` for command `probe`: expected a string, got a number"},
      {json{{"text", "x"}, {"count", -1}},
       "invalid args `count` for command `probe`: expected an integer from 0 to 4294967295, got -1"},
      {json{{"text", "x"}, {"count", 4294967296u}},
       "invalid args `count` for command `probe`: expected an integer from 0 to 4294967295, got 4294967296"},
      {json{{"text", "x"}, {"count", 1.5}},
       "invalid args `count` for command `probe`: expected an integer from 0 to 4294967295, got 1.5"},
      {json{{"text", "x"}, {"count", "1"}},
       "invalid args `count` for command `probe`: expected an integer from 0 to 4294967295, got a string"},
      {json{{"text", "x"}, {"scales", {1, "2"}}},
       "invalid args `scales` for command `probe`: item 1: expected a number, got a string"},
      // The first bad field is the one reported.
      {json{{"text", false}, {"count", -1}},
       "invalid args `text` for command `probe`: expected a string, got a boolean"},
  };
  // Counts the cases that should succeed, four in the table. Comparing it with `handled` at the
  // end proves that no refused call reached the handler, which the replies alone would not show.
  int expected_handled = 0;
  for (const Case& c : cases) {
    const auto reply = call(family, "probe", c.body);
    ASSERT_TRUE(reply.has_value());
    if (c.error) {
      EXPECT_FALSE(reply->ok);
      EXPECT_EQ(reply->value, *c.error);
    } else {
      EXPECT_TRUE(reply->ok) << reply->value;
      ++expected_handled;
    }
  }
  EXPECT_EQ(handled, expected_handled);
}

// Every number a page gives that becomes an integer is checked before it is cast: through
// the real tables, each such argument of each command, with numbers no integer type of
// the host holds and with a fraction. Integers refuse fractions; pixels take the pixel
// that holds the point.
TEST(FamilyTable, NumbersOutOfRangeAreArgumentErrors) {
  test_support::FixedWindows windows;
  test_support::InertMenus menus;  // the hosts outlive the menus and trays in the state
  test_support::InertTrays trays;
  // Locals are destroyed in reverse order, so the state goes before the window, menu and tray
  // hosts declared above it. Moving it up would turn that round.
  PageState state;
  const std::vector<Family> families = builtin_families(FamilyHosts{
      .identity = {"Talvero", "1.0.0", "com.talvero.desktop", "2.0.0", std::nullopt},
      .state = state,
      .windows = windows,
      .paths = {.environment = [] { return PathEnvironment{}; }, .cwd = [] { return std::string("/"); }},
      .event_glue = {},
      .image_codec = test_support::inert_image_codec(),
      .menus = menus,
      .trays = trays,
      .channels = {},
  });
  // The return type is spelled out so that the lambda gives a reference into `families` and not a
  // copy. An unknown name throws, which fails the test instead of skipping the row.
  auto family = [&](std::string_view name) -> const Family& {
    for (const Family& f : families)
      if (f.name() == name) return f;
    throw std::runtime_error("no family " + std::string(name));
  };
  struct Row {
    std::string family, command;
    // This can be coarser than the place of the number: for tray `new` the number sits in
    // options.icon, but the error names `options`.
    std::string key;   // the argument the error names
    json body;         // with "@" where the number goes
    // Decides what 2.5 must do: with false it has to be an argument error, with true it must not
    // be one.
    bool fraction_ok;  // a pixel, not an integer
  };
  // Apart from the number, each body is complete and well formed, so that decoding gets as far as
  // the argument under test.
  std::vector<Row> rows = {
      {"path", "resolve_directory", "directory", {{"directory", "@"}}, false},
      {"event", "listen", "handler", {{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", "@"}}, false},
      {"event", "unlisten", "eventId", {{"event", "e"}, {"eventId", "@"}}, false},
      {"window", "monitor_from_point", "x", {{"x", "@"}, {"y", 0}}, true},
      {"window", "monitor_from_point", "y", {{"x", 0}, {"y", "@"}}, true},
      {"app", "remove_listener", "channelId", {{"event", "e"}, {"channelId", "@"}}, false},
      {"image", "new", "width", {{"rgba", {0, 0, 0, 0}}, {"width", "@"}, {"height", 1}}, false},
      {"image", "new", "height", {{"rgba", {0, 0, 0, 0}}, {"width", 1}, {"height", "@"}}, false},
      {"menu", "new", "options.icon", {{"kind", "Icon"}, {"options", {{"icon", "@"}}}}, false},
      {"menu", "new", "options.items", {{"kind", "Submenu"}, {"options", {{"items", {"@"}}}}}, false},
      {"menu", "append", "items", {{"rid", 1}, {"items", {"@"}}}, false},
      {"menu", "insert", "position", {{"rid", 1}, {"items", json::array()}, {"position", "@"}}, false},
      {"menu", "remove", "item", {{"rid", 1}, {"item", "@"}}, false},
      {"menu", "remove_at", "position", {{"rid", 1}, {"position", "@"}}, false},
      {"menu", "set_icon", "icon", {{"rid", 1}, {"icon", "@"}}, false},
      {"menu", "popup", "at.x", {{"rid", 1}, {"at", {{"x", "@"}, {"y", 0}}}}, true},
      {"menu", "popup", "at.y", {{"rid", 1}, {"at", {{"x", 0}, {"y", "@"}}}}, true},
      {"tray", "new", "options", {{"options", {{"icon", "@"}}}}, false},
      {"tray", "set_icon", "icon", {{"rid", 1}, {"icon", "@"}}, false},
      {"tray", "set_menu", "menu", {{"rid", 1}, {"menu", "@"}}, false},
  };
  // Every command that names a resource.
  for (const Family& f : families)
    for (const std::string& name : test_support::command_names(f.record()))
      if (const auto reply = call(f, name); reply && reply->value == "command " + name + " missing required key rid")
        rows.push_back({f.name(), name, "rid", {{"rid", "@"}}, false});
  // Twenty rows are written by hand, so more than twenty must come from the search above. That
  // search compares error text and would find nothing, without a word, if the text changed.
  ASSERT_GT(rows.size(), 40u);

  // Takes the body by value, so the row keeps its "@" for the next number. The std::function is
  // there for the recursion, as a lambda cannot call itself by name; the walk finds the mark at
  // any depth, such as in options.items.
  auto fill = [](json body, const json& number) {
    std::function<void(json&)> put = [&](json& v) {
      if (v == "@") v = number;
      if (v.is_structured())
        for (auto& item : v) put(item);
    };
    put(body);
    return body;
  };
  // The menu of rid 1 exists, so that only the number can be wrong.
  ASSERT_TRUE(call(family("menu"), "new", json{{"kind", "Menu"}})->ok);
  for (const Row& row : rows) {
    const std::string prefix = "invalid args `" + row.key + "` for command `" + row.command + "`: ";
    // 1e19 is above the signed 64-bit maximum of about 9.2e18, and 1e308 is near the limit of a
    // double. The last one is the unsigned 64-bit maximum, which the JSON value holds as an
    // integer and not as a double, so it tests the other way a number can arrive.
    for (const json& number : {json(1e19), json(-1e19), json(1e308), json(-1e308), json(18446744073709551615u)}) {
      const auto reply = call(family(row.family), row.command, fill(row.body, number));
      // Stops here if nothing answered, since the lines below read the reply.
      ASSERT_TRUE(reply.has_value());
      EXPECT_FALSE(reply->ok) << row.family << "|" << row.command << " " << number;
      EXPECT_TRUE(reply->value.get<std::string>().starts_with(prefix))
          << row.family << "|" << row.command << " " << number << ": " << reply->value;
    }
    // A pixel call with 2.5 may still fail for another reason, so the test looks at the error text
    // and not at `ok`. The reply may also be no string at all, hence the type check before the
    // text is read.
    const auto fraction = call(family(row.family), row.command, fill(row.body, 2.5));
    const bool argument_error = fraction->value.is_string() && fraction->value.get<std::string>().starts_with(prefix);
    EXPECT_EQ(argument_error, !row.fraction_ok) << row.family << "|" << row.command << ": " << fraction->value;
  }
}

// These commands take no arguments: their handlers get just the call and the sink, with no decoder
// in front.
TEST(FamilyTable, OffersExactlyItsTable) {
  Family family("probe", {command("one", [](const CommandCall&, ReplySink& s) { s.resolve(1); }),
                          command("two", [](const CommandCall&, ReplySink& s) { s.resolve(2); })});
  EXPECT_EQ(test_support::command_names(family.record()), (std::vector<std::string>{"one", "two"}));
  const bridge::CommandFamily record = family.record();
  EXPECT_EQ(record.name, "probe");
  EXPECT_TRUE(record.offers("two"));
  // Names are compared with their case, and the empty name is not offered.
  EXPECT_FALSE(record.offers("One"));
  EXPECT_FALSE(record.offers(""));
  EXPECT_EQ(call(family, "two")->value, 2);
}

TEST(AppFamily, IdentityAndListeners) {
  // The family changes this object, so the test can count listeners directly, without a command
  // for it.
  AppListeners listeners;
  const Family app = make_app_family({"Talvero", "1.0.0", "com.talvero.desktop", "2.0.0", std::nullopt}, listeners);
  const std::pair<const char*, json> identity[] = {
      {"name", "Talvero"},      {"version", "1.0.0"},     {"identifier", "com.talvero.desktop"},
      {"bridge_version", "2.0.0"}, {"bundle_type", nullptr},
  };
  // The last identity field is unset, and `bundle_type` then succeeds with null instead of
  // failing.
  for (const auto& [command, value] : identity) {
    const auto reply = call(app, command);
    ASSERT_TRUE(reply && reply->ok) << command;
    EXPECT_EQ(reply->value, value) << command;
  }

  // Registration names the channel as text with the prefix, removal by the bare number:
  // "__CHANNEL__:42" here is channelId 42 below.
  const json listen = {{"event", "resumed"}, {"handler", "__CHANNEL__:42"}};
  EXPECT_TRUE(call(app, "register_listener", listen, 1)->ok);
  EXPECT_TRUE(call(app, "register_listener", listen, 1)->ok);  // same one again: still one
  EXPECT_TRUE(call(app, "register_listener", listen, 2)->ok);
  EXPECT_EQ(listeners.count(1), 1u);
  // The second removal finds nothing and still succeeds, so a page may repeat it. Owner 2 has the
  // same event and channel and keeps its listener.
  EXPECT_TRUE(call(app, "remove_listener", json{{"event", "resumed"}, {"channelId", 42}}, 1)->ok);
  EXPECT_TRUE(call(app, "remove_listener", json{{"event", "resumed"}, {"channelId", 42}}, 1)->ok);
  EXPECT_EQ(listeners.count(1), 0u);
  EXPECT_EQ(listeners.count(2), 1u);
  listeners.document_gone({2});
  EXPECT_EQ(listeners.count(2), 0u);

  // Refused in turn: no number after the prefix, a stray character after it, no prefix, and a
  // plain number.
  for (const json& handler : {json("__CHANNEL__:"), json("__CHANNEL__:1x"), json("42"), json(42)}) {
    const auto reply = call(app, "register_listener", json{{"event", "e"}, {"handler", handler}});
    EXPECT_EQ(reply->value, "invalid args `handler` for command `register_listener`: expected a channel reference")
        << handler;
  }

  // Bounded per page.
  for (std::uint32_t i = 0; i < AppListeners::per_page_limit; ++i)
    ASSERT_TRUE(call(app, "register_listener", json{{"event", "e"}, {"handler", "__CHANNEL__:" + std::to_string(i)}}, 3)->ok);
  // The id has to be one that the loop did not use: registering a known listener again adds
  // nothing and would say nothing about the limit.
  const auto refused = call(app, "register_listener", json{{"event", "e"}, {"handler", "__CHANNEL__:99999"}}, 3);
  EXPECT_FALSE(refused->ok);
  // The refused listener left the count as it was.
  EXPECT_EQ(listeners.count(3), AppListeners::per_page_limit);
}

// Counts the living objects through a shared number, which shows when the table lets go of one: it
// goes up on creation and down on destruction.
struct Counted : Resource {
  explicit Counted(int& alive) : alive(alive) { ++alive; }
  ~Counted() override { --alive; }
  int& alive;
};
// A second resource type, used only to ask for an existing id as the wrong kind.
struct Other : Resource {};

TEST(Resources, BelongToTheirPageAndDieWithIt) {
  ResourceTable table;
  const Family family = make_resources_family(table);
  int alive = 0;
  // The table gets the only shared_ptr to each object, so dropping an entry destroys the object
  // and `alive` falls at once.
  const ResourceId a = table.add(1, std::make_shared<Counted>(alive));
  const ResourceId b = table.add(1, std::make_shared<Counted>(alive));
  const ResourceId c = table.add(2, std::make_shared<Counted>(alive));
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(alive, 3);

  EXPECT_TRUE(table.get<Counted>(1, a).ok());
  // The error reads as it does for an id that was closed or never given, so a page does not learn
  // that another page holds it.
  EXPECT_EQ(table.get<Counted>(2, a).error(), "resource " + std::to_string(a) + " not found");  // another page's
  EXPECT_FALSE(table.get<Other>(1, a).ok());                                                    // another kind

  // `close` acts on the calling page's objects only.
  EXPECT_EQ(call(family, "close", json{{"rid", c}}, 1)->value, "resource " + std::to_string(c) + " not found");
  // An id works once: closing it again is an error, unlike removing an app listener twice.
  EXPECT_TRUE(call(family, "close", json{{"rid", a}}, 1)->ok);
  EXPECT_FALSE(call(family, "close", json{{"rid", a}}, 1)->ok);
  EXPECT_EQ(call(family, "close", json::object())->value, "command close missing required key rid");
  EXPECT_EQ(alive, 2);

  // Page 1 still had b, as a was closed before. It goes without a close call, and page 2 keeps c.
  table.document_gone({1});
  EXPECT_EQ(alive, 1);
  EXPECT_FALSE(table.get<Counted>(1, b).ok());
  EXPECT_TRUE(table.get<Counted>(2, c).ok());
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
}  // namespace talvero::families
