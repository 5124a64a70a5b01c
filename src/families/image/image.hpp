#pragma once
// The family `image`: RGBA images that pages hold as resources. Decoding of encoded
// files (PNG, JPEG, ICO, SVG, ...) is the host's (GdkPixbuf in the runtime); this side
// checks sizes before anything is allocated and keeps the pixels.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "families/family.hpp"
#include "families/resources.hpp"
#include "util/rgba_image.hpp"

namespace talvero::families {

// Limits of one image: each side at most 16384 pixels, and at most 16 Mi pixels
// (4096 x 4096; 64 MiB of RGBA) in all. Encoded input is at most 64 MiB.
inline constexpr std::uint32_t image_max_side = 16384;
inline constexpr std::uint64_t image_max_pixels = 16ull * 1024 * 1024;
inline constexpr std::size_t image_max_encoded_bytes = 64u * 1024 * 1024;
// The refusal of an image decoded for a document that has gone meanwhile (no page
// sees it: the reply is dropped with the document).
inline constexpr std::string_view document_gone_text = "the calling document is gone";
// Encoded input above this size is decoded on a worker thread, not the GUI thread.
inline constexpr std::size_t image_inline_decode_max = 64u * 1024;

// Whether width and height can make an image, and why not.
[[nodiscard]] util::Result<void> check_image_size(std::uint64_t width, std::uint64_t height);
// As above, and the byte count must be width x height x 4.
[[nodiscard]] util::Result<void> check_image_data(std::uint64_t width, std::uint64_t height,
                                                  std::size_t byte_count);

class Image : public Resource {
 public:
  explicit Image(util::RgbaImage data) : data_(std::move(data)) {}
  [[nodiscard]] const util::RgbaImage& data() const { return data_; }

 private:
  util::RgbaImage data_;
};

// What the family needs of the host.
struct ImageCodec {
  // Decodes an encoded image; must refuse (before allocating the pixels) one whose size
  // `check_image_size` refuses. Called on a worker thread for large input.
  std::function<util::Result<util::RgbaImage>(std::span<const std::uint8_t> encoded)> decode;
  // Reads and decodes a file. Called on a worker thread.
  std::function<util::Result<util::RgbaImage>(const std::string& path)> decode_file;
  // Runs blocking work away from the GUI thread.
  std::function<void(std::function<void()>)> run_blocking;
};

// Standard base64 (RFC 4648: the alphabet with '+' and '/', padded with '=' to a multiple
// of four characters, unused bits zero) and nothing else: no line breaks, spaces or
// URL-safe letters. Refuses text that would decode to more than `max_bytes`, before any
// allocation; the error says what is wrong and where.
[[nodiscard]] util::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text,
                                                                    std::size_t max_bytes);

// An argument that holds bytes: base64 text (what the page API sends: a third more than
// the bytes, where a JSON array of numbers takes up to four times as many), or a JSON
// array of numbers 0..255 (what a page's own call may send). At most
// `image_max_encoded_bytes` bytes either way.
struct ByteArgument {
  std::vector<std::uint8_t> bytes;
};
void from_json(const json& value, ByteArgument& out);

// The family "image": `new` ({rgba, width, height}), `from_bytes` ({bytes}), both bytes
// as `ByteArgument`, and `from_path` ({path}) answer a resource id; `rgba` ({rid}) answers
// the pixels as raw bytes; `size` ({rid}) answers {width, height}. `table` must outlive
// the family.
[[nodiscard]] Family make_image_family(ResourceTable& table, ImageCodec codec);

}  // namespace talvero::families
