#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families/notification/notification.hpp"

namespace talvero::families {
namespace {

using nlohmann::json;

struct DecodeCase {
  const char* options;
  // For a valid request: the four fields read ("-" for absent). For an invalid one:
  // the decoder's reason, or a part of it.
  bool valid;
  std::vector<std::string> expected;
};

std::string or_dash(const std::optional<std::string>& value) { return value ? *value : "-"; }

TEST(NotificationRequest, DecodesTheTableOfOptions) {
  const std::vector<DecodeCase> cases = {
      {R"({})", true, {"-", "-", "-", "-"}},
      {R"({"title": "Invoice paid", "body": "INV-7 is paid", "icon": "mail-send", "sound": "bell"})", true,
       {"Invoice paid", "INV-7 is paid", "mail-send", "bell"}},
      {R"({"title": "", "body": null, "icon": null, "sound": null, "schedule": null, "largeBody": null})", true,
       {"", "-", "-", "-"}},
      // Fields of the web interface that the record does not name are ignored.
      {R"({"title": "t", "tag": 5, "data": {"x": 1}, "requireInteraction": true, "silent": true})", true,
       {"t", "-", "-", "-"}},
      {R"({"id": -2147483648, "channelId": "c", "summary": "s", "actionTypeId": "a", "group": "g",
           "groupSummary": false, "inboxLines": ["a", "b"], "largeIcon": "l", "iconColor": "#fff",
           "attachments": [{"id": "a1", "url": "file:///tmp/a.png"}, {"id": "a2", "url": "https://x.be/b?c=d"}],
           "extra": {"n": null, "list": [1]}, "ongoing": true, "autoCancel": false, "silent": false})",
       true, {"-", "-", "-", "-"}},
      {R"({"schedule": {"at": {"date": "2026-12-15T10:30:00.000Z", "repeating": true, "allowWhileIdle": false}}})",
       true, {"-", "-", "-", "-"}},
      {R"({"schedule": {"interval": {"interval": {"hour": 9, "minute": null}, "allowWhileIdle": true}}})", true,
       {"-", "-", "-", "-"}},
      {R"({"schedule": {"every": {"interval": "TWOWEEKS", "count": 0, "allowWhileIdle": false}}})", true,
       {"-", "-", "-", "-"}},
      {R"({"schedule": {"every": {"interval": "Second", "count": 255}}})", true, {"-", "-", "-", "-"}},

      {R"("Invoice paid")", false, {"expected an object, found string"}},
      {R"(null)", false, {"expected an object, found null"}},
      {R"({"title": 42})", false, {"`options.title`: expected a string, found number"}},
      {R"({"body": ["x"]})", false, {"`options.body`: expected a string, found array"}},
      {R"({"silent": null})", false, {"`options.silent`: expected a boolean, found null"}},
      {R"({"ongoing": "yes"})", false, {"`options.ongoing`: expected a boolean, found string"}},
      {R"({"id": null})", false, {"`options.id`"}},
      {R"({"id": 2147483648})", false, {"`options.id`: expected a 32-bit integer, found 2147483648"}},
      {R"({"id": 1.5})", false, {"`options.id`: expected a 32-bit integer, found number"}},
      {R"({"inboxLines": ["a", 1]})", false, {"`options.inboxLines[1]`: expected a string"}},
      {R"({"attachments": [{"id": "a", "url": "images/a.png"}]})", false,
       {"`options.attachments[0].url`: expected an absolute URL"}},
      {R"({"attachments": [{"url": "https://x.be/a.png"}]})", false, {"missing field `options.attachments[0].id`"}},
      {R"({"extra": []})", false, {"`options.extra`: expected an object, found array"}},
      {R"({"schedule": "tomorrow"})", false, {"`options.schedule`: expected an object, found string"}},
      {R"({"schedule": {}})", false, {"exactly one of `at`, `interval`, `every`"}},
      {R"({"schedule": {"at": {"date": "2026-12-15T10:30:00Z"}, "every": {"interval": "day", "count": 1}}})", false,
       {"exactly one of `at`, `interval`, `every`"}},
      {R"({"schedule": {"at": {"date": "next tuesday"}}})", false, {"`options.schedule.at.date`: expected a date-time"}},
      {R"({"schedule": {"at": {"repeating": true}}})", false, {"missing field `options.schedule.at.date`"}},
      {R"({"schedule": {"at": {"date": "2026-12-15T10:30:00Z", "allowWhileIdle": null}}})", false,
       {"`options.schedule.at.allowWhileIdle`: expected a boolean, found null"}},
      {R"({"schedule": {"interval": {"interval": {"hour": "9"}}}})", false,
       {"`options.schedule.interval.interval.hour`: expected an integer"}},
      {R"({"schedule": {"every": {"interval": "fortnight", "count": 1}}})", false, {"unknown every kind 'fortnight'"}},
      {R"({"schedule": {"every": {"interval": "day", "count": 256}}})", false,
       {"`options.schedule.every.count`: expected an integer from 0 to 255, found 256"}},
      {R"({"schedule": {"every": {"interval": "day", "count": -1}}})", false,
       {"`options.schedule.every.count`: expected an integer from 0 to 255, found -1"}},
      {R"({"schedule": {"yearly": {}}})", false, {"unknown schedule `yearly`"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const auto result = decode_notification_request(json::parse(c.options));
    ASSERT_EQ(result.ok(), c.valid) << (result.ok() ? "" : result.error());
    if (c.valid) {
      const auto& r = result.value();
      EXPECT_EQ((std::vector<std::string>{or_dash(r.title), or_dash(r.body), or_dash(r.icon), or_dash(r.sound)}),
                c.expected);
    } else {
      EXPECT_NE(result.error().find(c.expected[0]), std::string::npos) << result.error();
    }
  }
}

TEST(NotifyArguments, FollowTheRequest) {
  const std::string exe = "talvero-desktop";
  const std::optional<std::string> talvero = "Talvero";
  struct Case {
    const char* name;
    NotificationRequest request;
    std::optional<std::string> display_name;
    NotifyArguments expected;
  };
  const std::vector<Case> cases = {
      {"no options", {}, talvero, {exe, 0, exe, "Talvero", "", {}, {}, -1}},
      {"title and body", {"Invoice paid", "INV-7", std::nullopt, std::nullopt}, talvero,
       {exe, 0, exe, "Invoice paid", "INV-7", {}, {}, -1}},
      {"empty title stays empty", {"", std::nullopt, std::nullopt, std::nullopt}, talvero,
       {exe, 0, exe, "", "", {}, {}, -1}},
      {"no title and no display name", {}, std::nullopt, {exe, 0, exe, "", "", {}, {}, -1}},
      {"icon", {"t", std::nullopt, "file:///tmp/logo.png", std::nullopt}, talvero,
       {exe, 0, "file:///tmp/logo.png", "t", "", {}, {}, -1}},
      {"sound", {"t", std::nullopt, std::nullopt, "message-new-instant"}, talvero,
       {exe, 0, exe, "t", "", {}, {{"sound-name", "message-new-instant"}}, -1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notify_arguments(c.request, exe, c.display_name), c.expected) << c.name;
  }
}

TEST(NotifyArguments, SilentAndIgnoredOptionsChangeNothing) {
  const auto plain = decode_notification_request(json{{"title", "t"}, {"sound", "bell"}});
  const auto silent = decode_notification_request(
      json{{"title", "t"}, {"sound", "bell"}, {"silent", true}, {"summary", "not the summary"}, {"id", 3}});
  ASSERT_TRUE(plain.ok() && silent.ok());
  EXPECT_EQ(notify_arguments(plain.value(), "x", "Talvero"), notify_arguments(silent.value(), "x", "Talvero"));
}

TEST(SessionBusAddress, FollowsTheEnvironment) {
  EXPECT_EQ(session_bus_address("unix:path=/tmp/bus,guid=1", "/run/user/5", 1000), "unix:path=/tmp/bus,guid=1");
  EXPECT_EQ(session_bus_address(nullptr, "/tmp/rt", 1000), "unix:path=/tmp/rt/bus");
  EXPECT_EQ(session_bus_address(nullptr, nullptr, 1000), "unix:path=/run/user/1000/bus");
  // Set but empty is still set.
  EXPECT_EQ(session_bus_address("", "/tmp/rt", 1000), "");
}

TEST(ExecutableFileName, IsTheFileNameOfThisProcess) {
  EXPECT_EQ(executable_file_name("fallback"), "unit_tests");
}

// The family, run with an inline worker and a recording `show`.
class NotificationFamily : public ::testing::Test {
 protected:
  bridge::CommandFamily family_ = make_notification_family({
      .display_name = "Talvero",
      .executable_name = "talvero-desktop",
      .run_on_worker =
          [this](std::function<void()> task) {
            tasks_.push_back(std::move(task));
            return true;
          },
      .show = [this](const NotifyArguments& a) { shown_.push_back(a.summary + (replied_ ? " after reply" : "")); },
  }).record();
  std::vector<std::function<void()>> tasks_;
  std::vector<std::string> shown_;
  std::vector<std::string> replies_;
  bool replied_ = false;

  void call(std::string command, json body) {
    bridge::ReplySink sink([this](bridge::InvokeReply reply) {
      replied_ = true;
      replies_.push_back((reply.is_ok() ? "ok " : "error ") + *reply.json_text());
    });
    bridge::CommandCall c;
    c.command = std::move(command);
    c.body = std::move(body);
    family_.handle(std::move(c), sink);
  }

  void run_workers() {
    for (auto& task : std::exchange(tasks_, {})) task();
  }
};

TEST_F(NotificationFamily, OffersThreeCommandsAndRunsThemOnAWorker) {
  for (const char* command : {"notify", "is_permission_granted", "request_permission"}) {
    EXPECT_TRUE(family_.offers(command)) << command;
  }
  for (const char* command : {"show", "cancel", "batch", "get_active", "register_listener", "remove_listener",
                              "check_permissions", "list_channels", "Notify", ""}) {
    EXPECT_FALSE(family_.offers(command)) << command;
  }
  call("is_permission_granted", json::object());
  call("request_permission", json::object());
  call("notify", {{"options", {{"title", "Invoice paid"}}}});
  EXPECT_TRUE(replies_.empty());  // nothing answered on the calling thread
  run_workers();
  EXPECT_EQ(replies_, (std::vector<std::string>{"ok true", R"(ok "granted")", "ok null"}));
  EXPECT_EQ(shown_, (std::vector<std::string>{"Invoice paid after reply"}));
}

TEST_F(NotificationFamily, BadArgumentsAreRefusedAndShowNothing) {
  call("notify", json::object());
  call("notify", {{"options", {{"title", 42}}}});
  call("notify", {{"options", "Invoice paid"}});
  run_workers();
  ASSERT_EQ(replies_.size(), 3u);
  EXPECT_EQ(replies_[0], R"(error "command notify missing required key options")");
  EXPECT_EQ(replies_[1].rfind(R"(error "invalid args `options` for command `notify`: )", 0), 0u) << replies_[1];
  EXPECT_EQ(replies_[2].rfind(R"(error "invalid args `options` for command `notify`: )", 0), 0u) << replies_[2];
  EXPECT_TRUE(shown_.empty());
}

}  // namespace
}  // namespace talvero::families
