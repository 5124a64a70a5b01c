/*
 * Keeps a window's size, position and maximised state as key file text and decides what of it can
 * be used again. On the way back, the text from `read_window_file` suits `parse_saved_geometry`,
 * whose result suits `restorable_geometry`. Parsing checks only that values are well formed;
 * ranges and monitors are judged in the last step, so a parsed geometry should not be applied
 * without it. Each step gives nothing on failure, and no state is kept between calls.
 */
#include "families/window/saved_geometry.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace talvero::families {

namespace {

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

// GLib returns 0 both for a stored 0 and for a failure, so only `error` tells them apart.
std::optional<int> read_int(GKeyFile* file, const char* group, const char* key) {
  GError* error = nullptr;
  const int value = g_key_file_get_integer(file, group, key, &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  return value;
}

bool holds(const Area& monitor, int width, int height) { return width <= monitor.width && height <= monitor.height; }

// The right and bottom edges are outside: a monitor at x 1920 that is 1920 wide holds 1920 to
// 3839. The sums are in 64 bits so that they cannot overflow.
bool contains(const Area& monitor, long long x, long long y) {
  return x >= monitor.x && x < static_cast<long long>(monitor.x) + monitor.width && y >= monitor.y &&
         y < static_cast<long long>(monitor.y) + monitor.height;
}

// `start` moved the least that puts [start, start + size) within [from, from + room),
// where size <= room.
int clamp_into(int start, int size, int from, int room) {
  // The largest start that still fits. With size <= room it is never below `from`, which
  // std::clamp needs. For start 1800, size 800, from 0 and room 1920 it is 1120, and so is the
  // result.
  const long long last = static_cast<long long>(from) + room - size;
  return static_cast<int>(std::clamp<long long>(start, from, last));
}

// Closes the file on every way out of `read_window_file`; a failed open leaves a negative number,
// which must not be closed.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<std::string> read_window_file(const std::string& path) {
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return std::nullopt;
  struct stat status {};
  // An early refusal by type and stated size; the read loop below keeps the bound by itself, since
  // the size can change after this check.
  if (fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > static_cast<off_t>(max_window_file_bytes)) {
    return std::nullopt;
  }
  // One byte more than the bound shows a file that grew since fstat.
  std::string text(max_window_file_bytes + 1, '\0');
  std::size_t length = 0;
  // A read may return fewer bytes than asked for, so it is repeated until the end of the file or a
  // full buffer.
  while (length < text.size()) {
    const ssize_t got = ::read(file.fd, text.data() + length, text.size() - length);
    // A signal interrupted the read before any data came, so `length` still holds and the same
    // read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  // Exactly 65536 bytes pass; the buffer's one extra byte is filled only by a longer file.
  if (length > max_window_file_bytes) return std::nullopt;
  text.resize(length);
  return text;
}

std::string format_saved_geometry(std::string_view label, const SavedGeometry& geometry) {
  KeyFilePtr file(g_key_file_new());
  // GLib needs a terminated string, which a string_view does not promise.
  const std::string group(label);
  g_key_file_set_integer(file.get(), group.c_str(), "width", geometry.width);
  g_key_file_set_integer(file.get(), group.c_str(), "height", geometry.height);
  // Without a position neither key is written, which the parser reads back as no position.
  if (geometry.position) {
    g_key_file_set_integer(file.get(), group.c_str(), "x", geometry.position->x);
    g_key_file_set_integer(file.get(), group.c_str(), "y", geometry.position->y);
  }
  g_key_file_set_boolean(file.get(), group.c_str(), "maximized", geometry.maximized);
  gsize length = 0;
  std::unique_ptr<gchar, decltype(&g_free)> text(g_key_file_to_data(file.get(), &length, nullptr), g_free);
  return std::string(text.get(), length);
}

std::optional<SavedGeometry> parse_saved_geometry(std::string_view text, std::string_view label) {
  KeyFilePtr file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
  const std::string group(label);
  const char* g = group.c_str();
  auto width = read_int(file.get(), g, "width");
  auto height = read_int(file.get(), g, "height");
  if (!width || !height) return std::nullopt;
  SavedGeometry saved;
  saved.width = *width;
  saved.height = *height;
  const bool has_x = g_key_file_has_key(file.get(), g, "x", nullptr);
  const bool has_y = g_key_file_has_key(file.get(), g, "y", nullptr);
  // One coordinate alone is taken as damage and discards the whole geometry, not just the
  // position.
  if (has_x != has_y) return std::nullopt;
  if (has_x) {
    auto x = read_int(file.get(), g, "x");
    auto y = read_int(file.get(), g, "y");
    if (!x || !y) return std::nullopt;
    saved.position = Point{*x, *y};
  }
  // A missing key leaves `maximized` false, while one that is no boolean discards the geometry.
  if (g_key_file_has_key(file.get(), g, "maximized", nullptr)) {
    GError* error = nullptr;
    saved.maximized = g_key_file_get_boolean(file.get(), g, "maximized", &error);
    if (error) {
      g_error_free(error);
      return std::nullopt;
    }
  }
  return saved;
}

std::optional<SavedGeometry> restorable_geometry(const std::optional<SavedGeometry>& saved, int min_width,
                                                 int min_height, const std::vector<Area>& monitors,
                                                 bool can_place) {
  // The tests against zero stand apart from the minimum, so a minimum of 0 still lets no empty
  // window through.
  if (!saved || saved->width <= 0 || saved->height <= 0 || saved->width < min_width ||
      saved->height < min_height) {
    return std::nullopt;
  }
  SavedGeometry restored = *saved;
  if (!can_place) restored.position.reset();
  if (!restored.position) {
    const bool fits = std::any_of(monitors.begin(), monitors.end(),
                                  [&](const Area& m) { return holds(m, restored.width, restored.height); });
    return fits ? std::optional(restored) : std::nullopt;
  }
  // The centre, in 64 bits: a damaged file may hold any int.
  const long long cx = static_cast<long long>(restored.position->x) + restored.width / 2;
  const long long cy = static_cast<long long>(restored.position->y) + restored.height / 2;
  // A window at x 1800, 800 wide, has its centre at 2200. With monitors at 0 and 1920, each 1920
  // wide, the second is taken and x becomes 1920.
  for (const Area& m : monitors) {
    if (!contains(m, cx, cy) || !holds(m, restored.width, restored.height)) continue;
    restored.position->x = clamp_into(restored.position->x, restored.width, m.x, m.width);
    restored.position->y = clamp_into(restored.position->y, restored.height, m.y, m.height);
    return restored;
  }
  return std::nullopt;
}

}  // namespace talvero::families
