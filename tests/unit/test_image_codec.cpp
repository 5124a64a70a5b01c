// Decoding encoded images with the host's decoder: formats, limits and broken input.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/gobject.hpp"
#include "runtime/gtk/image_codec.hpp"

namespace talvero::runtime {
namespace {

// A w x h image whose pixel (x, y) is (x, y, x + y, 200), encoded as `format`.
std::vector<std::uint8_t> encoded(int w, int h, const char* format = "png") {
  // With alpha and 8 bits a channel, a pixel takes 4 bytes, which the loop below relies on.
  // adopt() takes over the reference that gdk_pixbuf_new returns.
  auto pixbuf = util::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h));
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  // Rows may be padded, so a row is found by the stride and not by w * 4.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      guint8* p = pixels + y * stride + x * 4;
      p[0] = static_cast<guint8>(x), p[1] = static_cast<guint8>(y), p[2] = static_cast<guint8>(x + y), p[3] = 200;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // one. The last null ends the list of save options.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, format, nullptr, nullptr));
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

TEST(ImageCodec, DecodesPngToPackedRgba) {
  auto image = decode_image(encoded(5, 3));
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image.value().width, 5u);
  ASSERT_EQ(image.value().height, 3u);
  ASSERT_EQ(image.value().rgba.size(), 5u * 3 * 4);
  const auto& rgba = image.value().rgba;
  // Pixel (4, 2) is the last of 5 x 3: it starts at byte (2 * 5 + 4) * 4 = 56 of 60 and holds 4,
  // 2, 4 + 2 and 200. With colours multiplied by alpha the 4 would come back as 3.
  EXPECT_EQ(std::vector<int>(rgba.begin() + (2 * 5 + 4) * 4, rgba.begin() + (2 * 5 + 4) * 4 + 4),
            (std::vector<int>{4, 2, 6, 200}));
}

TEST(ImageCodec, OtherFormatsDecodeAndSvgIsOpaqueWhereItPaints) {
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2"><rect width="4" height="2" fill="#ff0000"/></svg>)";
  auto image = decode_image(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image.value().width, 4u);
  EXPECT_EQ(std::vector<int>(image.value().rgba.begin(), image.value().rgba.begin() + 4),
            (std::vector<int>{255, 0, 0, 255}));
  // JPEG loses detail and has no alpha, so the pixels cannot be compared with the source; the
  // width shows that the format was read.
  for (const char* format : {"jpeg", "bmp", "ico"}) {
    auto other = decode_image(encoded(8, 8, format));
    ASSERT_TRUE(other) << format << ": " << other.error();
    EXPECT_EQ(other.value().width, 8u) << format;
  }
}

TEST(ImageCodec, BrokenOrOversizedInputIsAnError) {
  const auto png = encoded(64, 64);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string error_part;
  };
  // An SVG that declares a huge canvas: refused by its size, not by the memory it takes.
  const std::string huge = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="20000"></svg>)";
  // Half of the PNG still has its header, while its first 8 bytes are just the signature. The huge
  // SVG would need 20000 * 20000 * 4 bytes, or 1.6 GB, though its text is tiny.
  const std::vector<Case> cases = {
      {"truncated png", std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2),
       "cannot decode the image: the data is truncated"},
      {"png header only", std::vector<std::uint8_t>(png.begin(), png.begin() + 8), "cannot decode the image: "},
      {"not an image", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "cannot decode the image: "},
      {"empty", {}, "cannot decode the image: no data"},
      {"huge svg", std::vector<std::uint8_t>(huge.begin(), huge.end()),
       "cannot decode the image: an image of 20000 x 20000 pixels is too large"},
  };
  for (const Case& c : cases) {
    auto image = decode_image(c.bytes);
    ASSERT_FALSE(image) << c.name;
    // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
    // decoder's own wording open.
    EXPECT_EQ(image.error().rfind(c.error_part, 0), 0u) << c.name << ": " << image.error();
  }
}

TEST(ImageCodec, FilesAreReadThenDecoded) {
  const std::string dir = g_get_tmp_dir();
  const std::string path = dir + "/talvero-image-codec-test.png";
  const auto png = encoded(3, 2);
  ASSERT_TRUE(g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(png.data()),
                                  static_cast<gssize>(png.size()), nullptr));
  auto image = decode_image_file(path);
  // Removed before the first check, so a failed ASSERT leaves no file behind. It also makes the
  // same path the missing file of the next step.
  g_unlink(path.c_str());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image.value().width, 3u);
  auto missing = decode_image_file(path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("cannot read the image " + path + ": ", 0), 0u) << missing.error();
  EXPECT_FALSE(decode_image_file(dir));  // a folder
}

// The one way pixels become a pixbuf (window icon, tray icon, menu icons): a round trip
// through PNG gives back the same pixels, so width, height, rows and channels line up.
TEST(ImageCodec, PixbufOfShowsThePixelsAsTheyAre) {
  util::RgbaImage image{3, 2, {}};
  // The 24 values run 1, 11, 21 up to 23 * 10 + 1 = 231: they fit a byte and all differ, so a
  // swapped channel or row shows. No alpha is 0.
  for (std::uint8_t i = 0; i < 3 * 2 * 4; ++i) image.rgba.push_back(static_cast<std::uint8_t>(i * 10 + 1));
  auto pixbuf = pixbuf_of(image);
  ASSERT_TRUE(pixbuf);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 3);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), 2);
  gchar* buffer = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr));
  auto back = decode_image(std::span(reinterpret_cast<const std::uint8_t*>(buffer), size));
  // Freed only after the decode, since the span points into this buffer, and before the ASSERT,
  // which could leave the function early.
  g_free(buffer);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value().width, 3u);
  EXPECT_EQ(back.value().rgba, image.rgba);
}

}  // namespace
}  // namespace talvero::runtime
