#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "families/app.hpp"
#include "families/family.hpp"
#include "families/resources.hpp"

namespace talvero::families {
namespace {

// Runs one call through a family's dispatcher record; the reply as (ok, JSON value).
struct Reply {
  bool ok = false;
  json value;
};
std::optional<Reply> call(const Family& family, std::string command, bridge::InvokeBody body = json::object(),
                          bridge::OwnerId owner = 1) {
  std::optional<Reply> reply;
  bridge::CommandCall c;
  c.command = std::move(command);
  c.body = std::move(body);
  c.context.owner = owner;
  bridge::ReplySink sink([&](bridge::InvokeReply r) { reply = Reply{r.is_ok(), json::parse(*r.json_text())}; });
  family.record().handle(std::move(c), sink);
  return reply;
}

struct Probe {
  std::string text;
  std::optional<std::uint32_t> count;
  std::vector<double> scales;
};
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
    std::optional<std::string> error;  // nothing: the handler answers
  };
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

TEST(FamilyTable, OffersExactlyItsTable) {
  Family family("probe", {command("one", [](const CommandCall&, ReplySink& s) { s.resolve(1); }),
                          command("two", [](const CommandCall&, ReplySink& s) { s.resolve(2); })});
  EXPECT_EQ(family.command_names(), (std::vector<std::string>{"one", "two"}));
  const bridge::CommandFamily record = family.record();
  EXPECT_EQ(record.name, "probe");
  EXPECT_TRUE(record.offers("two"));
  EXPECT_FALSE(record.offers("One"));
  EXPECT_FALSE(record.offers(""));
  EXPECT_EQ(call(family, "two")->value, 2);
}

TEST(AppFamily, IdentityAndListeners) {
  AppListeners listeners;
  const Family app = make_app_family({"Talvero", "1.0.0", "com.talvero.desktop", "2.0.0", std::nullopt}, listeners);
  const std::pair<const char*, json> identity[] = {
      {"name", "Talvero"},      {"version", "1.0.0"},     {"identifier", "com.talvero.desktop"},
      {"bridge_version", "2.0.0"}, {"bundle_type", nullptr},
  };
  for (const auto& [command, value] : identity) {
    const auto reply = call(app, command);
    ASSERT_TRUE(reply && reply->ok) << command;
    EXPECT_EQ(reply->value, value) << command;
  }

  const json listen = {{"event", "resumed"}, {"handler", "__CHANNEL__:42"}};
  EXPECT_TRUE(call(app, "register_listener", listen, 1)->ok);
  EXPECT_TRUE(call(app, "register_listener", listen, 1)->ok);  // same one again: still one
  EXPECT_TRUE(call(app, "register_listener", listen, 2)->ok);
  EXPECT_EQ(listeners.count(1), 1u);
  EXPECT_TRUE(call(app, "remove_listener", json{{"event", "resumed"}, {"channelId", 42}}, 1)->ok);
  EXPECT_TRUE(call(app, "remove_listener", json{{"event", "resumed"}, {"channelId", 42}}, 1)->ok);
  EXPECT_EQ(listeners.count(1), 0u);
  EXPECT_EQ(listeners.count(2), 1u);
  listeners.drop_owner(2);
  EXPECT_EQ(listeners.count(2), 0u);

  for (const json& handler : {json("__CHANNEL__:"), json("__CHANNEL__:1x"), json("42"), json(42)}) {
    const auto reply = call(app, "register_listener", json{{"event", "e"}, {"handler", handler}});
    EXPECT_EQ(reply->value, "invalid args `handler` for command `register_listener`: expected a channel reference")
        << handler;
  }

  // Bounded per page.
  for (std::uint32_t i = 0; i < AppListeners::per_page_limit; ++i)
    ASSERT_TRUE(call(app, "register_listener", json{{"event", "e"}, {"handler", "__CHANNEL__:" + std::to_string(i)}}, 3)->ok);
  const auto refused = call(app, "register_listener", json{{"event", "e"}, {"handler", "__CHANNEL__:99999"}}, 3);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(listeners.count(3), AppListeners::per_page_limit);
}

struct Counted : Resource {
  explicit Counted(int& alive) : alive(alive) { ++alive; }
  ~Counted() override { --alive; }
  int& alive;
};
struct Other : Resource {};

TEST(Resources, BelongToTheirPageAndDieWithIt) {
  ResourceTable table;
  const Family family = make_resources_family(table);
  int alive = 0;
  const ResourceId a = table.add(1, std::make_shared<Counted>(alive));
  const ResourceId b = table.add(1, std::make_shared<Counted>(alive));
  const ResourceId c = table.add(2, std::make_shared<Counted>(alive));
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(alive, 3);

  EXPECT_TRUE(table.get<Counted>(1, a).ok());
  EXPECT_EQ(table.get<Counted>(2, a).error(), "resource " + std::to_string(a) + " not found");  // another page's
  EXPECT_FALSE(table.get<Other>(1, a).ok());                                                    // another kind

  // `close` acts on the calling page's objects only.
  EXPECT_EQ(call(family, "close", json{{"rid", c}}, 1)->value, "resource " + std::to_string(c) + " not found");
  EXPECT_TRUE(call(family, "close", json{{"rid", a}}, 1)->ok);
  EXPECT_FALSE(call(family, "close", json{{"rid", a}}, 1)->ok);
  EXPECT_EQ(call(family, "close", json::object())->value, "command close missing required key rid");
  EXPECT_EQ(alive, 2);

  table.drop_owner(1);
  EXPECT_EQ(alive, 1);
  EXPECT_FALSE(table.get<Counted>(1, b).ok());
  EXPECT_TRUE(table.get<Counted>(2, c).ok());
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
}  // namespace talvero::families
