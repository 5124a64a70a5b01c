/*
 * Checks how a handler text becomes an invoke message or an error text. The parsing tests start
 * from one complete message, serialise it whole or with keys changed, and pass it to the parser
 * along with the page's URL. A result holds either a message or an error, so the tests look at
 * ok() before they read one side. A last test covers the script that writes an error to the page's
 * console.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/message_handler.hpp"

namespace talvero::bridge {
namespace {

using nlohmann::json;

constexpr std::string_view page_url = "https://app.talvero.be/invoices";

// nlohmann turns a braced list into an object when every element is a pair that starts with a
// string, so the nested payload and headers come out as objects too.
json valid_message() {
  return {{"cmd", "plugin:app|name"},
          {"callback", 1},
          {"error", 4294967295u},
          {"payload", {{"x", 1}}},
          {"options", {{"headers", {{"Bridge-Channel-Id", "7"}}}, {"customProtocolIpcBlocked", true}}},
          {"__BRIDGE_INVOKE_KEY__", "k"}};
}

TEST(MessageHandler, ParsesAMessage) {
  const auto parsed = parse_handler_message(valid_message().dump(), page_url);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const InvokeMessage& m = parsed.value().message;
  EXPECT_EQ(m.command, "plugin:app|name");
  EXPECT_EQ(m.callback, 1u);
  EXPECT_EQ(m.error, 4294967295u);
  EXPECT_EQ(std::get<json>(m.body), json({{"x", 1}}));
  EXPECT_EQ(m.headers, (Headers{{"Bridge-Channel-Id", "7"}}));
  EXPECT_EQ(m.invoke_key, "k");
  // The origin is the URL passed beside the text; the message has no field for it.
  EXPECT_EQ(m.origin, page_url);
  EXPECT_TRUE(parsed.value().customProtocolIpcBlocked);
}

TEST(MessageHandler, OptionsDefaultAndBadHeaderEntriesAreDropped) {
  json message = valid_message();
  message.erase("options");
  message.erase("payload");
  auto parsed = parse_handler_message(message.dump(), page_url);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_FALSE(parsed.value().customProtocolIpcBlocked);
  EXPECT_TRUE(parsed.value().message.headers.empty());
  EXPECT_TRUE(std::get<json>(parsed.value().message.body).is_null());

  // A space in a name or a line break in a value drops just that entry. A value that is no string,
  // such as the number 1, refuses the whole message instead, as the malformed cases show.
  message["options"] = {{"headers", {{"Ok", "1"}, {"Bad Name", "2"}, {"Bad-Value", "a\nb"}}}};
  parsed = parse_handler_message(message.dump(), page_url);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed.value().message.headers, (Headers{{"Ok", "1"}}));
}

TEST(MessageHandler, RejectsMalformedMessages) {
  const auto with = [](const char* key, json value) {
    json m = valid_message();
    m[key] = std::move(value);
    return m.dump();
  };
  const auto without = [](const char* key) {
    json m = valid_message();
    m.erase(key);
    return m.dump();
  };
  struct Case {
    std::string text;
    std::string error_start;
  };
  // 4294967296 is one more than 32 unsigned bits hold, while 4294967295 passes in ParsesAMessage.
  const Case cases[] = {
      {"{not json", "[json.exception.parse_error"},
      {"[1]", "invalid type"},
      {without("cmd"), "missing field `cmd`"},
      {with("cmd", 5), "invalid type for field `cmd`"},
      {without("callback"), "missing field `callback`"},
      {with("callback", -1), "invalid type for field `callback`"},
      {with("callback", 4294967296u), "invalid type for field `callback`"},
      {with("error", 1.5), "invalid type for field `error`"},
      {with("options", "x"), "invalid type for field `options`"},
      {with("options", {{"headers", {{"a", 1}}}}), "invalid type for field `options.headers`"},
      {with("options", {{"customProtocolIpcBlocked", "yes"}}),
       "invalid type for field `options.customProtocolIpcBlocked`"},
      {without("__BRIDGE_INVOKE_KEY__"), "missing field `__BRIDGE_INVOKE_KEY__`"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_handler_message(c.text, page_url);
    ASSERT_FALSE(parsed.ok()) << c.text;
    // Only the start is compared, because the JSON library's own parse error goes on with details
    // of the place.
    EXPECT_TRUE(parsed.error().starts_with(c.error_start)) << parsed.error();
  }
}

TEST(MessageHandler, ErrorScriptQuotesTheText) {
  // The text becomes a quoted string literal: a raw quote or line break in it would end the
  // literal early and break the script.
  EXPECT_EQ(handler_error_script("bad \"cmd\"\n"), R"(console.error("bad \"cmd\"\n"))");
}

}  // namespace
}  // namespace talvero::bridge
