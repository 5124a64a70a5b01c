/*
 * Checks the transport that carries a call as an HTTP-like request. build_invoke_from_scheme gives
 * back either a finished response, for a preflight or a refusal, or an invoke message made from
 * path, headers and body; scheme_response_from_reply later wraps the command's reply. The tests
 * take one valid request and change what they are about. response_of and message_of unpack the
 * side a test expects and make it fail when the other side comes. A separate test covers the ASCII
 * case fold.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/scheme_request.hpp"
#include "util/text.hpp"

namespace talvero::bridge {
namespace {

using nlohmann::json;

// Both helpers copy by range and do not stop at a zero byte, which the binary reply at the end of
// the file contains.
std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The path is percent-encoded: %3A stands for the colon and %7C for the bar of the command name.
SchemeRequest valid_request() {
  return SchemeRequest{"POST",
                       "/plugin%3Aapp%7Cname",
                       {{"Content-Type", "application/json"},
                        {"Bridge-Invoke-Key", "the-key"},
                        {"Origin", "https://app.talvero.be"},
                        {"Bridge-Callback", "11"},
                        {"Bridge-Error", "12"}},
                       bytes_of(R"({"a":1})")};
}

// Sets a header (or removes it, for nothing).
SchemeRequest with_header(std::string_view name, std::optional<std::string> value) {
  SchemeRequest request = valid_request();
  // Removing the old entry first keeps the name from appearing twice. The comparison is exact, so
  // a name has to be spelled as in valid_request() to replace its entry.
  std::erase_if(request.headers, [&](const auto& h) { return h.first == name; });
  if (value) request.headers.emplace_back(std::string(name), *value);
  return request;
}

// A page of another origin needs both headers: the first lets it read the answer at all, the
// second lets its script see Bridge-Response.
void expect_cors(const SchemeResponse& response) {
  EXPECT_EQ(*find_header(response.headers, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(*find_header(response.headers, "Access-Control-Expose-Headers"), "Bridge-Response");
}

// Refusals go through expect_cors too, because without those headers the page could not read why
// it was refused. If a message comes back instead, the failed check is recorded and std::get
// throws, which ends the test.
SchemeResponse response_of(SchemeRequest request, bool webview_found = true) {
  SchemeOutcome outcome = build_invoke_from_scheme(std::move(request), webview_found);
  EXPECT_TRUE(std::holds_alternative<SchemeResponse>(outcome));
  SchemeResponse response = std::get<SchemeResponse>(std::move(outcome));
  expect_cors(response);
  return response;
}

InvokeMessage message_of(SchemeRequest request) {
  SchemeOutcome outcome = build_invoke_from_scheme(std::move(request), true);
  if (auto* response = std::get_if<SchemeResponse>(&outcome)) {
    // The fatal ASSERT macros of googletest need a function that returns void, so the failure is
    // added by hand and an empty message goes back to the caller.
    ADD_FAILURE() << "refused: " << text_of(response->body);
    return {};
  }
  return std::get<InvokeMessage>(std::move(outcome));
}

TEST(SchemeRequest, PreflightAndMethods) {
  SchemeRequest options = valid_request();
  options.method = "OPTIONS";
  // A preflight gets 200 even without a web view, while the valid POST at the end of this test
  // gets 500 for the same lack.
  const SchemeResponse preflight = response_of(options, /*webview_found=*/false);
  EXPECT_EQ(preflight.status, 200);
  EXPECT_TRUE(preflight.body.empty());
  EXPECT_EQ(*find_header(preflight.headers, "Access-Control-Allow-Headers"), "*");

  // Methods are compared with their case, so post is refused just like GET.
  for (const char* method : {"GET", "PUT", "post"}) {
    SchemeRequest request = valid_request();
    request.method = method;
    const SchemeResponse response = response_of(request);
    EXPECT_EQ(response.status, 405) << method;
    EXPECT_EQ(*find_header(response.headers, "Content-Type"), "text/plain");
    EXPECT_EQ(text_of(response.body), "only POST and OPTIONS are allowed");
  }

  const SchemeResponse no_view = response_of(valid_request(), /*webview_found=*/false);
  EXPECT_EQ(no_view.status, 500);
  EXPECT_EQ(text_of(no_view.body), "failed to acquire webview reference");
}

TEST(SchemeRequest, MalformedRequestsAnswerTheirText) {
  struct Case {
    SchemeRequest request;
    std::string text;
  };
  SchemeRequest bad_json = valid_request();
  // The content type promises JSON but the text stops after the colon, so it is the JSON parser
  // that refuses this body.
  bad_json.body = bytes_of("{\"a\":");
  SchemeRequest bad_type_first = with_header("Content-Type", "nonsense");
  // With two faults in one request, the answer's text shows which check comes first.
  std::erase_if(bad_type_first.headers, [](const auto& h) { return h.first == "Origin"; });

  // The text tells how far a value got. A content type that cannot be parsed is unknown; one that
  // parses but has no support is named, in lower case. A callback header must first be visible
  // text, so a control byte gives the string error. Then it must be a number from 0 to 4294967295,
  // so a leading space, a minus sign, a lone plus or 4294967296 gives the numeric error.
  const std::vector<Case> cases = {
      {with_header("Content-Type", "nonsense"), "unknown content type"},
      {with_header("Content-Type", "text/"), "unknown content type"},
      {with_header("Content-Type", "text/plain; charset"), "unknown content type"},
      {with_header("Content-Type", "text/plain; charset=\"utf-8"), "unknown content type"},
      {with_header("Content-Type", "text/plain"), "content type text/plain is not implemented"},
      {with_header("Content-Type", "Text/HTML; charset=utf-8"), "content type text/html is not implemented"},
      {bad_type_first, "unknown content type"},  // the content type is tested before Origin
      {with_header("Bridge-Invoke-Key", std::nullopt), "missing Bridge-Invoke-Key header"},
      {with_header("Bridge-Invoke-Key", "k\xC3\xA9y"), "Bridge invoke key header value must be a string"},
      {with_header("Origin", std::nullopt), "missing Origin header"},
      {with_header("Origin", "https://\xC3\xA9.be"), "Origin header value must be a string"},
      {with_header("Origin", "null"), "Origin header is not a valid URL"},
      {with_header("Origin", "/relative"), "Origin header is not a valid URL"},
      {with_header("Origin", "https://"), "Origin header is not a valid URL"},
      {with_header("Bridge-Callback", std::nullopt), "missing Bridge-Callback header"},
      {with_header("Bridge-Callback", "1\x01"), "Bridge callback header value must be a string"},
      {with_header("Bridge-Callback", "4294967296"), "Bridge callback header value must be a numeric string"},
      {with_header("Bridge-Callback", "-1"), "Bridge callback header value must be a numeric string"},
      {with_header("Bridge-Callback", ""), "Bridge callback header value must be a numeric string"},
      {with_header("Bridge-Callback", "+"), "Bridge callback header value must be a numeric string"},
      {with_header("Bridge-Callback", " 1"), "Bridge callback header value must be a numeric string"},
      {with_header("Bridge-Error", std::nullopt), "missing Bridge-Error header"},
      {with_header("Bridge-Error", "\x7F"), "Bridge error header value must be a string"},
      {with_header("Bridge-Error", "1.5"), "Bridge error header value must be a numeric string"},
  };
  for (const Case& c : cases) {
    const SchemeResponse response = response_of(c.request);
    EXPECT_EQ(response.status, 500) << c.text;
    EXPECT_EQ(*find_header(response.headers, "Content-Type"), "text/plain") << c.text;
    EXPECT_EQ(text_of(response.body), c.text);
  }

  // The parser's message goes on after its prefix, so this case stays out of the table of exact
  // texts.
  const SchemeResponse parse_error = response_of(bad_json);
  EXPECT_EQ(parse_error.status, 500);
  EXPECT_TRUE(text_of(parse_error.body).starts_with("[json.exception.parse_error"))
      << text_of(parse_error.body);
}

TEST(SchemeRequest, BuildsTheMessage) {
  const InvokeMessage message = message_of(valid_request());
  // The command is the path without its first slash, percent-decoded.
  EXPECT_EQ(message.command, "plugin:app|name");
  EXPECT_EQ(message.callback, 11u);
  EXPECT_EQ(message.error, 12u);
  EXPECT_EQ(message.origin, "https://app.talvero.be");
  EXPECT_EQ(message.invoke_key, "the-key");
  EXPECT_EQ(std::get<json>(message.body), json({{"a", 1}}));
  // Headers that were read into fields stay in the list as well, so all five are still there.
  EXPECT_EQ(message.headers.size(), 5u);
}

TEST(SchemeRequest, CallbackValues) {
  struct Case {
    const char* value;
    CallbackId id;
  };
  // A plus sign and leading zeros are accepted, and 4294967295 is the largest value that 32 bits
  // hold.
  for (const Case c : {Case{"+42", 42}, Case{"0", 0}, Case{"007", 7}, Case{"4294967295", 4294967295u}}) {
    EXPECT_EQ(message_of(with_header("Bridge-Callback", c.value)).callback, c.id) << c.value;
    EXPECT_EQ(message_of(with_header("Bridge-Error", c.value)).error, c.id) << c.value;
  }
}

TEST(SchemeRequest, BodiesByContentType) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::optional<json> expect_json;  // nothing: raw bytes expected
  };
  // The body is parsed when the type is application/json, whatever its case, the spaces around it
  // or its parameters. The same text [1,2] becomes an array under that type and stays five raw
  // bytes under application/octet-stream.
  const std::vector<Case> cases = {
      {"application/json", "", json::object()},
      {"application/json; charset=utf-8", "", json::object()},
      {"Application/JSON", "[1,2]", json::array({1, 2})},
      {" application/json ;charset=\"utf-8\"", "null", json(nullptr)},
      {"application/octet-stream", "[1,2]", std::nullopt},
      {std::nullopt, "{}", std::nullopt},            // absent: bytes
      {"application/json\x01", "{}", std::nullopt},  // not visible ASCII: bytes
  };
  for (const Case& c : cases) {
    SchemeRequest request = with_header("Content-Type", c.content_type);
    request.body = bytes_of(c.body);
    const InvokeMessage message = message_of(request);
    if (c.expect_json) {
      // A failed ASSERT leaves the test here, so std::get below is not reached with the wrong kind
      // of body.
      ASSERT_TRUE(std::holds_alternative<json>(message.body)) << c.body;
      EXPECT_EQ(std::get<json>(message.body), *c.expect_json);
    } else {
      ASSERT_TRUE(std::holds_alternative<Bytes>(message.body)) << c.body;
      EXPECT_EQ(std::get<Bytes>(message.body), bytes_of(c.body));
    }
  }
}

TEST(SchemeRequest, CommandIsPercentDecodedWithReplacementCharacters) {
  struct Case {
    const char* path;
    const char* command;
  };
  // Bytes that are no valid UTF-8 become U+FFFD, written EF BF BD. The cut-off sequence E2 82
  // gives one of them. ED A0 80 gives three, because A0 may not follow ED and each byte then
  // counts as an error by itself. A percent sign without two hex digits stays as it is, and only
  // the first slash is removed. One expected text is split in two because the b would otherwise be
  // read as part of the hex escape before it.
  const Case cases[] = {
      {"/open_downloads_folder", "open_downloads_folder"},
      {"/plugin%3Anotification%7Cnotify", "plugin:notification|notify"},
      {"/caf%C3%A9", "caf\xC3\xA9"},
      {"/a%FFb",
       "a\xEF\xBF\xBD"
       "b"},
      {"/%E2%82", "\xEF\xBF\xBD"},
      {"/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate half
      {"/100%", "100%"},
      {"/%zz", "%zz"},
      {"//x", "/x"},
  };
  for (const Case& c : cases) {
    SchemeRequest request = valid_request();
    request.path = c.path;
    EXPECT_EQ(message_of(request).command, c.command) << c.path;
  }
}

// The one case fold of names that ignore case (header names, URL schemes and hosts,
// accelerator keys): ASCII letters only, never a byte of a UTF-8 sequence, whatever
// the locale would say.
TEST(TextHelpers, AsciiCaseFold) {
  // The signs at the end are the neighbours of the letter ranges: @ and [ enclose A to Z, the
  // backtick and { enclose a to z. A range check that is off by one would change them.
  EXPECT_EQ(util::fold_ascii("Content-TYPE az@[`{"), "content-type az@[`{");
  EXPECT_EQ(util::fold_ascii("\xC3\x89T\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // ÉTé: É stays É
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // The sign pairs differ by 0x20, just as the two cases of a letter do, so a fold that set this
  // bit without looking at the range would call them equal.
  const Case cases[] = {
      {"Content-Type", "content-type", true}, {"CTRL", "ctrl", true},        {"", "", true},
      {"\xC3\x89", "\xC3\xA9", false},        {"@", "`", false},               {"ab", "abc", false},
      {"Z", "z", true},                         {"[", "{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(util::equals_ignore_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(SchemeRequest, ResponseFromReply) {
  struct Case {
    InvokeReply reply;
    const char* content_type;
    const char* marker;
    std::string body;
  };
  // The binary body needs its length of 2, since the text would otherwise end at the zero byte. An
  // error text is sent as a JSON string, so its quotes are part of the body.
  const std::vector<Case> cases = {
      {InvokeReply::ok_json(nullptr), "application/json", "ok", "null"},
      {InvokeReply::ok_json({{"a", "b"}}), "application/json", "ok", R"({"a":"b"})"},
      {InvokeReply::ok_bytes({0, 255}), "application/octet-stream", "ok", std::string("\0\xFF", 2)},
      {InvokeReply::error_text("Command x not found"), "application/json", "error",
       "\"Command x not found\""},
  };
  for (const Case& c : cases) {
    const SchemeResponse response = scheme_response_from_reply(c.reply);
    // An error reply has status 200 too: the command was reached and answered, and the page learns
    // the outcome from Bridge-Response. In the tests above, 405 and 500 mark requests that did not
    // become a message.
    EXPECT_EQ(response.status, 200);
    expect_cors(response);
    EXPECT_EQ(*find_header(response.headers, "Content-Type"), c.content_type);
    EXPECT_EQ(*find_header(response.headers, "Bridge-Response"), c.marker);
    EXPECT_EQ(text_of(response.body), c.body);
  }
}

}  // namespace
}  // namespace talvero::bridge
