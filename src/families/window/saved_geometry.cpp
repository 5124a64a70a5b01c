#include "families/window/saved_geometry.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace talvero::families {

namespace {

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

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

}  // namespace

std::string format_saved_geometry(std::string_view label, const SavedGeometry& geometry) {
  KeyFilePtr file(g_key_file_new());
  const std::string group(label);
  g_key_file_set_integer(file.get(), group.c_str(), "width", geometry.width);
  g_key_file_set_integer(file.get(), group.c_str(), "height", geometry.height);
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
  if (has_x != has_y) return std::nullopt;
  if (has_x) {
    auto x = read_int(file.get(), g, "x");
    auto y = read_int(file.get(), g, "y");
    if (!x || !y) return std::nullopt;
    saved.position = Point{*x, *y};
  }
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
  if (!saved || saved->width < min_width || saved->height < min_height) return std::nullopt;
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
  for (const Area& m : monitors) {
    if (cx >= m.x && cx < static_cast<long long>(m.x) + m.width && cy >= m.y &&
        cy < static_cast<long long>(m.y) + m.height) {
      return holds(m, restored.width, restored.height) ? std::optional(restored) : std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace talvero::families
