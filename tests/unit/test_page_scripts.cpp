/*
 * Renders the list of scripts a webview gets and checks their order, their filled placeholders and
 * where the invoke keys appear. Rendered builds the list twice from the same input, once for own
 * pages and once for remote ones. The tests pick scripts by position, 2 being the transport and 3
 * the metadata, so a script inserted before these shifts the indexes used here. The helpers for
 * origins, templates and string literals are also called directly.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_scripts.hpp"
#include "families/embedded.hpp"

namespace {

using talvero::bridge::BridgeScripts;
using talvero::bridge::FamilyScript;
using talvero::bridge::TemplateValue;

// Valid Z85 keys using the characters closest to breaking a literal.
constexpr std::string_view key = "{}[]()<>&?@%$#*!/^=+";
// The three keys share no long run of characters, so a count of one cannot pick up another. None
// holds a quote or a backslash, so each appears unchanged inside a script's string literal and can
// be searched for as it is.
constexpr std::string_view remote_key = "abcdefghij0123456789";
constexpr std::string_view scheme_key = "ABCDEFGHIJ.-:+=^!/*?";
constexpr talvero::bridge::InvokeKeys keys{"https://app.talvero.be", key, remote_key, scheme_key};

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" is found twice in "aaa".
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + 1)) {
    ++n;
  }
  return n;
}

// Members are initialised in the order declared, so `families` and `apis` must stay above the two
// lists that are rendered from them. The quotes in the webview's label are there to test escaping.
struct Rendered {
  std::array<FamilyScript, 3> families{{
      {"shell", "/* shell */"},
      {"path", talvero::families::family_path},
      {"window", talvero::families::family_window},
  }};
  std::array<std::string_view, 2> apis{{talvero::families::api_core, "/* notification api */"}};
  std::vector<std::string> scripts =
      talvero::bridge::BridgeScripts(keys, families, apis).for_webview("main", "view \"1\"", talvero::bridge::PageKind::own);
  std::vector<std::string> remote =
      talvero::bridge::BridgeScripts(keys, families, apis).for_webview("main", "view \"1\"", talvero::bridge::PageKind::remote);
};

TEST(PageScripts, RegistrationOrder) {
  const Rendered r;
  // Five fixed scripts, three families and two APIs make ten. The assertion stops the test here
  // because the lines below index the list.
  ASSERT_EQ(r.scripts.size(), 10u);
  EXPECT_EQ(r.scripts[0], talvero::bridge::ipc_object_script);
  EXPECT_EQ(r.scripts[1], talvero::bridge::bridge_init);
  EXPECT_NE(r.scripts[2].find("'postMessage'"), std::string::npos);  // transport
  EXPECT_NE(r.scripts[3].find("'metadata'"), std::string::npos);
  EXPECT_EQ(r.scripts[4], talvero::bridge::bridge_core);
  // The wrapper is spelled out once, so that wrap_family_script() is not checked only against
  // itself. The API scripts at the end go in unwrapped.
  EXPECT_EQ(r.scripts[5], "(function () { /* shell */ })();");
  EXPECT_EQ(r.scripts[6], talvero::bridge::wrap_family_script(talvero::families::family_path));
  EXPECT_EQ(r.scripts[7], talvero::bridge::wrap_family_script(talvero::families::family_window));
  EXPECT_EQ(r.scripts[8], talvero::families::api_core);
  EXPECT_EQ(r.scripts[9], "/* notification api */");
}

TEST(PageScripts, InvokeKeysOnlyInsideTheTransportClosure) {
  const Rendered r;
  for (std::size_t i = 0; i < r.scripts.size(); ++i) {
    EXPECT_EQ(count(r.scripts[i], key), i == 2 ? 1u : 0u) << "script " << i;
    EXPECT_EQ(count(r.scripts[i], remote_key), i == 2 ? 1u : 0u) << "script " << i;
    EXPECT_EQ(count(r.scripts[i], scheme_key), i == 2 ? 1u : 0u) << "script " << i;
  }
  // The copy for other documents holds the remote key and nothing of the platform's.
  ASSERT_EQ(r.remote.size(), r.scripts.size());
  for (std::size_t i = 0; i < r.remote.size(); ++i) {
    EXPECT_EQ(count(r.remote[i], key), 0u) << "script " << i;
    EXPECT_EQ(count(r.remote[i], scheme_key), 0u) << "script " << i;
    // The transport is the one script that may depend on the kind of page.
    if (i != 2) {
      EXPECT_EQ(r.remote[i], r.scripts[i]) << "script " << i;
    }
  }
  EXPECT_NE(r.remote[2].find("const ownKey = null;"), std::string::npos);
  EXPECT_NE(r.remote[2].find("const ownSchemeKey = null;"), std::string::npos);
  EXPECT_NE(r.remote[2].find("const remoteKey = \"" + std::string(remote_key) + "\";"), std::string::npos);
  // Held by constants of the closure, not by a property of any page object; the
  // platform's key is taken only in a document whose security origin (not its address)
  // is the platform's.
  const std::string& transport = r.scripts[2];
  EXPECT_NE(transport.find("const ownKey = \"" + std::string(key) + "\";"), std::string::npos);
  EXPECT_NE(transport.find("const ownOrigin = \"https://app.talvero.be\";"), std::string::npos);
  EXPECT_NE(transport.find("const documentOrigin = self.origin;"), std::string::npos);
  EXPECT_NE(transport.find("documentOrigin === ownOrigin ? ownKey : remoteKey"), std::string::npos);
  EXPECT_EQ(transport.find("location.origin"), std::string::npos);
  // The scheme key goes into one place only: the headers of the scheme requests that
  // the transport sends with its own fetch, never into the relay's message.
  EXPECT_NE(transport.find("const ownSchemeKey = \"" + std::string(scheme_key) + "\";"), std::string::npos);
  // Once where the constant is declared and once where the header is set; a further use anywhere
  // in the transport fails here.
  EXPECT_EQ(count(transport, "ownSchemeKey"), 2u);
  EXPECT_NE(transport.find("headers['Bridge-Scheme-Key'] = ownSchemeKey;"), std::string::npos);
  // Cuts out the rest of the line that builds the key part of the message and checks that the
  // scheme key is not named in it.
  const auto member = transport.find("const keyMember = ");
  ASSERT_NE(member, std::string::npos);
  EXPECT_EQ(transport.substr(member, transport.find('\n', member) - member).find("ownSchemeKey"), std::string::npos);
  EXPECT_LT(transport.find("(function () {"), transport.find(key));
  // The page sees the document's token and the transport's entry, nothing else.
  EXPECT_EQ(count(transport, "defineProperty"), 2u);
  // With only `value` given, defineProperty makes a property that cannot be reassigned, redefined
  // or listed by enumeration.
  EXPECT_NE(transport.find("defineProperty(window.__BRIDGE_INTERNALS__, 'documentToken', { value: documentToken })"),
            std::string::npos);
  EXPECT_NE(transport.find("defineProperty(window.__BRIDGE_INTERNALS__, 'postMessage', { value: postMessage })"),
            std::string::npos);
}

TEST(PageScripts, OwnPagesByOrigin) {
  using talvero::bridge::origin_of_url;
  using talvero::bridge::own_page_url_patterns;
  EXPECT_EQ(origin_of_url("https://app.talvero.be/"), "https://app.talvero.be");
  // 443 is the default port of https and is dropped, so both spellings of the address give one
  // origin.
  EXPECT_EQ(origin_of_url("https://app.talvero.be:443/x"), "https://app.talvero.be");
  EXPECT_EQ(origin_of_url("http://127.0.0.1:38417/"), "http://127.0.0.1:38417");
  // Text without an origin gives an empty string and not an error.
  EXPECT_EQ(origin_of_url("not a url"), "");
  EXPECT_EQ(own_page_url_patterns("https://app.talvero.be"), std::vector<std::string>{"https://app.talvero.be/*"});
  // The pattern leaves out the port, while the origin that the transport compares with self.origin
  // keeps it.
  EXPECT_EQ(own_page_url_patterns("http://127.0.0.1:38417"), std::vector<std::string>{"http://127.0.0.1/*"});
}

TEST(PageScripts, PlaceholdersAllFilled) {
  const Rendered r;
  for (const std::string& script : r.scripts) {
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos) << script.substr(0, 200);
  }
  const std::string& transport = r.scripts[2];
  EXPECT_NE(transport.find("const osName = \"linux\";"), std::string::npos);
  // 4194304 is 4 * 1024 * 1024.
  EXPECT_NE(transport.find("const maxMessageLength = 4194304;"), std::string::npos);
  EXPECT_NE(transport.find("const fetchChannelDataCommand = \"plugin:__BRIDGE_CHANNEL__|fetch\";"),
            std::string::npos);
  // The encoder's source is pasted in right after the equals sign, so it has to be a single
  // JavaScript expression.
  EXPECT_NE(transport.find("const processIpcMessage = " + std::string(talvero::bridge::bridge_encoder)),
            std::string::npos);
  // Labels are JSON strings.
  EXPECT_NE(r.scripts[3].find("currentWindow: { label: \"main\" }"), std::string::npos);
  EXPECT_NE(r.scripts[3].find("currentWebview: { label: \"view \\\"1\\\"\" }"), std::string::npos);
}

TEST(PageScripts, TransportRenderedOncePerProcess) {
  const std::array<FamilyScript, 1> families{{{"path", talvero::families::family_path}}};
  const std::array<std::string_view, 1> apis{{talvero::families::api_core}};
  const BridgeScripts scripts(keys, families, apis);
  const auto a = scripts.for_webview("main", "main", talvero::bridge::PageKind::own);
  const auto b = scripts.for_webview("other", "main", talvero::bridge::PageKind::own);
  // Labels do not enter the transport, so two windows get the same text; the metadata is where
  // they differ.
  EXPECT_EQ(a[2], b[2]);
  EXPECT_NE(a[3], b[3]);
  EXPECT_NE(b[3].find("currentWindow: { label: \"other\" }"), std::string::npos);
}

TEST(PageScripts, FillTemplateIsOnePass) {
  // The value of "a" looks like a placeholder itself, which would show up a second pass. "ab"
  // begins with another name, so names have to be matched whole up to the closing underscores.
  const std::array values{TemplateValue{"a", "__TEMPLATE_b__"}, TemplateValue{"b", "B"},
                          TemplateValue{"ab", "AB"}};
  struct Case {
    std::string_view text, expected;
  };
  // In the second case four underscores meet: two close the first placeholder and two open the
  // next. An unclosed placeholder stays as it is.
  for (const auto& [text, expected] : std::array<Case, 7>{{
           {"x = __TEMPLATE_a__;", "x = __TEMPLATE_b__;"},  // a value is not filled in again
           {"__TEMPLATE_b____TEMPLATE_b__", "BB"},
           {"__TEMPLATE_ab__", "AB"},
           {"__TEMPLATE_c__ __TEMPLATE_b__", "__TEMPLATE_c__ B"},  // unknown names stay
           {"__TEMPLATE_b_", "__TEMPLATE_b_"},
           {"__TEMPLATE_", "__TEMPLATE_"},
           {"", ""},
       }}) {
    EXPECT_EQ(talvero::bridge::fill_template(text, values), expected) << text;
  }
}

TEST(PageScripts, StringLiterals) {
  struct Case {
    std::string_view in, js, json;
  };
  for (const auto& [in, js, json] : std::array<Case, 5>{{
           {"main", "\"main\"", "\"main\""},
           {"a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
           {"line\nbreak\x7f", "\"line\\u000abreak\\u007f\"", "\"line\\nbreak\x7f\""},
           {"caf\xc3\xa9", "\"caf\xc3\xa9\"", "\"caf\xc3\xa9\""},
           {"bad\xff", "\"bad\xff\"", "\"bad\xef\xbf\xbd\""},  // JSON replaces invalid UTF-8
       }}) {
    EXPECT_EQ(talvero::bridge::js_string_literal(in), js) << in;
    EXPECT_EQ(talvero::bridge::json_string(in), json) << in;
  }
}

}  // namespace
