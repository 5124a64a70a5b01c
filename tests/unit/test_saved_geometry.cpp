#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "families/window/saved_geometry.hpp"

namespace talvero::families {
namespace {

SavedGeometry sized(int width, int height, std::optional<Point> position = std::nullopt, bool maximized = false) {
  SavedGeometry g;
  g.width = width;
  g.height = height;
  g.position = position;
  g.maximized = maximized;
  return g;
}

TEST(SavedGeometry, KeyFileRoundTrip) {
  for (const SavedGeometry& g : {sized(1200, 800, Point{-30, 2000}, true), sized(1024, 700)}) {
    EXPECT_EQ(parse_saved_geometry(format_saved_geometry("main", g), "main"), g);
  }
}

// A file the program did not write as it stands is read as no saved geometry at all.
TEST(SavedGeometry, DamagedFilesAreNothing) {
  struct Case {
    const char* text;
    std::optional<SavedGeometry> expected;
  };
  const Case cases[] = {
      {"[main]\nwidth=1100\nheight=750\nx=5\ny=6\nmaximized=false\n", sized(1100, 750, Point{5, 6})},
      {"[main]\nwidth=1100\nheight=750\n", sized(1100, 750)},
      {"[main]\nheight=750\nwidth=1100\nmaximized=true\n# a comment\n", sized(1100, 750, std::nullopt, true)},
      {"", std::nullopt},
      {"\x89PNG\r\n\x1a\n", std::nullopt},
      {"width=1100\nheight=750\n", std::nullopt},               // no group
      {"[other]\nwidth=1100\nheight=750\n", std::nullopt},      // not this window's
      {"[main]\nwidth=1100\n", std::nullopt},                   // half a size
      {"[main]\nwidth=wide\nheight=750\n", std::nullopt},
      {"[main]\nwidth=1100.5\nheight=750\n", std::nullopt},
      {"[main]\nwidth=99999999999\nheight=750\n", std::nullopt},  // beyond int
      {"[main]\nwidth=1100\nheight=750\nx=5\n", std::nullopt},    // half a position
      {"[main]\nwidth=1100\nheight=750\nx=5\ny=\n", std::nullopt},
      {"[main]\nwidth=1100\nheight=750\nmaximized=maybe\n", std::nullopt},
      {"[main\nwidth=1100\nheight=750\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_saved_geometry(c.text, "main"), c.expected) << c.text;
}

TEST(SavedGeometry, RestoredOnlyWhereItFits) {
  const std::vector<Area> one{{0, 0, 1920, 1080}};
  const std::vector<Area> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const std::vector<Area> none;
  struct Case {
    const char* what;
    std::optional<SavedGeometry> saved;
    const std::vector<Area>& monitors;
    bool can_place;
    std::optional<SavedGeometry> expected;
  };
  const SavedGeometry placed{1200, 800, Point{100, 50}, false};
  const SavedGeometry on_second{1200, 800, Point{2000, 100}, true};
  const Case cases[] = {
      {"nothing saved", std::nullopt, one, true, std::nullopt},
      {"placed", placed, one, true, placed},
      {"the minimum itself", sized(1024, 700, Point{0, 0}), one, true, sized(1024, 700, Point{0, 0})},
      {"too narrow", sized(1023, 800, Point{0, 0}), one, true, std::nullopt},
      {"too low", sized(1200, 699, Point{0, 0}), one, true, std::nullopt},
      {"negative", sized(-5, -5), one, false, std::nullopt},
      {"the monitor's size", sized(1920, 1080, Point{0, 0}), one, true, sized(1920, 1080, Point{0, 0})},
      {"wider than the monitor", sized(1921, 900, Point{0, 0}), one, true, std::nullopt},
      {"on the second monitor", on_second, two, true, on_second},
      {"that monitor unplugged", on_second, one, true, std::nullopt},
      {"larger than the monitor it is on", sized(1300, 900, Point{1950, 0}), two, true, std::nullopt},
      {"partly off screen, centre on it", sized(1200, 800, Point{-500, -300}), one, true,
       sized(1200, 800, Point{-500, -300})},
      {"centre left of every monitor", sized(1200, 800, Point{-700, 0}), one, true, std::nullopt},
      {"far away", sized(1200, 800, Point{2147483000, 2147483000}), two, true, std::nullopt},
      {"no monitor", placed, none, true, std::nullopt},
      {"no position saved: any monitor", sized(1250, 1000, std::nullopt, true), two, true,
       sized(1250, 1000, std::nullopt, true)},
      {"cannot place: position dropped", on_second, one, false, sized(1200, 800, std::nullopt, true)},
      {"cannot place: fits the larger monitor", sized(1800, 1050), two, false, sized(1800, 1050)},
      {"cannot place: fits none", sized(2000, 1000), two, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restorable_geometry(c.saved, 1024, 700, c.monitors, c.can_place), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace talvero::families
