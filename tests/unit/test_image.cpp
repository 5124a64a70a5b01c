// The `image` family: argument checks before anything is allocated, and the pixels
// kept per page.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "families/image/image.hpp"
#include "util/text.hpp"

namespace talvero::families {
namespace {

using namespace std::string_literals;

// Runs the image family's commands against a fake codec, so a test decides what a decode yields
// and when it happens. send() passes a call to the family's record, and the sink writes a Reply
// into a shared optional; call() reads that optional at once, so it suits commands that answer
// before handle() returns. Slow work waits in `blocking` until a test runs it. Tests judge a
// command by its reply and by how many images the table holds afterwards. The base64 decoder is
// also tested directly, with a small size limit.
struct Reply {
  bool ok = false;
  bridge::InvokeReply raw;
  json value;  // null for bytes
};

struct Fixture {
  ResourceTable table;
  std::vector<std::function<void()>> blocking;  // work handed to the "worker"
  int decoded = 0;
  // Declared after the table, the queue and the counter, because members are built in order and
  // destroyed in reverse: what the family and the codec lambdas refer to must exist first and go
  // last. The lambdas hold `this`, so a Fixture must stay where it was made.
  Family family = make_image_family(
      table, ImageCodec{
                 .decode = [this](std::span<const std::uint8_t> bytes) -> util::Result<util::RgbaImage> {
                   ++decoded;
                   // Reading the first byte needs a non-empty span, so the family has to answer
                   // empty input itself, as the "no image data" cases below expect.
                   if (bytes[0] != 'P') return util::Error{"cannot decode the image: not an image"};
                   // 1 x 2 pixels of 4 bytes each make the 8 bytes.
                   return util::RgbaImage{1, 2, std::vector<std::uint8_t>(8, 7)};
                 },
                 .decode_file = [](const std::string&) -> util::Result<util::RgbaImage> {
                   // The path is ignored and no file is opened, so the tests can name one that
                   // does not exist.
                   return util::RgbaImage{2, 1, std::vector<std::uint8_t>(8, 9)};
                 },
                 .run_blocking = [this](std::function<void()> work) { blocking.push_back(std::move(work)); },
             });

  // The reply, which may come later (after the blocking work ran).
  std::shared_ptr<std::optional<Reply>> send(std::string command, json body, bridge::OwnerId owner = 1,
                                             std::uint64_t generation = 0) {
    // Shared with the sink, which may write long after send() has returned. An empty optional
    // means that no reply has come yet.
    auto reply = std::make_shared<std::optional<Reply>>();
    bridge::CommandCall c;
    c.command = std::move(command);
    c.body = std::move(body);
    c.context.owner = owner;
    c.context.document_generation = generation;
    bridge::ReplySink sink([reply](bridge::InvokeReply r) {
      // A reply of raw bytes has no JSON text, so `value` stays null and a test reads the pixels
      // from `raw`.
      const auto* text = r.json_text();
      *reply = Reply{r.is_ok(), r, text ? json::parse(*text) : json()};
    });
    family.record().handle(std::move(c), sink);
    return reply;
  }
  std::optional<Reply> call(std::string command, json body, bridge::OwnerId owner = 1) {
    return *send(std::move(command), std::move(body), owner);
  }
};

// `value` is an int so that a case can ask for 256, one more than a byte holds.
json bytes(std::size_t n, int value = 1) { return json(std::vector<int>(n, value)); }

TEST(ImageFamily, NewChecksSizeAndBytesBeforeKeepingAnything) {
  struct Case {
    json args;
    std::string error;  // empty: accepted
  };
  // Finishes a message that starts with the size. 16385 x 1 breaks only the side limit; 4097 x
  // 4096 is 16781312 pixels and breaks only the total. 4294967295 squared still fits 64 bits, but
  // times 4 it would wrap. These cases pass 4 bytes and still expect the size error, so the size
  // must be judged before the byte count.
  const std::string big = "pixels is too large (at most 16384 pixels a side and 16777216 pixels in all)";
  const std::vector<Case> cases = {
      {{{"rgba", bytes(8)}, {"width", 1}, {"height", 2}}, ""},
      {{{"rgba", bytes(0)}, {"width", 0}, {"height", 0}},
       "invalid args `rgba` for command `new`: an image of 0 x 0 pixels is empty"},
      {{{"rgba", bytes(0)}, {"width", 0}, {"height", 5}},
       "invalid args `rgba` for command `new`: an image of 0 x 5 pixels is empty"},
      {{{"rgba", bytes(4)}, {"width", 16385}, {"height", 1}},
       "invalid args `rgba` for command `new`: an image of 16385 x 1 " + big},
      {{{"rgba", bytes(4)}, {"width", 4097}, {"height", 4096}},
       "invalid args `rgba` for command `new`: an image of 4097 x 4096 " + big},
      {{{"rgba", bytes(4)}, {"width", 4294967295u}, {"height", 4294967295u}},
       "invalid args `rgba` for command `new`: an image of 4294967295 x 4294967295 " + big},
      {{{"rgba", bytes(7)}, {"width", 1}, {"height", 2}},
       "invalid args `rgba` for command `new`: 7 bytes of RGBA do not make an image of 1 x 2 pixels, which needs 8"},
      {{{"rgba", bytes(9)}, {"width", 1}, {"height", 2}},
       "invalid args `rgba` for command `new`: 9 bytes of RGBA do not make an image of 1 x 2 pixels, which needs 8"},
      {{{"rgba", bytes(4, 256)}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: expected bytes (integers from 0 to 255), got 256"},
      {{{"rgba", json::array({1, 2, -3, 4})}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: expected bytes (integers from 0 to 255), got -3"},
      {{{"rgba", "AQIDBA=="}, {"width", 1}, {"height", 1}}, ""},  // base64, as the page API sends it
      {{{"rgba", "AQID"}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: 3 bytes of RGBA do not make an image of 1 x 1 pixels, which needs 4"},
      {{{"rgba", "AQID BA="}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: base64 text holds byte 32 at 4"},
      {{{"rgba", json::object()}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: expected base64 text or an array of bytes, got an object"},
      {{{"width", 1}, {"height", 1}}, "command new missing required key rgba"},
      {{{"rgba", bytes(4)}, {"width", -1}, {"height", 1}},
       "invalid args `width` for command `new`: expected an integer from 0 to 4294967295, got -1"},
  };
  for (const Case& c : cases) {
    // A new fixture per case, so the table's size counts this image alone.
    Fixture f;
    auto reply = f.call("new", c.args);
    ASSERT_TRUE(reply) << c.args.dump();
    if (c.error.empty()) {
      EXPECT_TRUE(reply->ok) << reply->value;
      EXPECT_EQ(f.table.size(), 1u);
    } else {
      EXPECT_EQ(reply->value, c.error) << c.args.dump();
      EXPECT_EQ(f.table.size(), 0u);
    }
  }
}

TEST(ImageBase64, DecodesStandardPaddedTextAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::string bytes_or_error;  // the bytes, or the error after "!"
  };
  // In "AB==" the B stands for the bits 000001: the first two complete the byte and 0001 is left
  // over. Ignoring the rest would give "AA==" and "AB==" the same meaning.
  const std::string cut = "!base64 text ends in bits that belong to no byte";
  const Case cases[] = {
      {"", ""},
      {"AA==", std::string(1, '\0')},
      {"/+8=", "\xff\xef"},
      {"TWFu", "Man"},
      {"TWFueQ==", "Many"},
      {"TWE", "!base64 text of 3 characters: not a multiple of 4"},
      {"TWFu\n", "!base64 text of 5 characters: not a multiple of 4"},
      {"TW-u", "!base64 text holds '-' at 2"},  // the URL-safe alphabet
      {"TW_u", "!base64 text holds '_' at 2"},
      {"TW=u", "!base64 text holds '=' at 2"},  // padding inside
      {"T===", "!base64 text holds '=' at 1"},
      {"TW\r\nTW==", "!base64 text holds byte 13 at 2"},
      {std::string("TW\0u", 4), "!base64 text holds byte 0 at 2"},
      {"TWF\xc3", "!base64 text holds byte 195 at 3"},
      {"AB==", cut},  // one byte, and bits left over
      {"AAB=", cut},
      {"AAAAAAAA", "!base64 text of 6 bytes: more than 5"},
      {"AAAAAAA=", "\0\0\0\0\0"s},
  };
  for (const Case& c : cases) {
    // The limit of 5 bytes lets "AAAAAAA=" through, which holds exactly 5, and refuses "AAAAAAAA",
    // which holds 6.
    const auto decoded = decode_base64(c.text, 5);
    if (c.bytes_or_error.starts_with('!')) {
      // error() is read only after a failure; an unexpected success becomes "(decoded)", which
      // matches no expected text.
      EXPECT_EQ(decoded ? std::string("(decoded)") : decoded.error(), c.bytes_or_error.substr(1)) << c.text;
    } else {
      ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
      EXPECT_EQ(std::string(decoded.value().begin(), decoded.value().end()), c.bytes_or_error) << c.text;
    }
  }
  // Every byte value and every length of a last group, against the program's encoder.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // Divided by 3 these lengths leave 2, 0 and 1, so the last group ends in one "=", none and two.
  // Only 256 reaches the byte value 255.
  for (std::size_t n : {254u, 255u, 256u}) {
    const std::vector<std::uint8_t> bytes(all.begin(), all.begin() + static_cast<long>(n));
    const auto decoded = decode_base64(util::base64_encode(bytes), image_max_encoded_bytes);
    ASSERT_TRUE(decoded) << n;
    EXPECT_EQ(decoded.value(), bytes);
  }
}

TEST(ImageFamily, PixelsAndSizeBelongToThePageThatMadeTheImage) {
  Fixture f;
  // Twelve different values for 3 x 1 pixels, so swapped channels or pixels would show.
  std::vector<int> rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  auto made = f.call("new", {{"rgba", rgba}, {"width", 3}, {"height", 1}});
  ASSERT_TRUE(made && made->ok);
  const json rid = made->value;

  auto pixels = f.call("rgba", {{"rid", rid}});
  ASSERT_TRUE(pixels && pixels->ok && pixels->raw.is_bytes());
  EXPECT_EQ(std::get<bridge::Bytes>(pixels->raw.body), bridge::Bytes(rgba.begin(), rgba.end()));
  EXPECT_EQ(f.call("size", {{"rid", rid}})->value, (json{{"width", 3}, {"height", 1}}));

  // Another page cannot read it, and a closed image is gone.
  EXPECT_EQ(f.call("rgba", {{"rid", rid}}, 2)->value, "resource " + rid.dump() + " not found");
  f.table.close(1, rid.get<ResourceId>());
  EXPECT_EQ(f.call("size", {{"rid", rid}})->value, "resource " + rid.dump() + " not found");
}

TEST(ImageFamily, LargeInputAndFilesAreDecodedAwayFromTheCaller) {
  Fixture f;
  // Small input: decoded at once.
  auto small = f.call("from_bytes", {{"bytes", json::array({'P', 'N', 'G'})}});
  ASSERT_TRUE(small && small->ok);
  EXPECT_EQ(f.call("size", {{"rid", small->value}})->value, (json{{"width", 1}, {"height", 2}}));
  EXPECT_EQ(f.call("from_bytes", {{"bytes", json::array({'G', 'I', 'F'})}})->value,
            "cannot decode the image: not an image");
  EXPECT_EQ(f.call("from_bytes", {{"bytes", json::array()}})->value,
            "invalid args `bytes` for command `from_bytes`: no image data");
  EXPECT_TRUE(f.call("from_bytes", {{"bytes", util::base64_encode(std::vector<std::uint8_t>{'P', 'N', 'G'})}})->ok);
  EXPECT_EQ(f.call("from_bytes", {{"bytes", ""}})->value,
            "invalid args `bytes` for command `from_bytes`: no image data");

  // Large input and files: nothing happens until the worker runs.
  json large = bytes(image_inline_decode_max + 1, 'P');
  // One byte over the inline limit is enough to queue a decode, while a path is queued whatever
  // the file's size. The data is made of 'P' because the fake decoder looks at the first byte.
  for (auto [command, args] : {std::pair{"from_bytes", json{{"bytes", large}}},
                               std::pair{"from_path", json{{"path", "/tmp/x.png"}}}}) {
    // Work that has run stays in the queue, so without this the second round would find two
    // entries.
    f.blocking.clear();
    auto reply = f.send(command, args);
    EXPECT_FALSE(*reply) << command;
    ASSERT_EQ(f.blocking.size(), 1u);
    f.blocking.front()();
    ASSERT_TRUE(*reply && (*reply)->ok) << command;
  }
  // Two small inputs that decoded, the large one and the file. The refused inputs left nothing
  // behind.
  EXPECT_EQ(f.table.size(), 4u);
}

// A decode that finishes after its document was replaced, or its web view went, keeps
// nothing: the next document of the view never finds those pixels.
TEST(ImageFamily, ADecodeFinishedForAGoneDocumentIsFreed) {
  const json large{{"bytes", bytes(image_inline_decode_max + 1, 'P')}};
  for (const std::uint64_t shown_next : {std::uint64_t{3}, ResourceTable::no_document}) {
    Fixture f;
    // The second number is the document shown from now on, not the one that left: calls of
    // generation 2 are still accepted after this.
    f.table.document_gone({1, 2});
    auto kept = f.send("from_bytes", large, 1, 2);
    auto late = f.send("from_path", json{{"path", "/tmp/x.png"}}, 1, 2);
    // The queue keeps the order of the calls, so the front is `kept`, which finishes while
    // document 2 is still shown, and the back is `late`.
    f.blocking.front()();
    ASSERT_TRUE(*kept && (*kept)->ok);
    f.table.document_gone({1, shown_next});  // a reload, or the view is gone
    f.blocking.back()();
    ASSERT_TRUE(*late);
    EXPECT_EQ((*late)->value, document_gone_text);
    // Zero covers both ways to lose an image: `kept` was in the table and went with its document,
    // `late` must not get in.
    EXPECT_EQ(f.table.size(), 0u);
    EXPECT_EQ(f.call("size", {{"rid", (*kept)->value}}, 1)->value, "resource " + (*kept)->value.dump() + " not found");
  }
}

}  // namespace
}  // namespace talvero::families
