// Faults found by fuzzing and review of the bridge's parsers and replies: each test
// here failed before its fix.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bridge/call_registry.hpp"
#include "bridge/channel.hpp"
#include "families/channel/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/message_handler.hpp"
#include "bridge/reply_script.hpp"
#include "bridge/scheme_request.hpp"
#include "families/event/event.hpp"
#include "families/menu/menu.hpp"
#include "reply_decode.hpp"
#include "reply_values.hpp"
#include "util/url_pattern.hpp"
#include "stand_in_hosts.hpp"

namespace talvero::bridge {
namespace {

using nlohmann::json;
using test_support::decode_callback_script;

constexpr DocumentRef page{1, 1};
const std::string line_separator = "\xE2\x80\xA8";
const std::string paragraph_separator = "\xE2\x80\xA9";

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// ---- Replies become script that gives back exactly the value --------------------------

TEST(ScriptSafeReplies, LineTerminatorsAndScriptEndsAreEscaped) {
  ChannelDataStore store;
  const std::string hostile = "a" + line_separator + "b" + paragraph_separator + "</script><script>x()";
  const std::string long_hostile = hostile + std::string(11000, 'y');  // JSON.parse form
  const std::vector<InvokeReply> replies = {
      InvokeReply::error_text(hostile),                                   // an error text
      InvokeReply::error_text("Command " + hostile + " not found"),       // a command name
      InvokeReply::ok_json(hostile),                                      // a string result
      InvokeReply::ok_json(json{{"k" + hostile, hostile}}),               // object, inline
      InvokeReply::ok_json(json::array({long_hostile, "it's \\ \"q\""})),  // long array
  };
  for (const bool blocked : {false, true}) {
    for (const InvokeReply& reply : replies) {
      const std::string script =
          render_reply_script(reply, ReplyRoute{11, 12, "plugin:app|name", blocked}, store, page);
      if (script == channel_fetch_script(page.token, 0, 11)) {  // the long array, fetched: not script
        EXPECT_EQ(std::get<JsonText>(*store.take(page, 0)).text, *reply.json_text());
        continue;
      }
      const auto decoded = decode_callback_script(script);
      ASSERT_TRUE(decoded.has_value()) << script.substr(0, 200);
      EXPECT_EQ(decoded->id, reply.is_ok() ? 11u : 12u);
      EXPECT_EQ(decoded->value, json::parse(*reply.json_text()));
    }
  }
  const std::string console = handler_error_script(hostile);
  EXPECT_EQ(console.find(line_separator), std::string::npos);
  EXPECT_EQ(console.find("</script"), std::string::npos);
  EXPECT_EQ(console, R"js(console.error("a\u2028b\u2029\u003c/script>\u003cscript>x()"))js");
}

// The other scripts the host builds from page text hold to the same escaping: a channel
// message (a menu item's id when it is activated), a listener record (its target's
// label) and an emitted event (its payload, and the name, should one ever break the
// rule). Each script carries the text escaped and gives it back unchanged.
TEST(ScriptSafeReplies, EveryScriptBuilderEscapesPageText) {
  const std::string hostile = "a" + line_separator + "b" + paragraph_separator + "</script><script>x()";
  auto safe = [](const std::string& script) {
    return script.find(line_separator) == std::string::npos && script.find(paragraph_separator) == std::string::npos &&
           script.find("</") == std::string::npos;
  };
  // The text between `before` and the last `after`, read as JSON.
  auto embedded = [](const std::string& script, std::string_view before, std::string_view after) {
    const auto start = script.find(before);
    if (start == std::string::npos) return json();
    const auto from = start + before.size();
    return json::parse(script.substr(from, script.rfind(after) - from), nullptr, false);
  };

  ChannelDataStore store;
  std::vector<std::string> scripts;
  ChannelTable channels(store, [&](DocumentRef) { return [&](std::string script) { scripts.push_back(std::move(script)); }; });

  // A menu item whose id is page text, activated the way the runtime does it.
  {
    test_support::InertMenus menus;
    families::ResourceTable table;
    const families::Family menu = families::make_menu_family(
        table, menus, [&](DocumentRef document, CallbackId id) { return channels.open(document, id); });
    CommandCall call;
    call.command = "new";
    call.body = json{{"kind", "MenuItem"}, {"options", {{"id", hostile}}}, {"handler", "__CHANNEL__:5"}};
    call.context.owner = 1;
    json made;
    ReplySink sink([&](InvokeReply r) { made = json::parse(*r.json_text()); });
    menu.record().handle(std::move(call), sink);
    auto item = table.get<families::MenuNode>(1, made["rid"].get<families::ResourceId>()).value();
    item->channel->send(item->id);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_TRUE(safe(scripts[0])) << scripts[0];
    EXPECT_EQ(embedded(scripts[0], ", 5, 0, ", ", 0)"), hostile);
  }

  // A listener whose target's label is page text, and an event whose payload is.
  families::EventHub hub([&](DocumentRef, std::string script) { scripts.push_back(std::move(script)); });
  const families::Family events = families::make_event_family(
      hub, {.evaluate_in_caller = [&](const CallContext&, std::string script) {
              scripts.push_back(std::move(script));
              return true;
            },
            .after_unlisten = {}});
  auto call_event = [&](std::string command, json body) {
    CommandCall call;
    call.command = std::move(command);
    call.body = std::move(body);
    call.context.webview_label = "main";
    call.context.owner = 1;
    bool ok = false;
    ReplySink sink([&](InvokeReply r) { ok = r.is_ok(); });
    events.record().handle(std::move(call), sink);
    return ok;
  };
  scripts.clear();
  ASSERT_TRUE(call_event("listen", {{"event", "e"}, {"target", {{"kind", "AnyLabel"}, {"label", hostile}}}, {"handler", 1u}}));
  ASSERT_TRUE(call_event("emit", {{"event", "e"}, {"payload", {{"text", hostile}}}}));
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_TRUE(safe(scripts[0])) << scripts[0];
  EXPECT_EQ(embedded(scripts[0], "'e', 0, ", ", 1)"), (json{{"kind", "AnyLabel"}, {"label", hostile}}));
  EXPECT_TRUE(safe(scripts[1])) << scripts[1];
  EXPECT_EQ(embedded(scripts[1], "'e', ", ", [0])"), (json{{"text", hostile}}));

  // The builders themselves, with a name that no page could give: the quoted name reads
  // back as the same text (its escapes are those of JSON).
  const std::pair<std::string, std::string> quoted_names[] = {
      {families::listen_script(1, hostile, 1, {}, 2), "\", '"},
      {families::emit_script(1, hostile, to_json_text(hostile), {1}), "\", '"},
  };
  for (const auto& [script, before] : quoted_names) {
    EXPECT_TRUE(safe(script)) << script;
    const auto from = script.find(before) + before.size();
    EXPECT_EQ(json::parse("\"" + script.substr(from, script.find('\'', from) - from) + "\""), hostile);
  }
}

TEST(ScriptSafeReplies, RawLineBreaksInTrustedJsonKeepTheParseFormWhole) {
  // Whitespace between tokens of trusted JSON text may be a raw line break.
  const std::string json_text = "[\n\"" + std::string(11000, 'z') + "\"\r\n]";
  ChannelDataStore store;
  const std::string script =
      render_reply_script(test_support::ok_json_text(json_text), ReplyRoute{1, 2, "x", true}, store, page);
  ASSERT_TRUE(script.find(", 1, '[") != std::string::npos);
  const auto decoded = decode_callback_script(script);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->value, json::parse(json_text));
}

// ---- Authorities that a browser reads differently are refused ---------------------------

TEST(UrlAuthority, BackslashAndSeveralAtSignsAreRefused) {
  for (const char* url : {"https://evil.example\\@app.talvero.be/", "https://a@b@c.talvero.be/",
                          "https://app.talvero.be\\.evil.example/", "https://evil.example\\app.talvero.be"}) {
    EXPECT_FALSE(util::parse_url(url).has_value()) << url;
    EXPECT_FALSE(util::same_origin(url, "https://app.talvero.be")) << url;
  }
  // One '@' (user info) and backslashes after the authority stay as they were.
  EXPECT_EQ(util::parse_url("https://user@app.talvero.be/a\\b")->host, "app.talvero.be");
  EXPECT_FALSE(util::UrlPattern::parse("https://user@*.example.com/*").has_value());
}

TEST(UrlPattern, ManyWildcardsOnALongAddressStayLinear) {
  // Quadratic matching took hours here; linear takes milliseconds.
  std::string pattern = "https://example.com/";
  for (int i = 0; i < 64; ++i) pattern += "*a";
  pattern += "*:name";
  const auto compiled = util::UrlPattern::parse(pattern);
  ASSERT_TRUE(compiled.has_value());
  std::string path(200000, 'a');
  EXPECT_TRUE(compiled->matches("https://example.com/" + path + "/b"));
  path[199990] = '/';  // ":name" may not cross a '/'; the 64 a's still fit before it
  EXPECT_TRUE(compiled->matches("https://example.com/" + path));
  EXPECT_FALSE(compiled->matches("https://example.com/" + std::string(63, 'a') + "/b"));
}

// ---- Input is bounded in size and nesting -----------------------------------------------

SchemeRequest scheme_request(Bytes body, std::string content_type = "application/json") {
  return SchemeRequest{"POST",
                       "/test_reply",
                       {{"Content-Type", std::move(content_type)},
                        {"Bridge-Invoke-Key", "k"},
                        {"Origin", "https://app.talvero.be"},
                        {"Bridge-Callback", "1"},
                        {"Bridge-Error", "2"}},
                       std::move(body)};
}

std::string scheme_refusal(SchemeRequest request) {
  auto outcome = build_invoke_from_scheme(std::move(request), true);
  const auto* response = std::get_if<SchemeResponse>(&outcome);
  if (!response) return "<accepted>";
  EXPECT_EQ(response->status, 500);
  return {response->body.begin(), response->body.end()};
}

TEST(BoundedInput, SchemeBodies) {
  const std::string deep = nested_arrays(200000);
  EXPECT_EQ(scheme_refusal(scheme_request(Bytes(deep.begin(), deep.end()))),
            "JSON nesting exceeds the limit of 128 levels");
  const std::string at_limit = nested_arrays(max_json_depth);
  EXPECT_EQ(scheme_refusal(scheme_request(Bytes(at_limit.begin(), at_limit.end()))), "<accepted>");
  // Brackets inside strings do not count.
  const std::string quoted = "[\"" + std::string(1000, '[') + "\\\"[\"]";
  EXPECT_EQ(scheme_refusal(scheme_request(Bytes(quoted.begin(), quoted.end()))), "<accepted>");

  SchemeRequest stopped = scheme_request({}, "application/octet-stream");
  stopped.body_too_large = true;  // the glue stopped reading
  EXPECT_EQ(scheme_refusal(std::move(stopped)), "request body exceeds the limit of 4194304 bytes");
  EXPECT_EQ(scheme_refusal(scheme_request(Bytes(max_request_bytes + 1, '1'))),
            "request body exceeds the limit of 4194304 bytes");
  EXPECT_EQ(scheme_refusal(scheme_request(Bytes(max_request_bytes, 0), "application/octet-stream")),
            "<accepted>");
}

TEST(BoundedInput, MessageTextsKeepTheirEnvelopeAndCarryTheRefusal) {
  struct Case {
    std::string payload;
    const char* refusal;  // null: parsed normally
  };
  const std::vector<Case> cases = {
      {"\"" + std::string(max_request_bytes, 'x') + "\"", "message exceeds the limit of 4194304 bytes"},
      {nested_arrays(200000), "JSON nesting exceeds the limit of 128 levels"},
      {"{\"a\":" + nested_arrays(126) + "}", nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = R"({"cmd":"test_reply","callback":5,"payload":)" + c.payload +
                              R"(,"error":6,"options":{"customProtocolIpcBlocked":true,"headers":{"a":"b"}},)"
                              R"("__BRIDGE_INVOKE_KEY__":"k"})";
    const auto parsed = parse_handler_message(text, "https://app.talvero.be");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const InvokeMessage& m = parsed.value().message;
    EXPECT_EQ(m.command, "test_reply");
    EXPECT_EQ(m.callback, 5u);
    EXPECT_EQ(m.error, 6u);
    EXPECT_EQ(m.invoke_key, "k");
    EXPECT_TRUE(parsed.value().customProtocolIpcBlocked);
    if (c.refusal) {
      EXPECT_EQ(m.refusal, c.refusal);
    } else {
      EXPECT_FALSE(m.refusal.has_value());
    }
  }
  // A text that is not even a message envelope stays a parse error (console, no reply).
  EXPECT_FALSE(parse_handler_message("[" + nested_arrays(200000) + "]", "https://app.talvero.be").ok());
  EXPECT_FALSE(parse_handler_message(nested_arrays(200000) + "x", "https://app.talvero.be").ok());
}

TEST(BoundedInput, TheDispatcherAnswersTheRefusalOnlyWithTheRightKey) {
  const settings::AccessGrant grant = settings::build_access_grant();
  std::array<std::uint8_t, 16> bytes{};
  const InvokeKey key = InvokeKey::from_bytes(bytes);
  Dispatcher dispatcher(grant, key, "https://app.talvero.be");
  bool handled = false;
  dispatcher.set_command_handler([&](CommandCall&, ReplySink&) { return handled = true; });
  for (const bool right_key : {true, false}) {
    InvokeMessage m;
    m.command = "test_reply";
    m.origin = "https://app.talvero.be";
    m.invoke_key = right_key ? std::string(key.text_for_transport_script()) : "wrong";
    m.refusal = json_too_deep_text();
    std::vector<InvokeReply> replies;
    ::testing::internal::CaptureStderr();
    const auto key_match = dispatcher.match_key(m.invoke_key);
    dispatcher.dispatch_invoke(std::move(m), key_match, {}, ReplySink([&](InvokeReply r) { replies.push_back(r); }));
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_EQ(replies.size(), right_key ? 1u : 0u);
    if (right_key) {
      EXPECT_EQ(*replies[0].json_text(), json(json_too_deep_text()).dump());
    }
  }
  EXPECT_FALSE(handled);
}

// ---- Every call settles ------------------------------------------------------------------

TEST(ReplySinkSettles, ADroppedSinkRejectsOnce) {
  std::vector<InvokeReply> replies;
  auto deliver = [&](InvokeReply r) { replies.push_back(std::move(r)); };
  { ReplySink dropped(deliver); }
  {
    ReplySink answered(deliver);
    answered.resolve(1);
  }
  {
    ReplySink replaced(deliver);
    replaced = ReplySink(deliver);  // the first call is settled as it is let go
    ReplySink discarded(deliver);
    discarded.discard();  // dropped on purpose: nothing
  }
  ASSERT_EQ(replies.size(), 4u);
  const std::string dropped = json(std::string(dropped_reply_text)).dump();
  EXPECT_EQ(*replies[0].json_text(), dropped);
  EXPECT_FALSE(replies[0].is_ok());
  EXPECT_TRUE(replies[1].is_ok());
  EXPECT_EQ(*replies[2].json_text(), dropped);  // the replaced call
  EXPECT_EQ(*replies[3].json_text(), dropped);  // the replacing call, let go at scope end
}

TEST(ReplySinkSettles, AHandlerThatKeepsNoSinkSettlesTheCall) {
  const settings::AccessGrant grant = settings::build_access_grant();
  const InvokeKey key = InvokeKey::from_bytes(std::array<std::uint8_t, 16>{});
  Dispatcher dispatcher(grant, key, "https://app.talvero.be");
  dispatcher.set_command_handler([](CommandCall&, ReplySink&) { return true; });  // forgets to answer
  InvokeMessage m;
  m.command = "open_downloads_folder";
  m.invoke_key = std::string(key.text_for_transport_script());
  std::vector<InvokeReply> replies;
  const auto key_match = dispatcher.match_key(m.invoke_key);
  dispatcher.dispatch_invoke(std::move(m), key_match, {}, ReplySink([&](InvokeReply r) { replies.push_back(r); }));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(*replies[0].json_text(), json(std::string(dropped_reply_text)).dump());
}

// ---- Channel data ------------------------------------------------------------------------

TEST(ChannelStoreIds, AWrappedCounterSkipsPendingBodies) {
  ChannelDataStore store;
  EXPECT_EQ(store.store(page, JsonText{"\"first\""}), 0u);
  EXPECT_EQ(store.store(page, JsonText{"\"second\""}), 1u);
  store.set_next_id(0xFFFFFFFFu);
  EXPECT_EQ(store.store(page, JsonText{"\"last\""}), 0xFFFFFFFFu);
  EXPECT_EQ(store.store(page, JsonText{"\"wrapped\""}), 2u);  // 0 and 1 are still pending
  EXPECT_EQ(std::get<JsonText>(*store.take(page, 0)).text, "\"first\"");
  EXPECT_EQ(std::get<JsonText>(*store.take(page, 1)).text, "\"second\"");
  EXPECT_EQ(std::get<JsonText>(*store.take(page, 2)).text, "\"wrapped\"");
}


// ---- A call is judged by the frame that made it --------------------------------------

TEST(TrustBoundary, TheRemoteKeyAndOtherFramesAreJudgedAsRemote) {
  const settings::AccessGrant grant = settings::build_access_grant();
  const InvokeKey key = InvokeKey::from_bytes(std::array<std::uint8_t, 16>{});
  std::array<std::uint8_t, 16> other{};
  other[0] = 1;
  const InvokeKey remote = InvokeKey::from_bytes(other);
  Dispatcher dispatcher(grant, key, "https://app.talvero.be/", &remote);
  dispatcher.register_family(
      CommandFamily{"app", {{"name", [](CommandCall&, ReplySink& sink) { sink.resolve("ran"); }}}});
  dispatcher.set_command_handler([](CommandCall&, ReplySink& sink) { return sink.resolve("own command"), true; });
  EXPECT_EQ(dispatcher.match_key(key.text_for_transport_script()), KeyMatch::own);
  EXPECT_EQ(dispatcher.match_key(remote.text_for_transport_script()), KeyMatch::remote);
  EXPECT_EQ(dispatcher.match_key("wrong"), KeyMatch::none);
  struct Case {
    const InvokeKey* key;
    bool from_other_frame;
    const char* command;
    const char* reply;  // nullptr: dropped
  };
  const std::string refused = json("Command plugin:app|name not allowed by ACL").dump();
  const Case cases[] = {
      {&key, false, "plugin:app|name", "\"ran\""},
      {&remote, false, "plugin:app|name", refused.c_str()},
      {&key, true, "plugin:app|name", refused.c_str()},
      {&remote, true, "open_downloads_folder", "\"own command\""},  // remote pages may call it
      {nullptr, false, "plugin:app|name", nullptr},
  };
  for (const Case& c : cases) {
    InvokeMessage m;
    m.command = c.command;
    m.origin = "https://app.talvero.be";  // the platform's origin, whatever the key or frame
    m.invoke_key = c.key ? std::string(c.key->text_for_transport_script()) : "wrong";
    m.from_other_frame = c.from_other_frame;
    std::vector<InvokeReply> replies;
    ::testing::internal::CaptureStderr();
    const auto key_match = dispatcher.match_key(m.invoke_key);
    dispatcher.dispatch_invoke(std::move(m), key_match, {}, ReplySink([&](InvokeReply r) { replies.push_back(r); }));
    (void)::testing::internal::GetCapturedStderr();
    if (!c.reply) {
      EXPECT_TRUE(replies.empty());
      continue;
    }
    ASSERT_EQ(replies.size(), 1u) << c.command;
    EXPECT_EQ(*replies[0].json_text(), c.reply) << c.command;
  }
}

TEST(BoundedInput, TheWrongKeyLineNamesAtMost64BytesOfTheCommand) {
  EXPECT_EQ(key_mismatch_line("plugin:app|name"), "invoke key mismatch for command \"plugin:app|name\": call dropped\n");
  const std::string line = key_mismatch_line("plugin:app|" + std::string(10000, 'n') + "\n");
  EXPECT_EQ(line, "invoke key mismatch for command \"plugin:app|" + std::string(53, 'n') + "\": call dropped\n");
  // A name cut inside a UTF-8 sequence ends in a replacement character, on one line.
  const std::string cut = key_mismatch_line(std::string(63, 'a') + "\xC3\xA9");
  EXPECT_EQ(cut, "invoke key mismatch for command \"" + std::string(63, 'a') + "\xEF\xBF\xBD\": call dropped\n");
}

// ---- Lone UTF-16 surrogates ------------------------------------------------------------

TEST(LoneSurrogates, AreReadAsReplacementCharacters) {
  struct Case {
    std::string text;
    std::optional<std::string> repaired;
  };
  const Case cases[] = {
      {R"(["\ud83d"])", R"(["\ufffd"])"},
      {R"(["a\ud83d\ude00b"])", std::nullopt},  // a pair stays
      {R"(["\ude00\ud83d"])", R"(["\ufffd\ufffd"])"},
      {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
      {R"(["\\ud83d"])", std::nullopt},  // an escaped backslash, not an escape
      {R"({"\uD83D": "\u00e9\n"})", R"({"\ufffd": "\u00e9\n"})"},
      {"[\"\xff\"]", "[\"\xEF\xBF\xBD\"]"},  // ill-formed UTF-8
      {R"(\ud83d)", std::nullopt},  // outside strings nothing changes
  };
  for (const Case& c : cases) EXPECT_EQ(repair_json_text(c.text), c.repaired) << c.text;
  EXPECT_EQ(parse_json_lenient(R"({"v": "a\ud83d"})"), json({{"v", "a\xEF\xBF\xBD"}}));
  EXPECT_THROW((void)parse_json_lenient(R"({"v": "\ud83d")"), json::parse_error);  // still not JSON
}

TEST(LoneSurrogates, SettleTheSameWayByBothTransports) {
  const SchemeRequest request{"POST",
                              "/plugin%3Aapp%7Cname",
                              {{"Content-Type", "application/json"},
                               {"Bridge-Invoke-Key", "k"},
                               {"Origin", "https://app.talvero.be"},
                               {"Bridge-Callback", "1"},
                               {"Bridge-Error", "2"}},
                              Bytes{},
                              false};
  SchemeRequest with_body = request;
  const std::string body = R"({"value":"cut \ud83d"})";
  with_body.body.assign(body.begin(), body.end());
  auto scheme = build_invoke_from_scheme(with_body, true);
  ASSERT_TRUE(std::holds_alternative<InvokeMessage>(scheme));
  EXPECT_EQ(std::get<json>(std::get<InvokeMessage>(scheme).body), json({{"value", "cut \xEF\xBF\xBD"}}));

  const std::string text = R"({"cmd":"plugin:app|name","callback":1,"error":2,"payload":{"value":"cut \ud83d"},)"
                           R"("__BRIDGE_INVOKE_KEY__":"k"})";
  for (const std::string& message : {text, text + std::string(max_request_bytes, ' ')}) {
    const auto parsed = parse_handler_message(message, "https://app.talvero.be");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    if (!parsed.value().message.refusal) {
      EXPECT_EQ(std::get<json>(parsed.value().message.body), json({{"value", "cut \xEF\xBF\xBD"}}));
    }
  }
}

// ---- A call runs once, whatever is sent again ----------------------------------------

// What becomes of a call and its copies: each step acts on the call {{1, 1}, 10, 11}.
// "arrive" sends it (again); "answer" and "answer kept" answer the first (by the message
// handler, whose reply is not kept, or by the scheme, whose reply is); "others" answers
// 5000 other calls of the document by the scheme; "reload" commits a new document.
struct ResendCase {
  const char* name;
  std::vector<std::string> steps;
  std::vector<CallRegistry::Arrival> arrivals;  // of the "arrive" steps, in order
  std::vector<std::string> delivered;           // what the sinks of the call received
};

TEST(CallRegistry, ACallRunsOnceByAnySequenceOfResends) {
  using A = CallRegistry::Arrival;
  const std::string answered = json(std::string(answered_before_text)).dump();
  const std::vector<ResendCase> cases = {
      {"a copy joins the running call", {"arrive", "arrive", "answer"}, {A::first, A::joined},
       {"1:\"once\"", "0:\"once\""}},
      {"handler, then handler after the answer", {"arrive", "answer", "arrive"}, {A::first, A::settled},
       {"0:\"once\"", "1:" + answered}},
      {"scheme, then a copy gets the kept reply", {"arrive", "answer kept", "arrive", "arrive"},
       {A::first, A::settled, A::settled}, {"0:\"once\"", "1:\"once\"", "2:\"once\""}},
      {"answered, then 5000 other answers", {"arrive", "answer kept", "others", "arrive"}, {A::first, A::settled},
       {"0:\"once\"", "1:" + answered}},
      {"handler answered, 5000 others, then again", {"arrive", "answer", "others", "arrive", "arrive"},
       {A::first, A::settled, A::settled}, {"0:\"once\"", "1:" + answered, "2:" + answered}},
      {"a new document makes the ids a new call", {"arrive", "answer", "reload", "arrive", "answer"},
       {A::first, A::first}, {"0:\"once\"", "1:\"once\""}},
  };
  for (const ResendCase& c : cases) {
    SCOPED_TRACE(c.name);
    CallRegistry registry(42);
    CallRegistry::Key call{{1, 1}, 10, 11};
    std::vector<std::string> delivered;
    std::vector<A> arrivals;
    std::vector<ReplySink> first;
    int copies = 0;
    for (const std::string& step : c.steps) {
      if (step == "arrive") {
        ReplySink sink([&delivered, n = copies++](InvokeReply r) {
          delivered.push_back(std::to_string(n) + ":" + *r.json_text());
        });
        arrivals.push_back(registry.arrive(call, sink));
        if (arrivals.back() == A::first) first.push_back(std::move(sink));
      } else if (step == "answer" || step == "answer kept") {
        const InvokeReply reply = InvokeReply::ok_json("once");
        registry.answered(call, reply, step == "answer kept");
        first.back().send(reply);
      } else if (step == "others") {
        for (CallbackId id = 100; id < 5100; ++id) {
          ReplySink other;
          ASSERT_EQ(registry.arrive({call.document, id, id}, other), A::first);
          registry.answered({call.document, id, id}, InvokeReply::ok_json(id), true);
        }
      } else if (step == "reload") {
        registry.document_gone({1});
        call.document.generation++;
      }
    }
    EXPECT_EQ(arrivals, c.arrivals);
    EXPECT_EQ(delivered, c.delivered);
  }
}

TEST(CallRegistry, KeptRepliesAreBoundedAndCountedOnce) {
  CallRegistry registry;
  std::vector<std::string> delivered;
  auto sink = [&] { return ReplySink([&](InvokeReply r) { delivered.push_back(*r.json_text()); }); };
  auto call = [&](DocumentRef document, CallbackId id, const InvokeReply& reply) {
    ReplySink s = sink();
    ASSERT_EQ(registry.arrive({document, id, id}, s), CallRegistry::Arrival::first);
    s.discard();
    registry.answered({document, id, id}, reply, true);
  };
  const std::string big(CallRegistry::max_kept_bytes / 2, 'x');
  for (CallbackId id = 0; id < 3; ++id) call({1, 1}, id, test_support::ok_json_text(big));
  EXPECT_LE(registry.kept_bytes(), CallRegistry::max_kept_bytes);
  ReplySink oldest = sink();
  EXPECT_EQ(registry.arrive({{1, 1}, 0, 0}, oldest), CallRegistry::Arrival::settled);
  EXPECT_EQ(delivered, (std::vector<std::string>{json(std::string(answered_before_text)).dump()}));

  // A call pushed out of the kept replies and sent again is not kept a second time, and
  // the count of kept bytes never goes below what is kept.
  call({1, 1}, 1000, InvokeReply::ok_json("first"));
  for (CallbackId id = 1001; id < 1001 + CallRegistry::max_kept_replies; ++id) call({1, 1}, id, InvokeReply::ok_json(1));
  ReplySink again = sink();
  EXPECT_EQ(registry.arrive({{1, 1}, 1000, 1000}, again), CallRegistry::Arrival::settled);
  EXPECT_EQ(registry.kept_replies(), CallRegistry::max_kept_replies);
  EXPECT_EQ(registry.kept_bytes(), CallRegistry::max_kept_replies);  // "1" each
  call({2, 1}, 7, InvokeReply::ok_json("other view"));
  registry.document_gone({1});
  EXPECT_EQ(registry.kept_bytes(), std::string("\"other view\"").size());
  EXPECT_EQ(registry.kept_replies(), 1u);

  // A joined call whose document goes is settled as dropped; the next document starts afresh.
  ReplySink running = sink();
  ASSERT_EQ(registry.arrive({{2, 1}, 5, 6}, running), CallRegistry::Arrival::first);
  running.discard();
  ReplySink joined = sink();
  ASSERT_EQ(registry.arrive({{2, 1}, 5, 6}, joined), CallRegistry::Arrival::joined);
  delivered.clear();
  ReplySink next = sink();
  EXPECT_EQ(registry.arrive({{2, 2}, 5, 6}, next), CallRegistry::Arrival::first);
  EXPECT_EQ(delivered, (std::vector<std::string>{json(std::string(dropped_reply_text)).dump()}));
  next.discard();
  registry.document_gone({2});
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_EQ(registry.kept_bytes(), 0u);
  EXPECT_EQ(registry.kept_replies(), 0u);
}

// Random sessions of a few views against a plain model: a call runs at most once per
// document, and the kept replies stay within their bounds and all go with their views.
TEST(CallRegistry, RandomSessionsRunEachCallOnceAndKeepRepliesWithinBounds) {
  std::mt19937 random(7);
  CallRegistry registry(random());
  std::map<std::pair<OwnerId, std::uint64_t>, std::set<std::uint64_t>> seen;  // (view, document) -> ids
  std::map<OwnerId, std::uint64_t> generation = {{1, 1}, {2, 1}};
  std::vector<std::pair<CallRegistry::Key, ReplySink>> running;
  for (int step = 0; step < 10000; ++step) {
    const OwnerId view = 1 + random() % 2;
    const int action = static_cast<int>(random() % 100);
    if (action < 60) {
      const CallRegistry::Key key{{view, generation[view]}, static_cast<CallbackId>(random() % 300),
                                  static_cast<CallbackId>(random() % 2)};
      ReplySink sink([](InvokeReply) {});
      const bool fresh = seen[{view, generation[view]}].insert(key.callback * 2 + key.error).second;
      const auto arrival = registry.arrive(key, sink);
      ASSERT_EQ(arrival == CallRegistry::Arrival::first, fresh);
      if (fresh) running.emplace_back(key, std::move(sink));
    } else if (action < 95 && !running.empty()) {
      const std::size_t i = random() % running.size();
      const std::string text(random() % (CallRegistry::max_kept_bytes / 32), 'y');
      registry.answered(running[i].first, test_support::ok_json_text(text), random() % 3 != 0);
      running[i].second.discard();
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (action >= 95) {
      registry.document_gone({view});
      ++generation[view];
      std::erase_if(running, [view](auto& r) { return r.first.document.webview == view; });
    }
    ASSERT_LE(registry.kept_bytes(), CallRegistry::max_kept_bytes);
    ASSERT_LE(registry.kept_replies(), CallRegistry::max_kept_replies);
  }
  for (auto& [key, sink] : running) sink.discard();
  registry.document_gone({1});
  registry.document_gone({2});
  EXPECT_EQ(registry.kept_bytes(), 0u);
  EXPECT_EQ(registry.size(), 0u);
}

TEST(CallIdSet, HoldsEveryIdWithinItsCost) {
  for (std::uint64_t seed : {0ull, 0x9e3779b97f4a7c15ull}) {
    CallIdSet set(seed);
    EXPECT_FALSE(set.contains(0));
    EXPECT_TRUE(set.insert(0));
    EXPECT_FALSE(set.insert(0));
    // Ids that share their low bits, as a page that wanted one run of slots might pick.
    constexpr std::uint64_t n = 100000;
    for (std::uint64_t i = 1; i <= n; ++i) ASSERT_TRUE(set.insert(i << 32));
    for (std::uint64_t i = 1; i <= n; ++i) ASSERT_FALSE(set.insert(i << 32));
    EXPECT_EQ(set.size(), n + 1);
    EXPECT_TRUE(set.contains(n << 32));
    EXPECT_FALSE(set.contains((n + 1) << 32));
    EXPECT_FALSE(set.contains(1));
    EXPECT_LE(set.table_bytes(), 22 * set.size());  // at most 21.3 bytes an id
  }
}

}  // namespace
}  // namespace talvero::bridge
