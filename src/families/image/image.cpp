#include "families/image/image.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

namespace talvero::families {

util::Result<void> check_image_size(std::uint64_t width, std::uint64_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0) return util::Error{"an image of " + size + " pixels is empty"};
  if (width > image_max_side || height > image_max_side || width * height > image_max_pixels) {
    return util::Error{"an image of " + size + " pixels is too large (at most " + std::to_string(image_max_side) +
                       " pixels a side and " + std::to_string(image_max_pixels) + " pixels in all)"};
  }
  return {};
}

util::Result<void> check_image_data(std::uint64_t width, std::uint64_t height, std::size_t byte_count) {
  if (auto size = check_image_size(width, height); !size) return size;
  const std::uint64_t expected = width * height * 4;
  if (byte_count != expected) {
    return util::Error{std::to_string(byte_count) + " bytes of RGBA do not make an image of " +
                       std::to_string(width) + " x " + std::to_string(height) + " pixels, which needs " +
                       std::to_string(expected)};
  }
  return {};
}

void from_json(const json& value, ByteArgument& out) {
  if (!value.is_array()) throw std::invalid_argument("expected an array of bytes, got " + detail::json_kind(value));
  if (value.size() > image_max_encoded_bytes)
    throw std::invalid_argument("more than " + std::to_string(image_max_encoded_bytes) + " bytes");
  out.bytes.clear();
  out.bytes.reserve(value.size());
  for (const auto& item : value) {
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
  const ResourceId rid = table.add(document, std::make_shared<Image>(std::move(decoded).value()));
  if (rid == 0) return sink.reject(std::string(document_gone_text));
  sink.resolve(rid);
}

}  // namespace

Family make_image_family(ResourceTable& table, ImageCodec codec) {
  auto host = std::make_shared<const ImageCodec>(std::move(codec));
  return Family(
      "image",
      {
          command("new", decode_new,
                  [&table](NewArgs args, const CommandCall& call, ReplySink& sink) {
                    util::RgbaImage data{args.width, args.height, std::move(args.rgba.bytes)};
                    sink.resolve(table.add(call.context.owner, std::make_shared<Image>(std::move(data))));
                  }),
          command("from_bytes", decode_bytes,
                  [&table, host](BytesArgs args, const CommandCall& call, ReplySink& sink) {
                    if (args.bytes.bytes.size() <= image_inline_decode_max) {
                      return answer_decoded(table, call.context.document(), host->decode(args.bytes.bytes), sink);
                    }
                    // std::function needs a copyable task: the sink travels in a shared box.
                    auto later = std::make_shared<ReplySink>(std::move(sink));
                    host->run_blocking([&table, host, document = call.context.document(),
                                        bytes = std::move(args.bytes.bytes), later] {
                      answer_decoded(table, document, host->decode(bytes), *later);
                    });
                  }),
          command("from_path", decode_path,
                  [&table, host](PathArgs args, const CommandCall& call, ReplySink& sink) {
                    auto later = std::make_shared<ReplySink>(std::move(sink));
                    host->run_blocking([&table, host, document = call.context.document(), path = std::move(args.path),
                                        later] {
                      answer_decoded(table, document, host->decode_file(path), *later);
                    });
                  }),
          command("rgba", decode_rid,
                  [&table](RidArgs args, const CommandCall& call, ReplySink& sink) {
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
