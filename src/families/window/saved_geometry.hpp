#pragma once
// What a window remembers of itself between runs (its size, position and maximised
// state, in logical pixels), how that is kept in a key file, and whether a remembered
// geometry still fits the monitors of this run.
#include <cstddef>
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

// The largest window file that is read: the program writes about a hundred bytes.
inline constexpr std::size_t max_window_file_bytes = 64 * 1024;

// The text of the window file at `path`, or nothing when it is not a regular file of at
// most max_window_file_bytes (a FIFO, a device, a folder, a symbolic link, a larger
// file) or cannot be read. It is opened without following a link and without blocking
// (a FIFO never holds the caller up), judged by the opened descriptor itself, and read
// no further than the bound, whatever its size says.
[[nodiscard]] std::optional<std::string> read_window_file(const std::string& path);

// What to restore of `saved` on `monitors` (their geometries, logical pixels), or
// nothing when the window should open as on its first start: nothing was saved, the
// size is below `min_width` x `min_height`, or no monitor can hold it. Where the client
// can place its window (`can_place`), a saved position must put the window's centre on
// a monitor at least as large as the window (the first such one where monitors overlap);
// the window is then moved the least that puts it wholly on that monitor, so that its
// title bar can always be reached. Elsewhere the position is dropped and some monitor
// must be as large as the window.
[[nodiscard]] std::optional<SavedGeometry> restorable_geometry(const std::optional<SavedGeometry>& saved,
                                                               int min_width, int min_height,
                                                               const std::vector<Area>& monitors, bool can_place);

}  // namespace talvero::families
