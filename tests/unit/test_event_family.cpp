/*
 * Checks how page events are named, addressed, decoded and delivered. The first tests take the
 * parts alone: the name rule, targets from JSON, the match between an addressee and a record's
 * target, and command arguments read through an ArgReader that keeps the error. The hub tests then
 * join them: add stores a record under a web view label, document and event name, and emit hands
 * the callback one script per document with the matching ids. These tests read the deliveries
 * straight after emit, so they rely on the callback running before it returns. Records leave
 * through remove or document_gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families/event/event.hpp"

namespace talvero::families {
namespace {

using Kind = EventTarget::Kind;

// Alphanumeric as Unicode has it: Alphabetic (letters, letter-like numbers, the marks that
// are parts of letters) or a number of any kind.
TEST(EventName, UnicodeAlphanumericsAndFourMarks) {
  // The last case gives its length, 3, because a plain literal would end at the NUL and test only
  // "a", which is valid. The empty name is valid too: the rule limits which characters occur and
  // asks for none.
  const std::pair<std::string, bool> cases[] = {
      {"bridge://drag-drop", true},
      {"a_b:c/d-e", true},
      {"", true},
      {"facture-émise", true},   // é is a letter
      {"請求書", true},
      {"total٣", true},          // an Arabic-Indic digit
      {"Ⅻ", true},               // a letter-like number
      {"m²", true},              // a superscript digit
      {"½-₃-①", true},           // other numbers
      {"〇ʰǅ", true},             // a letter-like number, a modifier letter, a title-case letter
      {"चालान", true},            // a Devanagari vowel sign, a mark that is part of the letter
      {"e\u0301", false},        // a combining accent on its own is no part of a letter
      {"a\u200db", false},       // a zero-width joiner
      {"a\u00a0b", false},       // a no-break space
      {"a\u2011b", false},       // a non-breaking hyphen: only "-" is allowed
      {"a+b", false},
      {"a<b", false},
      {"a\"b", false},
      {"a b", false},
      {"a.b", false},
      {"a'b", false},
      {"a\\b", false},
      {"a\nb", false},
      {"a\u2028b", false},       // a line separator would end the script's string
      {"caf\xc3", false},        // cut UTF-8
      {std::string("a\0b", 3), false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_event_name(name), valid) << name;
}

// Kind names are matched with their case, so "Any" decodes and "any" does not.
TEST(EventTarget, DecodesEveryKindAndRefusesTheRest) {
  EXPECT_EQ(decode_event_target({{"kind", "Any"}}).value(), (EventTarget{Kind::any, ""}));
  // A label sent with App is dropped rather than refused. The decoded target has an empty label
  // and so compares equal to one that was sent without a label.
  EXPECT_EQ(decode_event_target({{"kind", "App"}, {"label", "ignored"}}).value(), (EventTarget{Kind::app, ""}));
  EXPECT_EQ(decode_event_target({{"kind", "WebviewWindow"}, {"label", "main"}}).value(),
            (EventTarget{Kind::webview_window, "main"}));
  // In order: a bare string, no kind, a Window without its label, a kind in the wrong case, and a
  // label that is not a string.
  for (const char* text : {R"("main")", R"({})", R"({"kind":"Window"})", R"({"kind":"any"})",
                           R"({"kind":"AnyLabel","label":3})"}) {
    EXPECT_FALSE(decode_event_target(nlohmann::json::parse(text))) << text;
  }
  const EventTarget round{Kind::any_label, "main"};
  EXPECT_EQ(decode_event_target(event_target_json(round)).value(), round);
}

// Which record targets each emission reaches.
TEST(EventMatching, TableOfEmissionsAndRecordTargets) {
  // The position in this array is the column in each `reached` list below. A record added or moved
  // here needs the same change in every row.
  const EventTarget records[] = {
      {Kind::any, ""},           {Kind::app, ""},
      {Kind::any_label, "main"}, {Kind::window, "main"},
      {Kind::webview, "main"},   {Kind::webview_window, "main"},
      {Kind::any_label, "other"}, {Kind::window, "other"},
  };
  struct Case {
    const char* name;
    Addressee to;
    // Read by index without a bounds check, so each row needs as many entries as there are
    // records, eight now.
    std::vector<bool> reached;  // per record above
  };
  // A host window event and emit_to Window differ in two columns for "main". The host event skips
  // the AnyLabel record (column 2) and reaches the WebviewWindow one (column 5); emit_to Window
  // does the reverse. Records of kind Any are reached in each row, App records only by emit, by
  // emit_to Any and by emit_to App.
  const Case cases[] = {
      {"emit", Addressee::all(), {1, 1, 1, 1, 1, 1, 1, 1}},
      {"emit_to Any", Addressee::to({Kind::any, ""}), {1, 1, 1, 1, 1, 1, 1, 1}},
      {"emit_to AnyLabel main", Addressee::to({Kind::any_label, "main"}), {1, 0, 1, 1, 1, 1, 0, 0}},
      {"emit_to Window main", Addressee::to({Kind::window, "main"}), {1, 0, 1, 1, 0, 0, 0, 0}},
      {"emit_to Webview main", Addressee::to({Kind::webview, "main"}), {1, 0, 1, 0, 1, 0, 0, 0}},
      {"emit_to WebviewWindow main", Addressee::to({Kind::webview_window, "main"}), {1, 0, 1, 0, 0, 1, 0, 0}},
      {"emit_to App", Addressee::to({Kind::app, ""}), {1, 1, 0, 0, 0, 0, 0, 0}},
      {"host window main", Addressee::host_window("main"), {1, 0, 0, 1, 0, 1, 0, 0}},
      {"host window other", Addressee::host_window("other"), {1, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < std::size(records); ++i) {
      EXPECT_EQ(emission_reaches(c.to, records[i]), c.reached[i])
          << c.name << " -> record " << event_target_json(records[i]).dump();
    }
  }
}

TEST(EventArguments, ErrorsNameTheArgumentAndCommand) {
  const std::string bad_name =
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  struct Case {
    std::string_view command;
    const char* body;
    std::string error;
  };
  // For handlers, the `__CHANNEL__:` prefix decides the wording: with it a bad rest is an invalid
  // ID, without it a string is an invalid channel string. A body that is an array has no keys, so
  // its first required key counts as missing. The eventId 4294967296 is 2^32, one more than 32
  // bits hold.
  const Case cases[] = {
      {"listen", R"({"event":"a b","target":{"kind":"Any"},"handler":1})",
       "invalid args `event` for command `listen`: " + bad_name},
      {"listen", R"({"target":{"kind":"Any"},"handler":1})", "command listen missing required key event"},
      {"listen", R"({"event":"x","handler":1})", "command listen missing required key target"},
      {"listen", R"({"event":"x","target":{"kind":"Any"},"handler":"__CHANNEL__:x"})",
       "invalid args `handler` for command `listen`: invalid channel ID"},
      {"listen", R"({"event":"x","target":{"kind":"Any"},"handler":"7"})",
       "invalid args `handler` for command `listen`: invalid channel string"},
      {"listen", R"({"event":"x","target":{"kind":"Any"},"handler":-1})",
       "invalid args `handler` for command `listen`: invalid channel ID"},
      {"listen", R"([1])", "command listen missing required key event"},
      {"unlisten", R"({"event":"a.b","eventId":1})", "invalid args `event` for command `unlisten`: " + bad_name},
      {"unlisten", R"({"event":"x","eventId":4294967296})",
       "invalid args `eventId` for command `unlisten`: expected an integer from 0 to 4294967295, got 4294967296"},
      {"emit", R"({"event":7})", "invalid args `event` for command `emit`: expected a string, got a number"},
      {"emit_to", R"({"event":"x"})", "command emit_to missing required key target"},
      {"emit_to", R"({"target":{"kind":"Any"},"event":"a b"})",
       "invalid args `event` for command `emit_to`: " + bad_name},
  };
  for (const Case& c : cases) {
    const bridge::InvokeBody body = nlohmann::json::parse(c.body);
    ArgReader reader(c.command, body);
    // The decoded value is dropped here, as the reader holds the error. A case for a command
    // without a branch here would decode nothing and stop at the check below.
    if (c.command == "listen") decode_listen(reader);
    if (c.command == "unlisten") decode_unlisten(reader);
    if (c.command == "emit") decode_emit(reader);
    if (c.command == "emit_to") decode_emit_to(reader);
    ASSERT_TRUE(reader.failed()) << c.command << " " << c.body;
    EXPECT_EQ(reader.error(), c.error) << c.command << " " << c.body;
  }
  // The digits after the prefix may carry a plus sign: "+12" gives the handler 12.
  const bridge::InvokeBody listen_body =
      nlohmann::json::parse(R"({"event":"x","target":{"kind":"Any"},"handler":"__CHANNEL__:+12"})");
  ArgReader listen_reader("listen", listen_body);
  EXPECT_EQ(decode_listen(listen_reader).handler, 12u);
  EXPECT_FALSE(listen_reader.failed());
  // An emit without a payload is no error; the listeners get null.
  const bridge::InvokeBody emit_body = nlohmann::json::parse(R"({"event":"x"})");
  ArgReader emit_reader("emit", emit_body);
  EXPECT_TRUE(decode_emit(emit_reader).payload.is_null());
}

// One call of the hub's callback. The defaulted comparison lets a test check a whole list of
// deliveries, order included, in one step.
struct Delivered {
  bridge::DocumentRef document;
  std::string script;
  bool operator==(const Delivered&) const = default;
};

TEST(EventHub, OneScriptPerWebViewWithTheMatchingIds) {
  std::vector<Delivered> delivered;
  // The callback writes to `delivered` by reference, so the vector is declared before the hub and
  // outlives it.
  EventHub hub([&](bridge::DocumentRef document, std::string script) { delivered.push_back({document, script}); });
  // In a document pair the first number is the page, the one that document_gone takes, and the
  // second is the generation of its document.
  const auto any = hub.add("main", {1, 1}, "saved", {Kind::any, ""});
  const auto window_main = hub.add("main", {1, 1}, "saved", {Kind::window, "main"});
  const auto other = hub.add("side", {2, 1}, "saved", {Kind::window, "side"});
  hub.add("side", {2, 1}, "unrelated", {Kind::any, ""});

  // This reaches the Any record and the window record of "main", but not the one for window
  // "side". The page {2, 1} still gets a script, with an empty id list.
  hub.emit("saved", {{"n", 1}}, Addressee::host_window("main"));
  const auto script = [](std::string ids) {
    return "window.__BRIDGE_INTERNALS__.emit(\"0000000000000000\", 'saved', {\"n\":1}, [" + ids + "])";
  };
  EXPECT_EQ(delivered, (std::vector<Delivered>{
                           {{1, 1}, script(std::to_string(any) + "," + std::to_string(window_main))},
                           {{2, 1}, script("")},  // records for the event, none matching
                       }));

  // Emptied before each further emission so that sizes and indexes count that emission alone.
  delivered.clear();
  // Removal needs the label, the event name and the id to agree. With this record gone, "side" has
  // none left for "saved", so the next emission gives one script instead of two.
  EXPECT_TRUE(hub.remove("side", "saved", other));
  EXPECT_FALSE(hub.remove("main", "saved", other));  // a web view removes only its own records
  hub.emit("saved", {{"n", 1}}, Addressee::all());
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].document, (bridge::DocumentRef{1, 1}));

  // A late record of the page's previous document gets a script of its own, which the
  // glue then drops: the current page never sees that listener's ids or payload.
  delivered.clear();
  const auto stale = hub.add("main", {1, 0}, "saved", {Kind::any, ""});
  hub.emit("saved", nullptr, Addressee::all());
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].document, (bridge::DocumentRef{1, 0}));
  // The brackets are part of the searched text: they prove that the stale id is the only one in
  // its script.
  EXPECT_NE(delivered[1].script.find("[" + std::to_string(stale) + "]"), std::string::npos);

  // Takes the page's records of both generations: of the four left, three belong to page 1 and go.
  hub.document_gone({1});
  EXPECT_EQ(hub.record_count(), 1u);  // "side" still listens to "unrelated"
  hub.document_gone({2});
  EXPECT_EQ(hub.record_count(), 0u);
}

TEST(EventHub, RemovingOneOfManyListenersLeavesTheOthersInTheirOrder) {
  std::vector<Delivered> delivered;
  EventHub hub([&](bridge::DocumentRef document, std::string script) { delivered.push_back({document, script}); });
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 1000; ++i) ids.push_back(hub.add("main", {1, 1}, "tick", {Kind::any, ""}));
  EXPECT_TRUE(hub.remove("main", "tick", ids[500]));
  EXPECT_FALSE(hub.remove("main", "tick", ids[500]));  // once
  EXPECT_FALSE(hub.remove("main", "tock", ids[501]));  // under its own event name only
  // The last id tests the end of the list, as ids[500] tests its middle; 1000 less these two
  // leaves 998.
  EXPECT_TRUE(hub.remove("main", "tick", ids.back()));
  EXPECT_EQ(hub.record_count(), 998u);
  hub.emit("tick", nullptr, Addressee::all());
  ASSERT_EQ(delivered.size(), 1u);
  std::string expected;
  // The bound stops one short because the last id was removed as well. The expected text keeps the
  // order of registration.
  for (std::size_t i = 0; i + 1 < ids.size(); ++i)
    if (i != 500) expected += (expected.empty() ? "" : ",") + std::to_string(ids[i]);
  EXPECT_NE(delivered[0].script.find("[" + expected + "]"), std::string::npos);
}

TEST(EventHub, OnlyWindowListenersOfThatLabelDecideAboutClosing) {
  // No callback is given, since this test only asks about records and never emits.
  EventHub hub;
  const std::string close = "bridge://close-requested";
  // Four records that must not count: two whose targets are not window kinds, one for another
  // window, and one with the right target under another event.
  hub.add("main", {1, 1}, close, {Kind::any, ""});
  hub.add("main", {1, 1}, close, {Kind::any_label, "main"});
  hub.add("main", {1, 1}, close, {Kind::window, "other"});
  hub.add("main", {1, 1}, "bridge://resize", {Kind::window, "main"});
  EXPECT_FALSE(hub.window_listener_exists(close, "main"));
  // The label that counts is the target's, not that of the web view that registered: "side"
  // listens here to window "main".
  const auto id = hub.add("side", {2, 1}, close, {Kind::webview_window, "main"});
  EXPECT_TRUE(hub.window_listener_exists(close, "main"));
  // Removed first, so that the next positive answer can come only from the Window record.
  hub.remove("side", close, id);
  hub.add("main", {1, 1}, close, {Kind::window, "main"});
  EXPECT_TRUE(hub.window_listener_exists(close, "main"));
  // A record counts only if this returns true for its document. The records left are all of
  // generation 1, so it rules each of them out and the answer turns to no, though nothing was
  // removed.
  const auto gone = [](bridge::DocumentRef d) { return d.generation != 1; };
  EXPECT_FALSE(hub.window_listener_exists(close, "main", gone));  // only that page's record held it
  hub.document_gone({1});  // the page has gone
  EXPECT_FALSE(hub.window_listener_exists(close, "main"));
}

}  // namespace
}  // namespace talvero::families
