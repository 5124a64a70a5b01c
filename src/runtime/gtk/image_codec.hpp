#pragma once
// Decoding of encoded images (every format GdkPixbuf reads: PNG, JPEG, ICO, SVG, ...)
// into the RGBA pixels of the `image` family. Safe on any thread.
#include <cstdint>
#include <span>
#include <string>

#include "util/result.hpp"
#include "families/image/image.hpp"

namespace talvero::runtime {

// The size is checked when the decoder learns it, before the pixels are allocated; a
// corrupt or truncated input is an error naming what the decoder said.
bridge::Result<families::ImageData> decode_image(std::span<const std::uint8_t> encoded);

// Reads the file (at most `families::image_max_encoded_bytes`) and decodes it.
bridge::Result<families::ImageData> decode_image_file(const std::string& path);

}  // namespace talvero::runtime
