#pragma once
// What a window remembers of itself between runs (its size, position and maximised
// state, in logical pixels), how that is kept in a key file, and whether a remembered
// geometry still fits the monitors of this run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvero::families {

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Area&) const = default;
};

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The window's size and position when it is neither maximised nor full screen, and
// whether it was maximised. No position where the display server does not tell one.
struct SavedGeometry {
  int width = 0, height = 0;
  std::optional<Point> position;
  bool maximized = false;
  bool operator==(const SavedGeometry&) const = default;
};

// The key file text with one group, named after the window's label.
[[nodiscard]] std::string format_saved_geometry(std::string_view label, const SavedGeometry& geometry);

// The window's group of a key file; nothing when the text is no key file, the group or
// its size is missing, or a value is not a whole number (or, for "maximized", a boolean).
// "x" and "y" come together or not at all.
[[nodiscard]] std::optional<SavedGeometry> parse_saved_geometry(std::string_view text, std::string_view label);

// What to restore of `saved` on `monitors` (their geometries, logical pixels), or
// nothing when the window should open as on its first start: nothing was saved, the
// size is below `min_width` x `min_height`, or no monitor can hold it. Where the client
// can place its window (`can_place`), a saved position must put the window's centre on
// a monitor at least as large as the window; elsewhere the position is dropped and some
// monitor must be as large as the window.
[[nodiscard]] std::optional<SavedGeometry> restorable_geometry(const std::optional<SavedGeometry>& saved,
                                                               int min_width, int min_height,
                                                               const std::vector<Area>& monitors, bool can_place);

}  // namespace talvero::families
