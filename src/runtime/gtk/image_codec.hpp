#pragma once
// Images between the program's plain pixels and GdkPixbuf: decoding of encoded images
// (every format GdkPixbuf reads: PNG, JPEG, ICO, SVG, ...) into RGBA pixels, and the one
// conversion of RGBA pixels into a pixbuf. Safe on any thread.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>
#include <string>

#include "util/result.hpp"
#include "families/image/image.hpp"
#include "util/gobject.hpp"
#include "util/rgba_image.hpp"

namespace talvero::runtime {

// The size is checked when the decoder learns it, before the pixels are allocated; a
// corrupt or truncated input is an error naming what the decoder said.
util::Result<util::RgbaImage> decode_image(std::span<const std::uint8_t> encoded);

// Reads the file (at most `families::image_max_encoded_bytes`) and decodes it.
util::Result<util::RgbaImage> decode_image_file(const std::string& path);

// A pixbuf that shows `image`'s pixels without copying them: `image` must stay alive and
// unchanged while the pixbuf is used (gdk_pixbuf_copy for one that lives longer).
util::GObjectPtr<GdkPixbuf> pixbuf_of(const util::RgbaImage& image);

}  // namespace talvero::runtime
