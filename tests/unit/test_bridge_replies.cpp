/*
 * Checks the way of a command's reply back to the page. render_reply_script turns a reply and its
 * route into script text: small values stand in the script, large ones may go into a
 * ChannelDataStore, and the script then carries an id that fetch_channel_data redeems once for the
 * same document. The number after the callback id tells the page the value's form: 0 literal, 1
 * JSON text to parse, 2 byte array for a one-off channel, 3 base64, 4 id to fetch, 5 end. Several
 * tests rely on ids that count up from 0 in a fresh store.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "families/channel/channel.hpp"
#include "bridge/reply_script.hpp"
#include "util/text.hpp"
#include "reply_decode.hpp"
#include "reply_values.hpp"

namespace talvero::bridge {
namespace {

constexpr CallbackId ok_id = 11;
constexpr CallbackId error_id = 12;
// The token 0xabc appears in scripts as 16 hex digits, padded with zeros on the left. The two
// documents below only serve as wrong or foreign owners of stored bodies, so they name no token.
constexpr DocumentRef view{1, 3, 0xabc};
constexpr DocumentRef other_view{2, 3};
constexpr DocumentRef earlier_document{1, 2};  // the same web view before its last commit

// Every script names the token of the document it is for, and its value's form.
const std::string callback_head = "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000abc\", 11, ";
// This must stay below callback_head: objects at namespace scope in one file are initialised in
// the order of their definitions, and this one copies the other's text.
const std::string callback_prefix = callback_head + "0, ";

// A JSON object of exactly `size` bytes: {"a":"xxx..."}.
std::string json_object_of_size(std::size_t size) {
  // The fixed text takes 8 bytes, 6 before the filler and 2 after it, so size 8191 gets 8183 times
  // x. A size below 8 would wrap around in the unsigned subtraction.
  return R"({"a":")" + std::string(size - 8, 'x') + R"("})";
}

// With blocked set no channel is used, so even a large value has to travel in the script itself.
ReplyRoute route(bool blocked = false, std::string command = "plugin:app|name") {
  return ReplyRoute{ok_id, error_id, std::move(command), blocked};
}

std::string fetch_script_for(std::uint32_t id, CallbackId callback) {
  return "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000abc\", " + std::to_string(callback) + ", 4, " +
         std::to_string(id) + ")";
}

TEST(ReplyScript, CallbackAndFetchScriptTexts) {
  EXPECT_EQ(callback_script(0xfedcba9876543210u, 4294967295u, {ValueForm::literal, "null"}),
            "window.__BRIDGE_INTERNALS__.deliver(\"fedcba9876543210\", 4294967295, 0, null)");
  // The optional last argument is written after the value, here 3 after the null of an end form.
  EXPECT_EQ(callback_script(1, 5, {ValueForm::end, "null"}, 3),
            "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000001\", 5, 5, null, 3)");
  EXPECT_EQ(channel_fetch_script(0xabc, 3, 11), fetch_script_for(3, 11));
  EXPECT_EQ(document_token_literal(0), "\"0000000000000000\"");
  EXPECT_EQ(parse_document_token("fedcba9876543210"), 0xfedcba9876543210u);
  // Malformed text gives 0, whether it is too short, in upper case, holds a letter outside hex or
  // has 17 digits instead of 16.
  for (const char* malformed : {"", "abc", "FEDCBA9876543210", "fedcba987654321g", "fedcba98765432100"}) {
    EXPECT_EQ(parse_document_token(malformed), 0u) << malformed;
  }
  // The values lie on both sides of each change in digit count, 9 to 10 and 99 to 100.
  EXPECT_EQ(bytes_json_array(std::vector<std::uint8_t>{0, 9, 10, 99, 100, 255}), "[0,9,10,99,100,255]");
  EXPECT_EQ(bytes_json_array({}), "[]");
}

TEST(ReplyScript, JsonRepliesAtTheThresholds) {
  ChannelDataStore store;
  struct Case {
    std::size_t size;
    bool blocked;
    bool fetched;
    bool json_parse;
  };
  // Unblocked objects go through the store from 8192 bytes on. Blocked ones stay in the script,
  // plain up to 10240 bytes and as quoted JSON text from 10241.
  const Case cases[] = {
      {8191, false, false, false},                              // one-off channel, inside the script
      {8192, false, true, false},                               // one-off channel, through the store
      {8192, true, false, false},                               // no channel: plain callback
      {10240, true, false, false}, {10241, true, false, true},  // long object: JSON.parse form
      {20000, false, true, false},
  };
  for (const Case& c : cases) {
    const std::string json = json_object_of_size(c.size);
    ASSERT_EQ(json.size(), c.size);
    // The cases share one store and nothing is fetched from it, so bodies of earlier cases are
    // still there and only the growth can be checked.
    const std::size_t stored_before = store.size();
    const std::string script =
        render_reply_script(test_support::ok_json_text(json), route(c.blocked), store, view);
    if (c.fetched) {
      EXPECT_EQ(store.size(), stored_before + 1) << c.size;
      // The id depends on how many bodies came before, so the comparison stops after the form
      // number.
      EXPECT_TRUE(script.starts_with(callback_head + "4, ")) << c.size;
    } else if (c.json_parse) {
      EXPECT_EQ(script, callback_head + "1, '" + json + "')");
    } else {
      EXPECT_EQ(store.size(), stored_before) << c.size;
      EXPECT_EQ(script, callback_prefix + json + ")") << c.size;
    }
  }
}

TEST(ReplyScript, OnlyObjectsAndArraysUseTheChannelOrJsonParse) {
  ChannelDataStore store;
  const std::string long_string = "\"" + std::string(20000, 'x') + "\"";
  // With its quotes the string has 20002 bytes, above both the 8192 and the 10240 limit, so it is
  // the kind of value and not its size that keeps it a literal.
  EXPECT_EQ(render_reply_script(test_support::ok_json_text(long_string), route(), store, view),
            callback_prefix + long_string + ")");
  const std::string long_array = "[" + std::string(20000, '1') + "]";
  EXPECT_EQ(render_reply_script(test_support::ok_json_text(long_array), route(true), store, view),
            callback_head + "1, '" + long_array + "')");
  // The fetch command's own reply never goes through another channel.
  const std::string big = json_object_of_size(9000);
  // For another command 9000 bytes would be stored. Here that would answer a fetch with the
  // request to fetch again.
  EXPECT_EQ(render_reply_script(test_support::ok_json_text(big),
                                route(false, "plugin:__BRIDGE_CHANNEL__|fetch"), store, view),
            callback_prefix + big + ")");
  EXPECT_EQ(store.size(), 0u);
}

TEST(ReplyScript, JsonParseFormEscapesBackslashAndQuote) {
  // The plain text has 10272 bytes and so passes the 10240 limit. The apostrophe and each of the
  // four backslashes gain a backslash, and two outer quotes are added, which makes a literal of
  // 10279 bytes.
  const std::string json = R"({"a":"it's \"q\" \\ end","b":")" + std::string(10240, 'x') + R"("})";
  const std::string expected =
      R"('{"a":"it\'s \\"q\\" \\\\ end","b":")" + std::string(10240, 'x') + R"("}')";
  EXPECT_EQ(callback_argument(json).form, ValueForm::json_text);
  EXPECT_EQ(callback_argument(json).literal, expected);
  // A form that would reach the length limit falls back to the plain text.
  EXPECT_EQ(callback_argument(json, expected.size()).form, ValueForm::literal);
  // The limit itself is excluded: 10279 turns the 10279-byte literal away, and 10280 lets it
  // through.
  EXPECT_EQ(callback_argument(json, expected.size()).literal, json);
  EXPECT_EQ(callback_argument(json, expected.size() + 1).literal, expected);
}

TEST(ReplyScript, ByteReplies) {
  ChannelDataStore store;
  const Bytes small(1023, 7);
  std::string script = render_reply_script(InvokeReply::ok_bytes(small), route(), store, view);
  EXPECT_EQ(script, callback_head + "2, " + bytes_json_array(small) + ")");

  script = render_reply_script(InvokeReply::ok_bytes(Bytes(1024, 7)), route(), store, view);
  // 1024 bytes is the first size that goes through the store, and the first id of a new store is
  // 0.
  EXPECT_EQ(script, fetch_script_for(0, ok_id));
  EXPECT_EQ(store.size(), 1u);

  // Without a channel: the array of the byte values, as a literal up to 1023 bytes and
  // as base64 that the page decodes above (the same value, a third of the text).
  EXPECT_EQ(render_reply_script(InvokeReply::ok_bytes({1, 2}), route(true), store, view),
            callback_prefix + "[1,2])");
  EXPECT_EQ(render_reply_script(InvokeReply::ok_bytes(small), route(true), store, view),
            callback_prefix + bytes_json_array(small) + ")");
  Bytes large(1024);
  // The cast keeps the low 8 bits, so i = 37 gives 259 - 256 = 3. As 7 is odd, the pattern runs
  // through all 256 byte values before it repeats.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  script = render_reply_script(InvokeReply::ok_bytes(large), route(true), store, view);
  EXPECT_EQ(script, callback_head + "3, '" + util::base64_encode(large) + "')");
  // Reading the script back ties the base64 text to the value it stands for, an array of 1024
  // numbers.
  const auto decoded = test_support::decode_callback_script(script);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->value, nlohmann::json(large));
  EXPECT_EQ(store.size(), 1u);  // nothing more stored
}

TEST(Base64, Rfc4648Vectors) {
  // The lengths cover each padding: three bytes need none, two leave one sign and one leaves two.
  // The bytes ff fe split into the six-bit groups 63, 63 and 56, which the standard alphabet
  // writes as two slashes and a 4.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
  };
  for (const auto& [plain, encoded] : cases) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(plain.data());
    EXPECT_EQ(util::base64_encode({data, plain.size()}), encoded) << plain;
  }
}

TEST(ReplyScript, ErrorsGoToTheErrorCallback) {
  ChannelDataStore store;
  EXPECT_EQ(render_reply_script(InvokeReply::error_text("Command x not found"), route(), store, view),
            "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000abc\", 12, 0, \"Command x not found\")");
  const std::string big = json_object_of_size(9000);
  // As an ok reply this 9000-byte object would go through the store; as an error it stays in the
  // script.
  EXPECT_EQ(render_reply_script(test_support::error_json(nlohmann::json::parse(big)), route(), store, view),
            "window.__BRIDGE_INTERNALS__.deliver(\"0000000000000abc\", 12, 0, " + big + ")");
  EXPECT_EQ(store.size(), 0u);
}

TEST(ChannelStore, FetchOnceAndOnlyByTheOwner) {
  ChannelDataStore store;
  EXPECT_EQ(store.store(view, JsonText{"[1]"}), 0u);
  EXPECT_EQ(store.store(view, Bytes{1, 2}), 1u);
  // One counter serves all documents, so the other view's first body gets id 2 and not 0.
  EXPECT_EQ(store.store(other_view, JsonText{"{}"}), 2u);

  // A refused take must leave the body in place, or the owner's take that follows would find
  // nothing.
  EXPECT_FALSE(store.take(other_view, 0).has_value());  // someone else's body
  const auto first = store.take(view, 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<JsonText>(*first).text, "[1]");
  EXPECT_FALSE(store.take(view, 0).has_value());  // fetched already

  // This drops the bodies of that web view's earlier documents. Id 1 belongs to generation 3 and
  // goes when generation 4 arrives, while id 2 of the other web view stays.
  store.document_gone({view.webview, view.generation + 1});  // the view committed a new document
  EXPECT_FALSE(store.take(view, 1).has_value());
  EXPECT_TRUE(store.take(other_view, 2).has_value());
  EXPECT_EQ(store.size(), 0u);
}

TEST(ChannelStore, IdsStayUniqueAcrossThreads) {
  ChannelDataStore store;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 250; ++i) (void)store.store(DocumentRef{static_cast<OwnerId>(t), 0}, Bytes{});
    });
  }
  // The threads must end before the size is read. An id given out twice, with one body replacing
  // another, would leave fewer than 4 x 250 = 1000 entries.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store.size(), 1000u);
}

TEST(ChannelFetch, AnswersTheStoredBodyOnce) {
  ChannelDataStore store;
  const std::string big = json_object_of_size(9000);
  const std::string script = render_reply_script(test_support::ok_json_text(big), route(), store, view);
  ASSERT_EQ(script, fetch_script_for(0, ok_id));
  const std::uint32_t bytes_id = store.store(view, Bytes{1, 2, 3});

  struct Case {
    Headers headers;
    DocumentRef document;
    InvokeReply expected;
  };
  // The order matters. The two wrong documents come first and must not use up id 0; then +0
  // fetches it, and the same id finds nothing afterwards. 4294967296 does not fit into 32 bits and
  // gets the same answer as a header that is absent. The lower-case header name shows that names
  // match whatever their case.
  const std::vector<Case> cases = {
      {{}, view, InvokeReply::error_text("missing channel id header")},
      {{{"Bridge-Channel-Id", "abc"}}, view, InvokeReply::error_text("missing channel id header")},
      {{{"Bridge-Channel-Id", "4294967296"}}, view, InvokeReply::error_text("missing channel id header")},
      {{{"Bridge-Channel-Id", "0"}}, other_view, InvokeReply::error_text("data not found")},
      {{{"Bridge-Channel-Id", "0"}}, earlier_document, InvokeReply::error_text("data not found")},
      {{{"Bridge-Channel-Id", "+0"}}, view, test_support::ok_json_text(big)},
      {{{"Bridge-Channel-Id", "0"}}, view, InvokeReply::error_text("data not found")},
      {{{"bridge-channel-id", std::to_string(bytes_id)}}, view, InvokeReply::ok_bytes({1, 2, 3})},
      {{{"Bridge-Channel-Id", "99"}}, view, InvokeReply::error_text("data not found")},
  };
  for (const Case& c : cases) {
    const InvokeReply reply = families::fetch_channel_data(store, c.document, c.headers);
    EXPECT_EQ(reply.outcome, c.expected.outcome);
    EXPECT_EQ(reply.body, c.expected.body);
  }
}

}  // namespace
}  // namespace talvero::bridge
