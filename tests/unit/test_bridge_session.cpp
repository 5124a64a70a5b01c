// The call session with plain values: what a scheme request or a handler text becomes,
// from the key through joining and keeping to the wrapped reply.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/call_session.hpp"
#include "bridge/message_handler.hpp"
#include "bridge/reply_script.hpp"
#include "settings/access_grant.hpp"

namespace talvero::bridge {
namespace session_test {

using nlohmann::json;

constexpr std::string_view platform = "https://app.talvero.be";
constexpr std::string_view command = "plugin:path|join";
constexpr std::uint64_t token = 0x1234abcd5678ef00;

InvokeKey key_of(std::uint8_t seed) {
  std::array<std::uint8_t, InvokeKey::byte_count> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return InvokeKey::from_bytes(bytes);
}

std::string text_of(const InvokeKey& key) { return std::string(key.text_for_transport_script()); }

class Session : public ::testing::Test {
 protected:
  Session()
      : session_(grant_, std::string(platform) + "/", SessionKeys{key_of(1), key_of(2), key_of(3)}, store_,
                 SessionGlue{
                     .on_gui = [](std::function<void()> work) { work(); },
                     .shows = [this](DocumentRef document) {
                       return shown_.contains(std::pair{document.webview, document.generation});
                     },
                 }) {
    // One command: it counts its runs, and answers at once or holds its sink.
    session_.dispatcher().register_family(
        CommandFamily{"path", {{"join", [this](CommandCall& call, ReplySink& sink) {
                                  ++runs_;
                                  bodies_.push_back(std::get<json>(call.body));
                                  if (hold_) {
                                    held_.push_back(std::move(sink));
                                  } else {
                                    sink.resolve(json{{"runs", runs_}});
                                  }
                                }}}});
  }

  Caller caller(std::uint64_t generation = 1) const {
    return Caller{{7, generation}, std::string(platform), "main", "main"};
  }

  // The transport's own scheme request for `command` with callbacks 10/11.
  SchemeRequest scheme_request(std::string key, bool with_scheme_key = true,
                               std::string origin = std::string(platform)) const {
    SchemeRequest request{.method = "POST", .path = "/" + std::string(command), .headers = {}, .body = {}};
    request.headers = {{"Content-Type", "application/json"}, {"Bridge-Invoke-Key", std::move(key)},
                       {"Origin", std::move(origin)},         {"Bridge-Callback", "10"},
                       {"Bridge-Error", "11"},                {"Bridge-Document", "1234abcd5678ef00"}};
    if (with_scheme_key) request.headers.emplace_back("Bridge-Scheme-Key", text_of(session_.keys().scheme));
    return request;
  }

  // Runs a scheme call through both steps, reading `body` when the session asks for
  // it. Null when the head was dropped.
  struct SchemeRun {
    bool read_body = false;
    std::vector<std::optional<SchemeResponse>> answers;  // now, or when the command answers
  };
  std::shared_ptr<SchemeRun> scheme(SchemeRequest request, std::string_view body = R"({"a":1})") {
    auto call = session_.scheme_head(std::move(request), caller());
    if (!call) return nullptr;
    auto run = std::make_shared<SchemeRun>();
    run->read_body = call->read_body;
    if (call->read_body) call->request.body.assign(body.begin(), body.end());
    session_.scheme_call(std::move(*call), [run](std::optional<SchemeResponse> r) { run->answers.push_back(r); });
    return run;
  }

  // The handler text of `command` with callbacks 10/11; its reply scripts land in `scripts_`.
  std::optional<std::string> message(std::string key, std::uint64_t generation = 1) {
    const json text{{"cmd", command},
                    {"callback", 10},
                    {"error", 11},
                    {"payload", {{"b", 2}}},
                    {"__BRIDGE_INVOKE_KEY__", std::move(key)},
                    {"__BRIDGE_DOCUMENT__", "1234abcd5678ef00"}};
    return session_.message_call(text.dump(), platform, caller(generation),
                                 [this](std::string script) { scripts_.push_back(std::move(script)); });
  }

  static std::string body_text(const SchemeResponse& response) {
    return std::string(response.body.begin(), response.body.end());
  }

  const settings::AccessGrant grant_ = settings::build_access_grant();
  ChannelDataStore store_;
  std::set<std::pair<OwnerId, std::uint64_t>> shown_{{7, 1}};
  CallSession session_;
  int runs_ = 0;
  bool hold_ = false;
  std::vector<json> bodies_;
  std::vector<std::string> scripts_;
  std::vector<ReplySink> held_;  // last: its sinks may still answer into the members above
};

// A call arrives by either transport with each kind of key.
TEST_F(Session, TheKeyIsJudgedOnceByEitherTransport) {
  const struct {
    const char* name;
    std::string key;
    bool scheme_key;
    bool dropped;      // no reply of any kind, one line on standard error
    bool runs;         // the command ran (else the grant refused it)
    bool reads_body;   // the scheme call's body was read
  } cases[] = {
      {"platform key", text_of(key_of(1)), true, false, true, true},
      {"platform key sent by hand", text_of(key_of(1)), false, false, true, false},
      {"remote key", text_of(key_of(2)), true, false, false, false},
      {"wrong key", "not-a-key", true, true, false, false},
      {"scheme key as invoke key", text_of(key_of(3)), true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool by_scheme : {true, false}) {
      runs_ = 0;
      bodies_.clear();
      scripts_.clear();
      ::testing::internal::CaptureStderr();
      std::shared_ptr<SchemeRun> run;
      std::optional<std::string> failed;
      if (by_scheme) {
        run = scheme(scheme_request(c.key, c.scheme_key));
      } else {
        failed = message(c.key);
      }
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_FALSE(failed);
      EXPECT_EQ(err, c.dropped ? "invoke key mismatch for command \"plugin:path|join\": call dropped\n" : "");
      if (by_scheme) {
        ASSERT_EQ(run != nullptr, !c.dropped);
        if (run) {
          EXPECT_EQ(run->read_body, c.reads_body);
          ASSERT_EQ(run->answers.size(), 1u);
          ASSERT_TRUE(run->answers[0]);
          EXPECT_EQ(*find_header(run->answers[0]->headers, "Bridge-Response"), c.runs ? "ok" : "error");
        }
      } else {
        EXPECT_EQ(scripts_.size(), c.dropped ? 0u : 1u);
      }
      // A call runs with the body that was read: a hand-made scheme call runs without.
      ASSERT_EQ(runs_, c.runs ? 1 : 0);
      if (c.runs) {
        const json expected = by_scheme ? (c.reads_body ? json{{"a", 1}} : json::object()) : json{{"b", 2}};
        EXPECT_EQ(bodies_[0], expected);
      }
      // Each run is a new document, so that no call joins the one before.
      session_.document_gone({7, 1});
    }
  }
}

// The reply is wrapped for the transport that brought the call.
TEST_F(Session, RepliesAreWrappedForTheirTransport) {
  auto run = scheme(scheme_request(text_of(session_.keys().own)));
  ASSERT_TRUE(run && run->answers.size() == 1 && run->answers[0]);
  const SchemeResponse& response = *run->answers[0];
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(*find_header(response.headers, "Content-Type"), "application/json");
  EXPECT_EQ(body_text(response), R"({"runs":1})");

  session_.document_gone({7, 1});
  EXPECT_FALSE(message(text_of(session_.keys().own)));
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_EQ(scripts_[0], callback_script(token, 10, callback_argument(R"({"runs":2})")));

  // A text that is no call is answered at once with a console error.
  const auto failed = session_.message_call("[1]", platform, caller(), [](std::string) { FAIL(); });
  EXPECT_EQ(failed, handler_error_script("invalid type: expected a message object"));
}

// The same call sent again, by either transport, runs once: while it runs the copy
// joins it; afterwards it gets the kept answer (scheme replies only) or an error.
TEST_F(Session, ACallSentAgainRunsOnce) {
  const std::string key = text_of(session_.keys().own);
  const std::string answered = json(std::string(answered_before_text)).dump();

  hold_ = true;
  auto first = scheme(scheme_request(key));
  EXPECT_FALSE(message(key));  // joins the running scheme call
  ASSERT_EQ(runs_, 1);
  EXPECT_TRUE(first->answers.empty());
  EXPECT_TRUE(scripts_.empty());
  // The scheme call answers: the joined copy gets the same reply as a script.
  held_[0].resolve(json{{"late", true}});
  ASSERT_EQ(first->answers.size(), 1u);
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_EQ(scripts_[0], callback_script(token, 10, callback_argument(R"({"late":true})")));

  // Kept: a scheme reply that the page may have lost comes again, without a run.
  EXPECT_FALSE(message(key));
  ASSERT_EQ(scripts_.size(), 2u);
  EXPECT_EQ(scripts_[1], scripts_[0]);
  auto again = scheme(scheme_request(key));
  ASSERT_TRUE(again && again->answers.size() == 1 && again->answers[0]);
  EXPECT_EQ(body_text(*again->answers[0]), R"({"late":true})");
  EXPECT_EQ(runs_, 1);

  // A message-handler reply is not kept: a copy after it gets the error.
  session_.document_gone({7, 1});
  shown_ = {{7, 2}};
  hold_ = false;
  EXPECT_FALSE(message(key, 2));
  EXPECT_FALSE(message(key, 2));
  ASSERT_EQ(scripts_.size(), 4u);
  EXPECT_EQ(scripts_[3], callback_script(token, 11, callback_argument(answered)));
  EXPECT_EQ(runs_, 2);  // the new document's call ran once
}

// A reply for a document that has gone reaches nothing: the scheme request ends
// without data, the message handler's script is never made.
TEST_F(Session, AReplyForAGoneDocumentIsDropped) {
  const std::string key = text_of(session_.keys().own);
  hold_ = true;
  // Replaced while its body was read: ended at once, without a run.
  auto head = session_.scheme_head(scheme_request(key), caller());
  ASSERT_TRUE(head && head->read_body);
  shown_.clear();
  std::vector<std::optional<SchemeResponse>> answers;
  session_.scheme_call(std::move(*head), [&](std::optional<SchemeResponse> r) { answers.push_back(r); });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0]);
  EXPECT_EQ(runs_, 0);

  // Gone while the command ran.
  shown_ = {{7, 1}};
  head = session_.scheme_head(scheme_request(key), caller());
  session_.scheme_call(std::move(*head), [&](std::optional<SchemeResponse> r) { answers.push_back(r); });
  EXPECT_FALSE(message(key));  // joins
  shown_ = {{7, 2}};
  session_.document_gone({7, 2});
  EXPECT_EQ(session_.calls().size(), 0u);
  held_[0].resolve(1);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1]);
  EXPECT_TRUE(scripts_.empty());
}

// A scheme call from a frame of another origin is judged by that origin: its body is
// never read, and it never joins the document's calls.
TEST_F(Session, AnotherFramesSchemeCallIsRemote) {
  auto run = scheme(scheme_request(text_of(session_.keys().own), true, "https://elsewhere.example"));
  ASSERT_TRUE(run && run->answers.size() == 1 && run->answers[0]);
  EXPECT_FALSE(run->read_body);
  EXPECT_EQ(body_text(*run->answers[0]), json("Command plugin:path|join not allowed by ACL").dump());
  EXPECT_EQ(session_.calls().size(), 0u);
}

}  // namespace session_test
}  // namespace talvero::bridge
