/*
 * Builds the commands that make images from raw pixels, encoded bytes or a file, and that read
 * pixels and size back by resource id. Argument decoders check the input before a handler runs.
 * Encoded input goes through the host's codec, at once when small and otherwise as a blocking
 * task, and both ways end in the same step, which checks the result again, stores it in the
 * resource table and answers. Handlers and pending tasks hold the table by reference, so it must
 * outlive both.
 */
#include "families/image/image.hpp"

#include <memory>
#include <string>
#include <stdexcept>
#include <utility>

namespace talvero::families {

util::Result<void> check_image_size(std::uint64_t width, std::uint64_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  // Without this test a zero side would pass the limits below, and check_image_data would accept
  // zero bytes for it.
  if (width == 0 || height == 0) return util::Error{"an image of " + size + " pixels is empty"};
  // The sides are tested first, so the product is at most 16384 x 16384 and cannot overflow. 16384
  // x 1024 is exactly the pixel limit and passes; 16384 x 1025 does not.
  if (width > image_max_side || height > image_max_side || width * height > image_max_pixels) {
    return util::Error{"an image of " + size + " pixels is too large (at most " + std::to_string(image_max_side) +
                       " pixels a side and " + std::to_string(image_max_pixels) + " pixels in all)"};
  }
  return {};
}

util::Result<void> check_image_data(std::uint64_t width, std::uint64_t height, std::size_t byte_count) {
  // Checking the size first keeps the product below from overflowing. A 2 x 3 image needs 24
  // bytes.
  if (auto size = check_image_size(width, height); !size) return size;
  const std::uint64_t expected = width * height * 4;
  if (byte_count != expected) {
    return util::Error{std::to_string(byte_count) + " bytes of RGBA do not make an image of " +
                       std::to_string(width) + " x " + std::to_string(height) + " pixels, which needs " +
                       std::to_string(expected)};
  }
  return {};
}

// Gathers six bits per character and writes three bytes after each full group of four: "AQID" has
// the values 0, 16, 8, 3 and gives the bytes 1, 2, 3. Empty text gives an empty vector, not an
// error.
util::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::size_t max_bytes) {
  if (text.size() % 4 != 0) {
    return util::Error{"base64 text of " + std::to_string(text.size()) + " characters: not a multiple of 4"};
  }
  // Four characters make three bytes, less one for each '=' at the end: "AQ==" gives 3 - 2 = 1.
  // The subtraction cannot go below zero, since padded text has at least four characters here.
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  const std::size_t size = text.size() / 4 * 3 - padding;
  if (size > max_bytes) {
    return util::Error{"base64 text of " + std::to_string(size) + " bytes: more than " + std::to_string(max_bytes)};
  }
  const auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(size);
  // Only the counted padding is left out of the loop. Any other '=' has no sextet and is refused:
  // "A===" fails at position 1.
  const std::size_t data_end = text.size() - padding;
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < data_end; ++i) {
    const int value = sextet(text[i]);
    if (value < 0) {
      // Through unsigned char, a byte above 127 prints as a positive number even where char is
      // signed.
      const auto byte = static_cast<unsigned char>(text[i]);
      const std::string shown =
          byte >= 0x21 && byte <= 0x7e ? "'" + std::string(1, text[i]) + "'" : "byte " + std::to_string(byte);
      return util::Error{"base64 text holds " + shown + " at " + std::to_string(i)};
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (i % 4 == 3) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
    }
  }
  // The last group: 2 characters (one byte) or 3 (two bytes), whose unused bits are zero.
  if (padding == 2) {
    // Two characters carry 12 bits, of which the top 8 are the byte. "AQ==" leaves bits at 16 and
    // gives 1; "AR==" leaves 17, whose low four bits are not zero, and is refused.
    if ((bits & 0xf) != 0) return util::Error{"base64 text ends in bits that belong to no byte"};
    out.push_back(static_cast<std::uint8_t>(bits >> 4));
  } else if (padding == 1) {
    // Three characters carry 18 bits: two bytes and two spare bits. "AQI=" leaves 1032, which
    // gives 1 and 2.
    if ((bits & 0x3) != 0) return util::Error{"base64 text ends in bits that belong to no byte"};
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

// Reports failure by throwing, because convert_argument reaches it through the JSON library's get
// and turns the exception's text into the reason for the refusal.
void from_json(const json& value, ByteArgument& out) {
  if (value.is_string()) {
    auto decoded = decode_base64(value.get_ref<const std::string&>(), image_max_encoded_bytes);
    if (!decoded) throw std::invalid_argument(decoded.error());
    out.bytes = std::move(decoded).value();
    return;
  }
  if (!value.is_array()) {
    throw std::invalid_argument("expected base64 text or an array of bytes, got " + detail::json_kind(value));
  }
  if (value.size() > image_max_encoded_bytes)
    throw std::invalid_argument("more than " + std::to_string(image_max_encoded_bytes) + " bytes");
  out.bytes.clear();
  out.bytes.reserve(value.size());
  for (const auto& item : value) {
    // A float is refused even when whole, so 2.0 fails here although to_unsigned would take it.
    const bool is_byte = (item.is_number_unsigned() && item.get<std::uint64_t>() <= 255) ||
                         (item.is_number_integer() && item.get<std::int64_t>() >= 0 && item.get<std::int64_t>() <= 255);
    if (!is_byte) {
      throw std::invalid_argument("expected bytes (integers from 0 to 255), got " +
                                  (item.is_number() ? item.dump() : detail::json_kind(item)));
    }
    out.bytes.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
  }
}

namespace {

struct NewArgs {
  ByteArgument rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
NewArgs decode_new(ArgReader& r) {
  // A braced list is evaluated left to right, so when several arguments are bad the error is about
  // the first in this order.
  NewArgs args{r.required<ByteArgument>("rgba"), r.required<std::uint32_t>("width"),
               r.required<std::uint32_t>("height")};
  if (r.failed()) return args;
  if (auto data = check_image_data(args.width, args.height, args.rgba.bytes.size()); !data) {
    r.invalid("rgba", data.error());
  }
  return args;
}

struct BytesArgs {
  ByteArgument bytes;
};
BytesArgs decode_bytes(ArgReader& r) {
  BytesArgs args{r.required<ByteArgument>("bytes")};
  if (r.failed()) return args;
  // Empty text and an empty array both convert without error, so they are stopped here, before the
  // codec sees them.
  if (args.bytes.bytes.empty()) r.invalid("bytes", "no image data");
  if (args.bytes.bytes.size() > image_max_encoded_bytes)
    r.invalid("bytes", "more than " + std::to_string(image_max_encoded_bytes) + " bytes of image data");
  return args;
}

struct PathArgs {
  std::string path;
};
PathArgs decode_path(ArgReader& r) {
  PathArgs args{r.required<std::string>("path")};
  if (!r.failed() && args.path.empty()) r.invalid("path", "empty path");
  return args;
}

struct RidArgs {
  ResourceId rid = 0;
};
RidArgs decode_rid(ArgReader& r) { return {r.required<ResourceId>("rid")}; }

// Answers the decoded image as a new resource of `document`, or the decoder's error.
// A document that has gone meanwhile gets nothing, and the pixels are freed.
void answer_decoded(ResourceTable& table, bridge::DocumentRef document, util::Result<util::RgbaImage> decoded,
                    ReplySink& sink) {
  if (!decoded) return sink.reject(decoded.error());
  const util::RgbaImage& data = decoded.value();
  // The decoder promised this; hold it to it.
  if (auto fits = check_image_data(data.width, data.height, data.rgba.size()); !fits) return sink.reject(fits.error());
  // `data` refers into `decoded`, which is moved from here, so the checks must come before this
  // line and `data` must not be read after it.
  const ResourceId rid = table.add(document, std::make_shared<Image>(std::move(decoded).value()));
  if (rid == 0) return sink.reject(std::string(document_gone_text));
  sink.resolve(rid);
}

}  // namespace

Family make_image_family(ResourceTable& table, ImageCodec codec) {
  // Handlers and queued tasks share this codec, so it lives until the last of them is gone, even
  // if the family goes first.
  auto host = std::make_shared<const ImageCodec>(std::move(codec));
  return Family(
      "image",
      {
          command("new", decode_new,
                  [&table](NewArgs args, const CommandCall& call, ReplySink& sink) {
                    // decode_new has already matched the byte count to the sides, so the pixels
                    // are stored without another check.
                    util::RgbaImage data{args.width, args.height, std::move(args.rgba.bytes)};
                    sink.resolve(table.add(call.context.owner, std::make_shared<Image>(std::move(data))));
                  }),
          command("from_bytes", decode_bytes,
                  [&table, host](BytesArgs args, const CommandCall& call, ReplySink& sink) {
                    // Input of exactly 65536 bytes is still decoded here; one byte more goes to
                    // run_blocking.
                    if (args.bytes.bytes.size() <= image_inline_decode_max) {
                      return answer_decoded(table, call.context.document(), host->decode(args.bytes.bytes), sink);
                    }
                    // std::function needs a copyable task: the sink travels in a shared box.
                    auto later = std::make_shared<ReplySink>(std::move(sink));
                    // The task may run after this handler has returned, so it owns the bytes and
                    // takes the document from the call now, without keeping a reference to `call`
                    // or `args`.
                    host->run_blocking([&table, host, document = call.context.document(),
                                        bytes = std::move(args.bytes.bytes), later] {
                      answer_decoded(table, document, host->decode(bytes), *later);
                    });
                  }),
          command("from_path", decode_path,
                  [&table, host](PathArgs args, const CommandCall& call, ReplySink& sink) {
                    auto later = std::make_shared<ReplySink>(std::move(sink));
                    // Files take this way whatever their size, since reading one can block too.
                    host->run_blocking([&table, host, document = call.context.document(), path = std::move(args.path),
                                        later] {
                      answer_decoded(table, document, host->decode_file(path), *later);
                    });
                  }),
          command("rgba", decode_rid,
                  [&table](RidArgs args, const CommandCall& call, ReplySink& sink) {
                    // The id is looked up together with the caller's owner, and a failed lookup
                    // rejects with the table's own error text.
                    auto image = table.get<Image>(call.context.owner, args.rid);
                    if (!image) return sink.reject(image.error());
                    sink.resolve_bytes(image.value()->data().rgba);
                  }),
          command("size", decode_rid,
                  [&table](RidArgs args, const CommandCall& call, ReplySink& sink) {
                    auto image = table.get<Image>(call.context.owner, args.rid);
                    if (!image) return sink.reject(image.error());
                    const util::RgbaImage& data = image.value()->data();
                    sink.resolve(json{{"width", data.width}, {"height", data.height}});
                  }),
      });
}

}  // namespace talvero::families
