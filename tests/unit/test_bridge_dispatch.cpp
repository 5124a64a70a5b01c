/*
 * Sends calls through a Dispatcher and checks what comes back: the key is matched first, then
 * origin and grant are judged, then a registered family or the program's own command handler runs
 * and answers through a ReplySink. The fixture fills the dispatcher with families that only
 * record, apart from the app and channel ones, and its helpers build a valid message and collect
 * the reply. The later tests cover the parts this path leans on: the sink's single delivery, the
 * worker pool, the splitting of command names and the reading of arguments.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "families/channel/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/scheme_request.hpp"
#include "util/worker_pool.hpp"
#include "families/app/app.hpp"

namespace talvero::bridge {
namespace {

using nlohmann::json;

constexpr std::string_view platform = "https://app.talvero.be";
constexpr OwnerId main_view = 7;

// Gives the same key on each run. The largest byte is 15 * 13 = 195, so the cast loses nothing.
InvokeKey test_key() {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
  return InvokeKey::from_bytes(bytes);
}

class Dispatch : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, not of this list, so grant_ and key_ must
  // stay declared above dispatcher_.
  Dispatch() : dispatcher_(grant_, key_, std::string(platform) + "/") {}

  // Registers the families in their order; `app` is the identity family and the channel
  // family is the real one. The others record what reaches them and answer null.
  // `registered_` lists the names the dispatcher accepted.
  void register_all(std::set<std::string> skip = {}) {
    for (const char* name : {"shell", "notification", "path", "event", "window", "webview", "app",
                             "resources", "image", "menu", "tray", "__BRIDGE_CHANNEL__"}) {
      // A skipped family is still covered by the grant, which lets a test tell an unregistered
      // family from a refused command.
      if (skip.count(name)) continue;
      bool accepted = false;
      if (std::string_view(name) == "app") {
        accepted = dispatcher_.register_family(
            families::make_app_family({"Talvero", "1.0.0", "com.talvero.desktop", "2.0.0", std::nullopt},
                                      app_listeners_)
                .record());
      } else if (std::string_view(name) == "__BRIDGE_CHANNEL__") {
        accepted = dispatcher_.register_family(families::make_channel_family(store_));
      } else {
        accepted = dispatcher_.register_family(recording_family(name));
      }
      if (accepted) registered_.push_back(name);
    }
  }

  // Offers the commands that the tests call, and records each call.
  CommandFamily recording_family(std::string name) {
    CommandFamily family{name, {}};
    for (const char* command : {"close", "notify", "join", "execute"}) {
      // The name is captured by copy because the handler runs long after this function has
      // returned. The pointer to the fixture is fine as the dispatcher is one of its members.
      family.commands.push_back({command, [this, name](CommandCall& call, ReplySink& sink) {
                                   // This line must stay before the move below, which may leave
                                   // the command empty. The command arrives without its prefix, so
                                   // plugin:window|close is recorded as "window:close".
                                   calls_.push_back(name + ":" + call.command);
                                   last_call_ = std::move(call);
                                   sink.resolve(nullptr);
                                 }});
    }
    return family;
  }

  // The result passes the key check and comes from the platform unless told otherwise, so a test
  // changes only the field it is about.
  InvokeMessage message(std::string command, std::string origin = std::string(platform)) {
    InvokeMessage m;
    m.command = std::move(command);
    m.callback = 1;
    m.error = 2;
    m.origin = std::move(origin);
    m.body = json::object();
    m.invoke_key = std::string(key_.text_for_transport_script());
    return m;
  }

  // Dispatches and returns the reply, or nothing when none was sent.
  std::optional<InvokeReply> dispatch(InvokeMessage m, OwnerId owner = main_view, std::uint64_t generation = 1) {
    std::optional<InvokeReply> reply;
    int replies = 0;
    // The key is matched in a statement of its own, before the message is moved away; inside the
    // call below, the order of evaluating the arguments would not be fixed.
    const auto key_match = dispatcher_.match_key(m.invoke_key);
    dispatcher_.dispatch_invoke(std::move(m), key_match, CallContext{"main", "main", owner, generation},
                                ReplySink([&](InvokeReply r) {
                                  reply = std::move(r);
                                  ++replies;
                                }));
    EXPECT_LE(replies, 1);
    return reply;
  }

  // An error travels as a JSON string, so parsing strips its quotes and escapes. A missing or
  // successful reply gives a fixed text that matches no expected error, and the comparison fails
  // with a readable message.
  static std::string error_of(const std::optional<InvokeReply>& reply) {
    if (!reply || reply->is_ok() || !reply->json_text()) return "<no error reply>";
    return json::parse(*reply->json_text()).get<std::string>();
  }

  // The entries passed to a command point at rules inside this grant, so it has to live as long as
  // any recorded call.
  const settings::AccessGrant grant_ = settings::build_access_grant();
  const InvokeKey key_ = test_key();
  ChannelDataStore store_;
  families::AppListeners app_listeners_;
  Dispatcher dispatcher_;
  std::vector<std::string> calls_;
  std::vector<std::string> registered_;
  std::optional<CommandCall> last_call_;
};

// One command here is granted, one is refused by the grant and one is the program's own, yet all
// three end alike: no reply, no handler run and a single line on stderr. A caller without the key
// therefore cannot learn which commands exist.
TEST_F(Dispatch, WrongKeyIsDroppedBeforeTheGrantWithOneLine) {
  register_all();
  for (const char* command : {"plugin:window|close", "plugin:shell|execute", "open_downloads_folder"}) {
    InvokeMessage m = message(command);
    // The line break in the sent key must not produce a second log line.
    m.invoke_key = "not-the-key\nsecond line";
    ::testing::internal::CaptureStderr();
    const auto reply = dispatch(std::move(m));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reply.has_value()) << command;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with("\n"));
    EXPECT_NE(err.find("invoke key"), std::string::npos) << err;
    // The expected key must not show up in the log either.
    EXPECT_EQ(err.find(key_.text_for_transport_script()), std::string::npos);
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(Dispatch, RoutesAndRefuses) {
  register_all();
  bool handler_called = false;
  // Returning true claims the call; returning false makes the dispatcher answer that the command
  // was not found.
  dispatcher_.set_command_handler([&](CommandCall& call, ReplySink& sink) {
    if (call.command != "open_downloads_folder") return false;
    handler_called = true;
    sink.resolve(nullptr);
    return true;
  });
  struct Case {
    std::string command;
    std::string origin;
    std::optional<std::string> error;  // nothing: success
  };
  const std::string remote = "https://elsewhere.example";
  // The grant is asked about the whole name. Splitting plugin:window|close|extra would yield
  // window and close, which is allowed, so the refusal shows that the check does not use the split
  // parts.
  const std::vector<Case> cases = {
      {"plugin:window|close", std::string(platform), std::nullopt},
      {"plugin:notification|notify", std::string(platform) + ":443", std::nullopt},
      {"plugin:window|close|extra", std::string(platform),
       "Command plugin:window|close|extra not allowed by ACL"},
      {"plugin:window|show", std::string(platform), "Command plugin:window|show not allowed by ACL"},
      {"plugin:nosuch|thing", std::string(platform), "Command plugin:nosuch|thing not allowed by ACL"},
      {"plugin:app", std::string(platform), "Command plugin:app not allowed by ACL"},
      {"plugin:window|close", remote, "Command plugin:window|close not allowed by ACL"},
      {"plugin:app|name", "http://app.talvero.be", "Command plugin:app|name not allowed by ACL"},
      {"plugin:app|app_show", std::string(platform), "Command plugin:app|app_show not allowed by ACL"},
      {"open_downloads_folder", remote, std::nullopt},
      {"no_such_command", std::string(platform), "Command no_such_command not found"},
  };
  for (const Case& c : cases) {
    const auto reply = dispatch(message(c.command, c.origin));
    ASSERT_TRUE(reply.has_value()) << c.command;
    if (c.error) {
      EXPECT_EQ(error_of(reply), *c.error);
    } else {
      EXPECT_TRUE(reply->is_ok()) << c.command << ": " << error_of(reply);
    }
  }
  // Only two calls reached a recording family, so the refused ones were stopped before any handler
  // and not merely answered with an error.
  EXPECT_EQ(calls_, (std::vector<std::string>{"window:close", "notification:notify"}));
  EXPECT_TRUE(handler_called);
}

TEST_F(Dispatch, FamilyAndCommandLookups) {
  register_all({"tray"});
  EXPECT_EQ(registered_,
            (std::vector<std::string>{"shell", "notification", "path", "event", "window", "webview", "app",
                                      "resources", "image", "menu", "__BRIDGE_CHANNEL__"}));
  // A name that is already taken is turned down and the first family stays in place.
  EXPECT_FALSE(dispatcher_.register_family(recording_family("shell")));
  // The grant lets this command through, which is why the error speaks of a missing family and not
  // of the ACL.
  EXPECT_EQ(error_of(dispatch(message("plugin:tray|new"))), "plugin tray not found");

  // A family that does not offer the command.
  Dispatcher narrow(grant_, key_, std::string(platform));
  narrow.register_family(CommandFamily{"path", {{"join", [](CommandCall&, ReplySink& sink) { sink.resolve(1); }}}});
  std::optional<InvokeReply> reply;
  // KeyMatch::own is passed directly, so match_key is not consulted here. The grant allows
  // basename, and the failure comes from the family, which offers only join.
  narrow.dispatch_invoke(message("plugin:path|basename"), KeyMatch::own, {},
                         ReplySink([&](InvokeReply r) { reply = std::move(r); }));
  EXPECT_EQ(error_of(reply), "Command basename not found");

  // No handler for the program's own commands.
  EXPECT_EQ(error_of(dispatch(message("open_downloads_folder"))), "Command open_downloads_folder not found");
}

TEST_F(Dispatch, CallCarriesBodyHeadersEntriesAndContext) {
  register_all();
  // The path is percent-encoded and decodes to plugin:path|join. With the octet-stream content
  // type the body stays raw bytes, so values such as 0 and 255 arrive unchanged.
  SchemeRequest request{"POST",
                        "/plugin%3Apath%7Cjoin",
                        {{"Content-Type", "application/octet-stream"},
                         {"Bridge-Invoke-Key", std::string(key_.text_for_transport_script())},
                         {"Origin", std::string(platform)},
                         {"Bridge-Callback", "1"},
                         {"Bridge-Error", "2"},
                         {"X-Extra", "yes"}},
                        {0, 1, 254, 255}};
  SchemeOutcome outcome = build_invoke_from_scheme(std::move(request), true);
  ASSERT_TRUE(std::holds_alternative<InvokeMessage>(outcome));
  const auto reply = dispatch(std::get<InvokeMessage>(std::move(outcome)));
  ASSERT_TRUE(reply && reply->is_ok());
  ASSERT_TRUE(last_call_.has_value());
  EXPECT_EQ(last_call_->command, "join");
  ASSERT_TRUE(std::holds_alternative<Bytes>(last_call_->body));
  EXPECT_EQ(std::get<Bytes>(last_call_->body), (Bytes{0, 1, 254, 255}));
  // Header names are looked up without regard to case: sent as X-Extra, found as x-extra.
  EXPECT_EQ(*find_header(last_call_->headers, "x-extra"), "yes");
  ASSERT_EQ(last_call_->entries.size(), 1u);
  // Compares addresses: the call receives the grant's own rule object, not a copy.
  EXPECT_EQ(last_call_->entries[0], &grant_.allowed_rules("plugin:path|join")->front());
  EXPECT_EQ(last_call_->context.owner, main_view);
}

// The foreign origin passes because this command is not subject to the grant; the data is guarded
// by owner and generation instead.
TEST_F(Dispatch, ChannelFetchIsNeverRefusedButBoundToItsOwner) {
  register_all();
  const std::uint32_t id = store_.store({main_view, 1}, JsonText{"[1,2]"});
  InvokeMessage m = message("plugin:__BRIDGE_CHANNEL__|fetch", "https://elsewhere.example");
  m.headers = {{"Bridge-Channel-Id", std::to_string(id)}};
  // The message is passed by value, so the same call can be repeated. The two failed attempts
  // leave the data in the store, the third takes it out, and the fourth finds nothing.
  EXPECT_EQ(error_of(dispatch(m, /*owner=*/99)), "data not found");
  EXPECT_EQ(error_of(dispatch(m, main_view, /*generation=*/2)), "data not found");  // a later page
  auto reply = dispatch(m);
  ASSERT_TRUE(reply && reply->is_ok());
  EXPECT_EQ(*reply->json_text(), "[1,2]");
  EXPECT_EQ(error_of(dispatch(m)), "data not found");
}

TEST_F(Dispatch, HandlerExceptionsBecomeErrorReplies) {
  // Does not call register_all first: the recording "window" family would hold the name and this
  // one would be refused.
  dispatcher_.register_family(
      CommandFamily{"window", {{"close", [](CommandCall&, ReplySink&) -> void {
                                  throw std::runtime_error("window is gone");
                                }}}});
  EXPECT_EQ(error_of(dispatch(message("plugin:window|close"))), "window is gone");
}

TEST_F(Dispatch, CommandsMayAnswerFromAWorker) {
  util::WorkerPool pool(2);
  dispatcher_.register_family(CommandFamily{
      "notification", {{"notify", [&pool](CommandCall& call, ReplySink& sink) {
                          // Call and sink are moved into the task because the references belong to
                          // the dispatcher's call and may be gone when the worker runs. The sink
                          // left behind is no longer pending, so the dispatcher does not reject
                          // the call as dropped.
                          pool.post([call = std::move(call), sink = std::make_shared<ReplySink>(std::move(sink))] {
                            sink->resolve(call.command);
                          });
                        }}}});
  std::promise<InvokeReply> answered;
  dispatcher_.dispatch_invoke(message("plugin:notification|notify"), KeyMatch::own, {},
                              ReplySink([&](InvokeReply r) { answered.set_value(std::move(r)); }));
  // Waits for the worker to answer; reading a plain variable here would race with it.
  const InvokeReply reply = answered.get_future().get();
  EXPECT_EQ(*reply.json_text(), "\"notify\"");
}

// Moving hands over the right to answer, so the old sink falls silent. Of the three attempts only
// moved.resolve(1) gets through.
TEST(ReplySink, DeliversAtMostOnce) {
  int delivered = 0;
  ReplySink sink([&](InvokeReply) { ++delivered; });
  EXPECT_TRUE(sink.pending());
  ReplySink moved = std::move(sink);
  EXPECT_FALSE(sink.pending());  // NOLINT: testing the moved-from state
  moved.resolve(1);
  moved.reject("again");
  sink.resolve(2);
  EXPECT_EQ(delivered, 1);
  EXPECT_FALSE(moved.pending());
}

// Two tasks throw and the pool has two workers. If an exception ended its worker, none might be
// left to run the third task, and the wait would time out after ten seconds.
TEST(WorkerPool, RunsTasksAndSwallowsTheirExceptions) {
  util::WorkerPool pool(2);
  std::promise<void> done;
  ASSERT_TRUE(pool.post([] { throw std::runtime_error("swallowed"); }));
  ASSERT_TRUE(pool.post([] { throw std::runtime_error("swallowed"); }));
  ASSERT_TRUE(pool.post([&done] { done.set_value(); }));
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Stopping waits for the running task, destroys the queued ones unrun (their reply
// sinks answer as they go) and takes no more work.
TEST(WorkerPool, StopFinishesRunningTasksAndDropsQueuedOnes) {
  // With one worker, the first task blocks the hundred that follow, so they are still queued when
  // stop() is called.
  util::WorkerPool pool(1);
  std::promise<void> started;
  std::atomic<bool> running_finished{false};
  std::atomic<int> queued_ran{0};
  // Each queued task holds a copy of this pointer, so its use count tells how many of them still
  // exist.
  auto token = std::make_shared<int>(0);
  ASSERT_TRUE(pool.post([&] {
    started.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    running_finished = true;
  }));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(pool.post([&queued_ran, token] { ++queued_ran; }));
  // Without this wait, stop() might come before the first task had begun and drop it with the
  // others, and running_finished would stay false.
  started.get_future().wait();
  pool.stop();
  EXPECT_TRUE(running_finished);
  EXPECT_EQ(queued_ran, 0);
  EXPECT_EQ(token.use_count(), 1);  // every queued task was destroyed
  // After a stop, post() reports false and does not queue the task.
  EXPECT_FALSE(pool.post([] {}));
  pool.stop();  // again: nothing left to do
}

// The family runs from the prefix to the first bar and the command from there to the next bar;
// anything further is ignored. The prefix is case-sensitive, so "Plugin:window|close" is an
// ordinary name, kept whole. Without a bar the command is empty.
TEST(CommandName, Splits) {
  struct Case {
    const char* name;
    bool is_family;
    const char* family;
    const char* command;
  };
  const Case cases[] = {
      {"plugin:window|close", true, "window", "close"},
      {"plugin:window|close|ignored|more", true, "window", "close"},
      {"plugin:window", true, "window", ""},
      {"plugin:|x", true, "", "x"},
      {"open_downloads_folder", false, "", "open_downloads_folder"},
      {"Plugin:window|close", false, "", "Plugin:window|close"},
  };
  for (const Case& c : cases) {
    const CommandName name = split_command_name(c.name);
    EXPECT_EQ(name.is_family, c.is_family) << c.name;
    EXPECT_EQ(name.family, c.family) << c.name;
    EXPECT_EQ(name.command, c.command) << c.name;
  }
}

TEST(CommandArguments, ErrorTexts) {
  EXPECT_EQ(invalid_args_text("title", "set_title", "expected a string"),
            "invalid args `title` for command `set_title`: expected a string");
  // Commands read their arguments with the families' one reader.
  const InvokeBody body = json{{"title", "x"}};
  families::ArgReader reader("set_title", body);
  EXPECT_EQ(reader.required<json>("title"), "x");
  EXPECT_FALSE(reader.failed());
  // A missing key does not throw. The reader remembers the error, so a command has to check
  // failed() before it uses what it read.
  reader.required<json>("label");
  EXPECT_EQ(reader.error(), "command set_title missing required key label");
  // A body of raw bytes has no keys, so a required argument is reported as missing, with the same
  // text as for a JSON object without it.
  const InvokeBody byte_body = Bytes{1};
  families::ArgReader bytes("set_title", byte_body);
  bytes.required<json>("title");
  EXPECT_EQ(bytes.error(), "command set_title missing required key title");
}

}  // namespace
}  // namespace talvero::bridge
