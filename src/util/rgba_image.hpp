#pragma once
// The one image type of the program: plain pixels, no toolkit. Pages' images, menu and
// tray icons and the program's own icon are all of it; the GTK glue turns it into a
// pixbuf in one place (runtime/gtk/image_codec.hpp).
#include <cstdint>
#include <vector>

namespace talvero::util {

// RGBA pixels, four bytes a pixel, rows from the top-left corner, no padding:
// `rgba` holds width * height * 4 bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

}  // namespace talvero::util
