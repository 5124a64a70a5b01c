#pragma once
// The program's icon, embedded at build time from icons/.
#include <array>
#include <string_view>

namespace talvero::runtime {

extern const std::string_view icon_svg;                                          // icons/icon.svg
extern const std::array<unsigned char, TALVERO_ICON_128_PNG_SIZE> icon_128_png;  // icons/128x128.png

}  // namespace talvero::runtime
