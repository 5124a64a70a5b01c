/*
 * Follows a value from Channel::send to the script that hands it to the page. A reference string
 * in a call names a channel id, ChannelTable gives out the host end for that id and document, and
 * each send takes the next index. A small body is written into the script itself, a large one
 * waits in ChannelDataStore and the script carries only its id. When the last holder lets go, an
 * end marker goes out under the next free index. A Recorder stands where the GUI thread would be,
 * so the scripts can be compared as text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/channel.hpp"

namespace talvero::bridge {
namespace {

// The prefix is checked before the number, which decides the error text. After it come decimal
// digits with at most one leading plus sign, up to 4294967295; 4294967296 is refused and does not
// wrap round to 0.
TEST(ChannelReference, AcceptsOnlyPrefixAndUnsigned32BitId) {
  struct Case {
    nlohmann::json value;
    std::optional<CallbackId> id;
    const char* error;
  };
  const Case cases[] = {
      {"__CHANNEL__:0", 0u, nullptr},
      {"__CHANNEL__:+42", 42u, nullptr},
      {"__CHANNEL__:4294967295", 4294967295u, nullptr},
      {"__CHANNEL__:4294967296", {}, "invalid channel ID"},
      {"__CHANNEL__:", {}, "invalid channel ID"},
      {"__CHANNEL__:-1", {}, "invalid channel ID"},
      {"__CHANNEL__: 1", {}, "invalid channel ID"},
      {"__CHANNEL__:1a", {}, "invalid channel ID"},
      {"__CHANNEL__:++1", {}, "invalid channel ID"},
      {"__channel__:1", {}, "invalid channel string"},
      {"CHANNEL:1", {}, "invalid channel string"},
      {" __CHANNEL__:1", {}, "invalid channel string"},
      {"", {}, "invalid channel string"},
      {17, {}, "invalid channel string"},
      {nullptr, {}, "invalid channel string"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_channel_reference(c.value);
    // Tests whether an id is expected, not its value, so the first row's id 0 counts as a success.
    if (c.id) {
      ASSERT_TRUE(parsed) << c.value;
      EXPECT_EQ(parsed.value(), *c.id);
    } else {
      ASSERT_FALSE(parsed) << c.value;
      EXPECT_EQ(parsed.error(), c.error) << c.value;
    }
  }
}

// Builds the text expected for a stored body: where an inline message has its value, this one has
// the id under which the store keeps it.
std::string fetch_script(std::uint32_t data_id, CallbackId channel, std::uint32_t index) {
  return "window.__BRIDGE_INTERNALS__.deliver(\"00000000000000a7\", " + std::to_string(channel) + ", 4, " +
         std::to_string(data_id) + ", " + std::to_string(index) + ")";
}

// JSON goes inline up to 8191 bytes and bytes up to 1023; at 8192 and 1024 the body moves to the
// store.
TEST(ChannelMessage, InsideTheScriptUpToTheLimitsThenFetched) {
  // The third number is the document's token, which appears in each script as sixteen hex digits,
  // here ending in a7.
  const DocumentRef owner{7, 1, 0xa7};
  const std::string head = "window.__BRIDGE_INTERNALS__.deliver(\"00000000000000a7\", 5, ";
  // A JSON string of exactly `size` bytes, quotes included.
  const auto json_of_size = [](std::size_t size) { return JsonText{'"' + std::string(size - 2, 'x') + '"'}; };
  {
    ChannelDataStore store;
    // The two quotes count towards the size: 8189 letters make 8191 bytes.
    const JsonText small = json_of_size(8191);
    EXPECT_EQ(channel_message_script(5, 0, small, store, owner),
              head + "0, " + small.text + ", 0)");
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(channel_message_script(5, 1, json_of_size(8192), store, owner), fetch_script(0, 5, 1));
    EXPECT_EQ(store.take(owner, 0), ReplyBody(json_of_size(8192)));
  }
  {
    // A fresh store numbers from 0 again, which the expected fetch script below relies on.
    ChannelDataStore store;
    EXPECT_EQ(channel_message_script(5, 2, Bytes{1, 2, 255}, store, owner),
              head + "2, [1,2,255], 2)");
    const std::string inline_1023 = channel_message_script(5, 3, Bytes(1023, 9), store, owner);
    EXPECT_TRUE(inline_1023.starts_with(head + "2, [9,"));
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(channel_message_script(5, 4, Bytes(1024, 9), store, owner), fetch_script(0, 5, 4));
    EXPECT_EQ(store.take(owner, 0), ReplyBody(Bytes(1024, 9)));
  }
  EXPECT_EQ(channel_end_script(0xa7, 5, 3), head + "5, null, 3)");
}

// Records what a channel hands to the GUI thread.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> scripts;
  // The returned function keeps a pointer to this Recorder, so the Recorder must outlive every
  // channel that uses it, including the end marker sent on release. The lock is needed because
  // sends may come from several threads.
  ScriptDelivery delivery() {
    return [this](std::string script) {
      const std::lock_guard lock(mutex);
      scripts.push_back(std::move(script));
    };
  }
};

// Messages take indexes 0, 1 and 2, whatever their type, and the end marker takes 3, which tells
// the page how many came before it.
TEST(Channel, NumbersMessagesAndEndsOnceWhenLetGo) {
  ChannelDataStore store;
  Recorder recorder;
  auto channel = std::make_shared<Channel>(9, store, DocumentRef{1, 1}, recorder.delivery());
  channel->send("first");
  channel->send_bytes(Bytes{7});
  auto second_holder = channel;
  channel.reset();
  EXPECT_EQ(recorder.scripts.size(), 2u);  // still held
  second_holder->send(nlohmann::json::object());
  second_holder.reset();
  EXPECT_EQ(recorder.scripts, (std::vector<std::string>{
                                  "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000000\", 9, 0, \"first\", 0)",
                                  "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000000\", 9, 2, [7], 1)",
                                  "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000000\", 9, 0, {}, 2)",
                                  "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000000\", 9, 5, null, 3)",
                              }));
}

TEST(Channel, SendsFromManyThreadsTakeEachIndexOnce) {
  ChannelDataStore store;
  Recorder recorder;
  constexpr int threads = 4, per_thread = 250;
  {
    // The channel lives in an inner block so that its last reference is gone before the checks.
    // Held any longer, the end marker would be missing and the count would be 1000, not 1001.
    auto channel = std::make_shared<Channel>(1, store, DocumentRef{1, 1}, recorder.delivery());
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
      senders.emplace_back([channel] {
        for (int i = 0; i < per_thread; ++i) channel->send(i);
      });
    for (auto& s : senders) s.join();
  }
  ASSERT_EQ(recorder.scripts.size(), threads * per_thread + 1u);
  EXPECT_EQ(recorder.scripts.back(), channel_end_script(0, 1, threads * per_thread));
  std::vector<int> indexes;
  // Writing i + 1 < size() leaves out the end marker and does not underflow on an empty list.
  for (std::size_t i = 0; i + 1 < recorder.scripts.size(); ++i) {
    const std::string& s = recorder.scripts[i];
    // "...deliver(\"<token>\", 1, 0, <value>, <index>)": the index is the last argument.
    const auto at = s.rfind(", ") + 2;
    indexes.push_back(std::stoi(s.substr(at)));
  }
  // Scripts may be recorded out of index order, so the indexes are sorted first; a repeated or
  // skipped one then shows as a mismatch with its position.
  std::sort(indexes.begin(), indexes.end());
  for (int i = 0; i < threads * per_thread; ++i) ASSERT_EQ(indexes[i], i);
}

TEST(ChannelTable, OneHostEndPerHeldChannelOfADocument) {
  ChannelDataStore store;
  Recorder recorder;
  std::vector<DocumentRef> asked;
  ChannelTable table(store, [&](DocumentRef document) {
    asked.push_back(document);
    return recorder.delivery();
  });
  auto first = table.open({1, 1}, 4);
  auto again = table.open({1, 1}, 4);
  EXPECT_EQ(first, again);  // one stream: the two holders number their messages together
  EXPECT_NE(table.open({1, 2}, 4), first);  // another document of the same web view
  EXPECT_NE(table.open({2, 1}, 4), first);  // another web view
  EXPECT_NE(table.open({1, 1}, 5), first);  // another channel
  first->send(1);
  again->send(2);
  first.reset();
  again.reset();  // the last holder: the end marker, once
  auto fresh = table.open({1, 1}, 4);  // passed again after its end: a new stream
  fresh->send(3);
  // The three channels opened only for comparison ended at once and left their own end markers, so
  // seven scripts are recorded and the last four belong to channel 4.
  EXPECT_EQ(std::vector<std::string>(recorder.scripts.end() - 4, recorder.scripts.end()),
            (std::vector<std::string>{
                "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000000\", 4, 0, 1, 0)",
                "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000000\", 4, 0, 2, 1)",
                "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000000\", 4, 5, null, 2)",
                "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000000\", 4, 0, 3, 0)",
            }));
  EXPECT_EQ(asked.front(), (DocumentRef{1, 1}));
}

TEST(ChannelTable, EndedChannelsDoNotPileUpAndHeldOnesStay) {
  ChannelDataStore store;
  Recorder recorder;
  ChannelTable table(store, [&](DocumentRef) { return recorder.delivery(); });
  std::vector<std::shared_ptr<Channel>> held;
  for (CallbackId id = 0; id < 1000; ++id) held.push_back(table.open({1, 1}, id));
  for (CallbackId id = 1000; id < 20000; ++id) (void)table.open({1, 1}, id);  // each ends at once
  // With 1000 channels held the bound is 2064 entries, although 20000 were opened. Some ended
  // entries may linger, but their number stays tied to the held ones.
  EXPECT_LE(table.size(), 2 * held.size() + 64);
  for (CallbackId id = 0; id < 1000; ++id) EXPECT_EQ(table.open({1, 1}, id), held[id]) << id;
  held.clear();  // all ended: the table shrinks back to a few entries
  for (CallbackId id = 0; id < 5000; ++id) (void)table.open({2, 1}, id);
  EXPECT_LE(table.size(), 64u);
}

}  // namespace
}  // namespace talvero::bridge
