/*
 * Follows a notification from the JSON options a page sends to the arguments of the desktop call
 * and the reply. decode() turns options into a request or an error text, and notify_arguments()
 * turns requests into the values compared here; the bus address and the executable's name are
 * checked on their own. The last tests drive the whole command family through a fixture in which a
 * task waits in a vector, so run_workers() must follow call() before replies and shown
 * notifications are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families/notification/notification.hpp"

namespace talvero::families {
namespace {

using nlohmann::json;

// Put in front of the expected reasons, so the tables below hold only the part that differs from
// case to case.
const std::string invalid_options = "invalid args `options` for command `notify`: ";

// The options as the notify command reads them: the request, or the call's error text.
util::Result<NotificationRequest> decode(const json& options) {
  // The reader looks for `options` as a key of the call's body, so {"title": "t"} is wrapped to
  // {"options": {"title": "t"}} first.
  const bridge::InvokeBody body(json{{"options", options}});
  ArgReader reader("notify", body);
  // Decoding returns a request even when it hit a fault; the fault is kept in the reader. So
  // failed() has to be asked before the request is used.
  NotificationRequest request = decode_notify_arguments(reader);
  if (reader.failed()) return util::Error{reader.error()};
  return request;
}

// Keeps an absent field ("-") apart from one that is present but empty (""). A field whose text is
// "-" would look absent, so the tables do not use that text.
std::string or_dash(const std::optional<std::string>& value) { return value ? *value : "-"; }

// Only title, body, icon and sound are compared. For the other options a case shows just that they
// are accepted, which is why many rows expect four dashes.
TEST(NotificationRequest, DecodesTheTableOfOptions) {
  struct Case {
    const char* options;
    // In the order the loop below builds them: title, body, icon, sound.
    std::vector<std::string> read;  // the four fields read ("-" for absent)
  };
  // Null counts as absent for body, icon, sound, schedule and largeBody, while an empty title
  // stays an empty text. The numbers sit on the edges of their ranges: -2147483648 is the lowest
  // 32-bit id, and 0 and 255 are the ends for `count`. "TWOWEEKS" and "Second" show that the
  // letter case of the interval's kind does not matter.
  const std::vector<Case> cases = {
      {R"({})", {"-", "-", "-", "-"}},
      {R"({"title": "Invoice paid", "body": "INV-7 is paid", "icon": "mail-send", "sound": "bell"})",
       {"Invoice paid", "INV-7 is paid", "mail-send", "bell"}},
      {R"({"title": "", "body": null, "icon": null, "sound": null, "schedule": null, "largeBody": null})",
       {"", "-", "-", "-"}},
      // Fields of the web interface that the record does not name are ignored.
      {R"({"title": "t", "tag": 5, "data": {"x": 1}, "requireInteraction": true, "silent": true})",
       {"t", "-", "-", "-"}},
      {R"({"id": -2147483648, "channelId": "c", "summary": "s", "actionTypeId": "a", "group": "g",
           "groupSummary": false, "inboxLines": ["a", "b"], "largeIcon": "l", "iconColor": "#fff",
           "attachments": [{"id": "a1", "url": "file:///tmp/a.png"}, {"id": "a2", "url": "https://x.be/b?c=d"}],
           "extra": {"n": null, "list": [1]}, "ongoing": true, "autoCancel": false, "silent": false})",
       {"-", "-", "-", "-"}},
      {R"({"schedule": {"at": {"date": "2026-12-15T10:30:00.000Z", "repeating": true, "allowWhileIdle": false}}})",
       {"-", "-", "-", "-"}},
      {R"({"schedule": {"interval": {"interval": {"hour": 9, "minute": null}, "allowWhileIdle": true}}})",
       {"-", "-", "-", "-"}},
      {R"({"schedule": {"every": {"interval": "TWOWEEKS", "count": 0, "allowWhileIdle": false}}})",
       {"-", "-", "-", "-"}},
      {R"({"schedule": {"every": {"interval": "Second", "count": 255}}})", {"-", "-", "-", "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const auto result = decode(json::parse(c.options));
    // Leaves the test at the first refused case, because value() below needs a result that holds
    // one. The message, and with it error(), is evaluated only on failure.
    ASSERT_TRUE(result.ok()) << result.error();
    const auto& r = result.value();
    // The parentheses around the vector are needed: without them the preprocessor would split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ((std::vector<std::string>{or_dash(r.title), or_dash(r.body), or_dash(r.icon), or_dash(r.sound)}),
              c.read);
  }
}

// The reason after "invalid args `options` for command `notify`: ", word for word. The
// first fault found is the one reported.
TEST(NotificationRequest, RefusesWithTheReasonOfTheFirstFault) {
  struct Case {
    const char* options;
    const char* reason;
  };
  // With both `sound` and `title` wrong, `title` is reported although `sound` stands first in the
  // text and in sorted key order, so the decoder's own order decides. Null is a fault for `silent`
  // and `id`, unlike for `body`. Numbers are judged by JSON type before value: 2.0 is refused as a
  // type, 2147483648 (one past the largest 32-bit id) as a value. 4294967296 is 2^32, one more
  // than 32 bits hold.
  const std::vector<Case> cases = {
      {R"("Invoice paid")", "expected an object, found string"},
      {R"([])", "expected an object, found array"},
      {R"({"title": 42})", "invalid type for `options.title`: expected a string, found number"},
      {R"({"body": ["x"]})", "invalid type for `options.body`: expected a string, found array"},
      {R"({"sound": false, "title": 1})", "invalid type for `options.title`: expected a string, found number"},
      {R"({"iconColor": {}})", "invalid type for `options.iconColor`: expected a string, found object"},
      {R"({"silent": null})", "invalid type for `options.silent`: expected a boolean, found null"},
      {R"({"ongoing": "yes"})", "invalid type for `options.ongoing`: expected a boolean, found string"},
      {R"({"id": null})", "invalid type for `options.id`: expected a 32-bit integer, found null"},
      {R"({"id": 2147483648})", "invalid value for `options.id`: expected a 32-bit integer, found 2147483648"},
      {R"({"id": -2147483649})", "invalid value for `options.id`: expected a 32-bit integer, found -2147483649"},
      {R"({"id": 1.5})", "invalid type for `options.id`: expected a 32-bit integer, found number"},
      {R"({"id": 2.0})", "invalid type for `options.id`: expected a 32-bit integer, found number"},
      {R"({"inboxLines": "a"})", "invalid type for `options.inboxLines`: expected an array, found string"},
      {R"({"inboxLines": ["a", 1]})", "invalid type for `options.inboxLines[1]`: expected a string, found number"},
      {R"({"attachments": [{"id": "a", "url": "images/a.png"}]})",
       "invalid value for `options.attachments[0].url`: expected an absolute URL, found \"images/a.png\""},
      {R"({"attachments": [{"url": "https://x.be/a.png"}]})", "missing field `options.attachments[0].id`"},
      {R"({"attachments": [{"id": "a", "url": "https://x.be/a"}, 7]})",
       "invalid type for `options.attachments[1]`: expected an object, found number"},
      {R"({"extra": []})", "invalid type for `options.extra`: expected an object, found array"},
      {R"({"schedule": "tomorrow"})", "invalid type for `options.schedule`: expected an object, found string"},
      {R"({"schedule": {}})", "invalid value for `options.schedule`: expected exactly one of `at`, `interval`, `every`"},
      {R"({"schedule": {"at": {"date": "2026-12-15T10:30:00Z"}, "every": {"interval": "day", "count": 1}}})",
       "invalid value for `options.schedule`: expected exactly one of `at`, `interval`, `every`"},
      {R"({"schedule": {"yearly": {}}})", "invalid value for `options.schedule`: unknown schedule `yearly`"},
      {R"({"schedule": {"at": 5}})", "invalid type for `options.schedule.at`: expected an object, found number"},
      {R"({"schedule": {"at": {"date": "next tuesday"}}})",
       "invalid value for `options.schedule.at.date`: expected a date-time, found \"next tuesday\""},
      {R"({"schedule": {"at": {"date": 1}}})",
       "invalid type for `options.schedule.at.date`: expected a string, found number"},
      {R"({"schedule": {"at": {"repeating": true}}})", "missing field `options.schedule.at.date`"},
      {R"({"schedule": {"at": {"date": "2026-12-15T10:30:00Z", "repeating": 1}}})",
       "invalid type for `options.schedule.at.repeating`: expected a boolean, found number"},
      {R"({"schedule": {"at": {"date": "2026-12-15T10:30:00Z", "allowWhileIdle": null}}})",
       "invalid type for `options.schedule.at.allowWhileIdle`: expected a boolean, found null"},
      {R"({"schedule": {"interval": {}}})", "missing field `options.schedule.interval.interval`"},
      {R"({"schedule": {"interval": {"interval": []}}})",
       "invalid type for `options.schedule.interval.interval`: expected an object, found array"},
      {R"({"schedule": {"interval": {"interval": {"hour": "9"}}}})",
       "invalid type for `options.schedule.interval.interval.hour`: expected an integer, found string"},
      {R"({"schedule": {"interval": {"interval": {"second": 4294967296}}}})",
       "invalid value for `options.schedule.interval.interval.second`: expected an integer, found 4294967296"},
      {R"({"schedule": {"every": {"interval": "fortnight", "count": 1}}})", "unknown every kind 'fortnight'"},
      {R"({"schedule": {"every": {"interval": 7, "count": 1}}})",
       "invalid type for `options.schedule.every.interval`: expected a string, found number"},
      {R"({"schedule": {"every": {"interval": "day"}}})", "missing field `options.schedule.every.count`"},
      {R"({"schedule": {"every": {"interval": "day", "count": 256}}})",
       "invalid value for `options.schedule.every.count`: expected an integer from 0 to 255, found 256"},
      {R"({"schedule": {"every": {"interval": "day", "count": -1}}})",
       "invalid value for `options.schedule.every.count`: expected an integer from 0 to 255, found -1"},
      {R"({"schedule": {"every": {"interval": "day", "count": "1"}}})",
       "invalid type for `options.schedule.every.count`: expected an integer from 0 to 255, found string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // A malformed entry in the table makes json::parse throw, which fails the test instead of
    // passing for a refusal.
    const auto result = decode(json::parse(c.options));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), invalid_options + c.reason);
  }
}

// Every text a page's Date encodes to (new Date(ms).toJSON()) is a date; what no Date
// encodes to, or what holds more than a check would read, is not.
TEST(NotificationRequest, DatesAreWhatAPageDateEncodes) {
  using namespace std::string_literals;
  // Takes a std::string and not a C string, so that a date with a zero byte inside reaches the
  // decoder at its full length.
  const auto at = [](const std::string& date) { return json{{"schedule", {{"at", {{"date", date}}}}}}; };
  // Years outside 0 to 9999 carry a sign and six digits, so year 10000 is "+010000". The last and
  // first times lie 100,000,000 days either side of 1970-01-01. Year 0 has a 29 February because
  // it divides by 400.
  for (const char* date : {
           "2026-12-15T10:30:00.000Z",
           "0000-01-01T00:00:00.000Z",     // new Date(-62167219200000)
           "+010000-01-01T00:00:00.000Z",  // year 10000
           "-000001-12-31T23:59:59.999Z",
           "+275760-09-13T00:00:00.000Z",  // the last and the first time a Date holds
           "-271821-04-20T00:00:00.000Z", "0000-02-29T00:00:00.000Z", "2024-02-29T23:59:59.999Z",
           "2026-12-15T10:30:00+01:00",  // other ISO 8601 forms of the years 1 to 9999
       }) {
    const auto result = decode(at(date));
    EXPECT_TRUE(result.ok()) << date << ": " << result.error();
  }
  // Strings rather than C strings, since the last two hold a zero byte and would be cut there,
  // leaving a plain date. The first two are one millisecond past either end of the range. Then
  // come a negative year zero, a signed year of five digits, 29 February in 1900 (divisible by 100
  // but not by 400), 31 April, month 13 and hour 24.
  for (const std::string& date : std::vector<std::string>{
           "+275760-09-13T00:00:00.001Z",
           "-271821-04-19T23:59:59.999Z",
           "-000000-01-01T00:00:00.000Z",
           "+10000-01-01T00:00:00.000Z",
           "1900-02-29T00:00:00.000Z",
           "2026-04-31T00:00:00.000Z",
           "2026-13-01T00:00:00.000Z",
           "2026-12-15T24:00:00.000Z",
           "2026-12-15T10:30:00.000Z\0 and more"s,
           "2026-12-15T10:30:00Z\0"s,
       }) {
    const auto result = decode(at(date));
    ASSERT_FALSE(result.ok()) << date;
    EXPECT_EQ(result.error(), invalid_options +
                                  "invalid value for `options.schedule.at.date`: expected a date-time, "
                                  "found " +
                                  json(date).dump());
  }
  // The additional pair of braces makes `attachments` an array of one object; without it the two
  // pairs would become the object itself.
  const auto url = decode(json{{"attachments", {{{"id", "a"}, {"url", "https://x.be/a\0 b"s}}}}});
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), invalid_options +
                             R"(invalid value for `options.attachments[0].url`: expected an absolute )"
                             R"(URL, found "https://x.be/a\u0000 b")");
}

TEST(NotifyArguments, FollowTheRequest) {
  const std::string exe = "talvero-desktop";
  const std::optional<std::string> talvero = "Talvero";
  struct Case {
    const char* name;
    // Filled by position in the table, so the first four members have to stay in the order title,
    // body, icon, sound.
    NotificationRequest request;
    std::optional<std::string> display_name;
    NotifyArguments expected;
  };
  // The display name stands in only for an absent title: with "" the summary stays empty although
  // "Talvero" is given, and with neither it is empty as well. Without an icon the executable's
  // name is used, and a sound becomes the `sound-name` hint. The remaining values are the same in
  // all rows.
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

// Compares two requests with each other instead of with fixed values. The sound is therefore kept
// even with `silent` set, and the `summary` and `id` of the options do not reach the arguments.
TEST(NotifyArguments, SilentAndIgnoredOptionsChangeNothing) {
  const auto plain = decode(json{{"title", "t"}, {"sound", "bell"}});
  const auto silent = decode(
      json{{"title", "t"}, {"sound", "bell"}, {"silent", true}, {"summary", "not the summary"}, {"id", 3}});
  ASSERT_TRUE(plain.ok() && silent.ok());
  EXPECT_EQ(notify_arguments(plain.value(), "x", "Talvero"), notify_arguments(silent.value(), "x", "Talvero"));
}

TEST(SessionBusAddress, FollowsTheEnvironment) {
  // The address wins whole over the runtime directory and the user id. Without it the socket is
  // `bus` in the runtime directory, and without that too the directory is built from the id: 1000
  // gives /run/user/1000.
  EXPECT_EQ(session_bus_address("unix:path=/tmp/bus,guid=1", "/run/user/5", 1000), "unix:path=/tmp/bus,guid=1");
  EXPECT_EQ(session_bus_address(nullptr, "/tmp/rt", 1000), "unix:path=/tmp/rt/bus");
  EXPECT_EQ(session_bus_address(nullptr, nullptr, 1000), "unix:path=/run/user/1000/bus");
  // Set but empty is still set.
  EXPECT_EQ(session_bus_address("", "/tmp/rt", 1000), "");
}

TEST(ExecutableFileName, IsTheFileNameOfThisProcess) {
  // The expected text is the name of the test binary, so renaming that target means changing it
  // here. Getting "fallback" back would mean the name was not found.
  EXPECT_EQ(executable_file_name("fallback"), "unit_tests");
}

// The family, run with an inline worker and a recording `show`.
class NotificationFamily : public ::testing::Test {
 protected:
  // The lambdas hold only `this`. The vectors they use are declared further down and do not exist
  // yet while this member is being built, so they may run only once a call comes in.
  bridge::CommandFamily family_ = make_notification_family({
      .display_name = "Talvero",
      .executable_name = "talvero-desktop",
      .run_on_worker =
          [this](std::function<void()> task) {
            // Stored and not run, which lets a test look at the state between the call and the
            // work.
            tasks_.push_back(std::move(task));
            return true;
          },
      .show = [this](const NotifyArguments& a) { shown_.push_back(a.summary + (replied_ ? " after reply" : "")); },
  }).record();
  std::vector<std::function<void()>> tasks_;
  std::vector<std::string> shown_;
  std::vector<std::string> replies_;
  // Set by the first reply of a test and not reset, so " after reply" means that some reply came
  // before the show, whichever call it answered.
  bool replied_ = false;

  void call(std::string command, json body) {
    // This sink is a local and gone when call() returns, while replies can arrive later in
    // run_workers(). The family has to keep its own copy; the callback stays valid because it
    // captures only the fixture.
    bridge::ReplySink sink([this](bridge::InvokeReply reply) {
      replied_ = true;
      // Dereferenced without a check, so the fixture suits only commands that answer with JSON
      // text. A reply is kept as, for example, `ok true`.
      replies_.push_back((reply.is_ok() ? "ok " : "error ") + *reply.json_text());
    });
    bridge::CommandCall c;
    c.command = std::move(command);
    c.body = std::move(body);
    family_.handle(std::move(c), sink);
  }

  void run_workers() {
    // Empties the member before the first task runs. A task that queues another then appends to a
    // fresh vector, not to the one being walked, and the new task waits for the next
    // run_workers().
    for (auto& task : std::exchange(tasks_, {})) task();
  }
};

TEST_F(NotificationFamily, OffersThreeCommandsAndRunsThemOnAWorker) {
  for (const char* command : {"notify", "is_permission_granted", "request_permission"}) {
    EXPECT_TRUE(family_.offers(command)) << command;
  }
  // Names match exactly: "Notify" differs only in its capital letter and is not offered, nor is
  // the empty name.
  for (const char* command : {"show", "cancel", "batch", "get_active", "register_listener", "remove_listener",
                              "check_permissions", "list_channels", "Notify", ""}) {
    EXPECT_FALSE(family_.offers(command)) << command;
  }
  call("is_permission_granted", json::object());
  call("request_permission", json::object());
  call("notify", {{"options", {{"title", "Invoice paid"}}}});
  EXPECT_TRUE(replies_.empty());  // nothing answered on the calling thread
  run_workers();
  // Replies come in the order of the calls. The permission request answers with a JSON string,
  // hence the quotes, and `notify` answers null.
  EXPECT_EQ(replies_, (std::vector<std::string>{"ok true", R"(ok "granted")", "ok null"}));
  // The reply has already gone out when the notification is shown, so the outcome of showing it
  // cannot change the answer.
  EXPECT_EQ(shown_, (std::vector<std::string>{"Invoice paid after reply"}));
}

TEST_F(NotificationFamily, BadArgumentsAreRefusedAndShowNothing) {
  // A missing `options` and a null one give the same "missing required key" error; only a value
  // that is present gets as far as the checks of its type and fields.
  call("notify", json::object());
  call("notify", {{"options", nullptr}});
  call("notify", {{"options", {{"title", 42}}}});
  call("notify", {{"options", "Invoice paid"}});
  run_workers();
  EXPECT_EQ(replies_, (std::vector<std::string>{
                          R"(error "command notify missing required key options")",
                          R"(error "command notify missing required key options")",
                          R"(error "invalid args `options` for command `notify`: invalid type for `options.title`: )"
                          R"(expected a string, found number")",
                          R"(error "invalid args `options` for command `notify`: expected an object, found string")",
                      }));
  // Checked after run_workers(), since before it a show still waiting in the queue would go
  // unnoticed.
  EXPECT_TRUE(shown_.empty());
}

}  // namespace
}  // namespace talvero::families
