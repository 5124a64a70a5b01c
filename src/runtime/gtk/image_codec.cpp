/*
 * Converts between encoded images, packed RGBA and GTK's pixbufs. A file is checked for type and
 * size, read whole and passed to `decode_image`, which feeds the bytes to a gdk-pixbuf loader. The
 * loader's signals fill a guard on the stack while it works, and the guard is then used to refuse
 * oversized or truncated images before the pixels are copied out. The way back, `pixbuf_of`,
 * copies nothing and borrows the caller's pixels.
 */
#include "runtime/gtk/image_codec.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "util/gobject.hpp"

namespace talvero::runtime {

namespace {

// Copies a pixbuf's pixels as packed RGBA, adding an opaque alpha where it has none.
util::RgbaImage to_rgba(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  util::RgbaImage data{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  // Widened before multiplying, so the byte count is not computed in int.
  data.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::uint8_t* out = data.rgba.data();
  for (int y = 0; y < height; ++y) {
    // Rows are found by stride, since a pixbuf may pad them: 5 RGB pixels take 15 bytes but can
    // sit 16 apart. The output has no padding, 20 bytes for that row.
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    if (alpha && channels == 4) {
      // Copies the pixels only, not the whole stride: the last row of a pixbuf may end without its
      // padding.
      std::memcpy(out, row, static_cast<std::size_t>(width) * 4);
      out += static_cast<std::ptrdiff_t>(width) * 4;
      continue;
    }
    for (int x = 0; x < width; ++x, row += channels) {
      *out++ = row[0];
      *out++ = row[1];
      *out++ = row[2];
      *out++ = alpha ? row[3] : 255;
    }
  }
  return data;
}

// Written by the loader's signal handlers during write and close, read by `decode_image`
// afterwards.
struct SizeGuard {
  util::Result<void> size;  // what the decoder said it would make, as we judged it
  int rows = 0;  // rows from the top that the decoder has filled
};

}  // namespace

util::Result<util::RgbaImage> decode_image(std::span<const std::uint8_t> encoded) {
  if (encoded.empty()) return util::Error{"cannot decode the image: no data"};
  auto loader = util::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  SizeGuard guard;
  // Called once the decoder knows the size, before it allocates the pixels. A size we
  // refuse is shrunk to one pixel, so nothing large is allocated, and the load fails.
  util::connect<void(GdkPixbufLoader*, int, int)>(loader.get(), "size-prepared", [&guard, &loader](int width, int height) {
    guard.size = families::check_image_size(width < 0 ? 0 : width, height < 0 ? 0 : height);
    if (!guard.size) {
      gdk_pixbuf_loader_set_size(loader.get(), 1, 1);
    }
  });
  // The decoder keeps what it got of a truncated file and says nothing; the rows it
  // filled tell.
  util::connect<void(GdkPixbufLoader*, int, int, int, int)>(loader.get(), "area-updated",
                                                            [&guard](int, int y, int, int height) {
                                                              // The bottom edge of the updated area, kept at its
                                                              // highest: updates of 10 rows at y 0 and 5 rows at y
                                                              // 10 give 15.
                                                              guard.rows = std::max(guard.rows, y + height);
                                                            });
  util::GErrorPtr error;
  const bool written = gdk_pixbuf_loader_write(loader.get(), encoded.data(), encoded.size(), util::GErrorOut(error));
  // A second error, because GLib expects an empty one for each call and the first may already be
  // set.
  util::GErrorPtr close_error;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), util::GErrorOut(close_error));
  // Tested before the other results: a refused image shrunk to one pixel may still load without an
  // error, and the size is the reason to report.
  if (!guard.size) return util::Error{"cannot decode the image: " + guard.size.error()};
  if (!written || !closed) {
    // The write's error comes first, as the earlier cause; either call can also fail without one
    // being set.
    const util::GErrorPtr& first = error ? error : close_error;
    return util::Error{std::string("cannot decode the image: ") +
                       (first ? first->message : "the data is corrupt or truncated")};
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return util::Error{"cannot decode the image: the data is corrupt or truncated"};
  // The first check judged the announced size; this one judges the pixbuf really made, before
  // `to_rgba` allocates by it.
  if (auto size = families::check_image_size(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)); !size)
    return util::Error{"cannot decode the image: " + size.error()};
  // With 15 rows filled of 20, the image is refused instead of returned with an unfilled lower
  // part.
  if (guard.rows < gdk_pixbuf_get_height(pixbuf)) {
    return util::Error{"cannot decode the image: the data is truncated (" + std::to_string(guard.rows) + " of " +
                       std::to_string(gdk_pixbuf_get_height(pixbuf)) + " rows)"};
  }
  // Copied while the loader still lives, since the pixbuf goes with it.
  return to_rgba(pixbuf);
}

// The pixbuf points into `image.rgba` and has no function to free it, so the image must outlive it
// with its buffer unchanged. That buffer must hold width * height * 4 bytes; a row of 10 pixels is
// 40 bytes.
util::GObjectPtr<GdkPixbuf> pixbuf_of(const util::RgbaImage& image) {
  return util::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<int>(image.width * 4), nullptr, nullptr));
}

// Type and size come from the file's metadata, so a directory or an oversized file is refused
// before its contents are loaded. Symbolic links are followed, and a file of exactly the limit is
// accepted.
util::Result<util::RgbaImage> decode_image_file(const std::string& path) {
  auto file = util::GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  util::GErrorPtr error;
  auto info = util::GObjectPtr<GFileInfo>::adopt(
      g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                        G_FILE_QUERY_INFO_NONE, nullptr, util::GErrorOut(error)));
  if (!info) return util::Error{"cannot read the image " + path + ": " + (error ? error->message : "")};
  if (g_file_info_get_file_type(info.get()) != G_FILE_TYPE_REGULAR)
    return util::Error{"cannot read the image " + path + ": not a regular file"};
  if (g_file_info_get_size(info.get()) > static_cast<goffset>(families::image_max_encoded_bytes))
    return util::Error{"cannot read the image " + path + ": larger than " +
                       std::to_string(families::image_max_encoded_bytes) + " bytes"};
  char* contents = nullptr;
  gsize length = 0;
  if (!g_file_load_contents(file.get(), nullptr, &contents, &length, nullptr, util::GErrorOut(error)))
    return util::Error{"cannot read the image " + path + ": " + (error ? error->message : "")};
  // Frees the encoded bytes on return; the decoded image has its own pixels.
  util::GCharPtr owned(contents);
  return decode_image(std::span(reinterpret_cast<const std::uint8_t*>(contents), length));
}

}  // namespace talvero::runtime
