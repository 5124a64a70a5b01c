/*
 * Follows a window's saved size and position from file to screen. The text form is written and
 * parsed back, damaged text is refused, a parsed geometry is checked against the monitors and
 * moved if needed, and the file itself is read only under strict conditions. Each stage answers
 * with an empty optional when it has nothing usable, so the stages can be chained without a
 * separate error path.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "families/window/saved_geometry.hpp"

namespace talvero::families {
namespace {

// Without the last two arguments this is a geometry that has no position and is not maximized, the
// same as a file holding only a size.
SavedGeometry sized(int width, int height, std::optional<Point> position = std::nullopt, bool maximized = false) {
  SavedGeometry g;
  g.width = width;
  g.height = height;
  g.position = position;
  g.maximized = maximized;
  return g;
}

TEST(SavedGeometry, KeyFileRoundTrip) {
  // One value has every field set, with a negative coordinate as on a monitor left of the main
  // one. The other has no position, so its absence must survive the round trip too.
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
  // One bad value discards everything, even a good size beside it. Width and height are both
  // required, x and y must come together or not at all, and a missing maximized means false. Key
  // order and comments are free. 99999999999 is above the int limit of 2147483647 and is refused,
  // not cut down.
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
  // An area is x, y, width and height. The second monitor begins at x 1920, where the first ends,
  // and is smaller. The mirrored pair shares one corner, so a point can lie on both.
  const std::vector<Area> one{{0, 0, 1920, 1080}};
  const std::vector<Area> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const std::vector<Area> none;
  const std::vector<Area> mirrored{{0, 0, 1280, 720}, {0, 0, 1920, 1080}};
  struct Case {
    const char* what;
    std::optional<SavedGeometry> saved;
    // A reference, so the lists above must outlive the table.
    const std::vector<Area>& monitors;
    bool can_place;
    std::optional<SavedGeometry> expected;
  };
  const SavedGeometry placed{1200, 800, Point{100, 50}, false};
  // Its centre is at 2000 + 600 = 2600 and 100 + 400 = 500, on the second monitor only.
  const SavedGeometry on_second{1200, 800, Point{2000, 100}, true};
  // The monitor under the window's centre must hold the whole size; then the position is shifted
  // until the window lies inside. At 1000,600 a 1200 by 800 window would end at 2200,1400, so it
  // moves to 1920 - 1200 = 720 and 1080 - 800 = 280. At x 1900 the centre is 2500, so it goes to
  // the second monitor's edge at 1920. At x -700 the centre is -100, on no monitor. In the far
  // away row the right edge, 2147483000 + 1200, no longer fits an int.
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
      {"partly off screen, centre on it: moved onto it", sized(1200, 800, Point{-500, -300}), one, true,
       sized(1200, 800, Point{0, 0})},
      {"title bar above the screen", sized(1400, 900, Point{-650, -400}), one, true,
       sized(1400, 900, Point{0, 0})},
      {"past the bottom right corner", sized(1200, 800, Point{1000, 600}), one, true,
       sized(1200, 800, Point{720, 280})},
      {"across two monitors: onto the one under its centre", sized(1200, 800, Point{1900, 100}), two, true,
       sized(1200, 800, Point{1920, 100})},
      {"centre left of every monitor", sized(1200, 800, Point{-700, 0}), one, true, std::nullopt},
      {"far away", sized(1200, 800, Point{2147483000, 2147483000}), two, true, std::nullopt},
      {"no monitor", placed, none, true, std::nullopt},
      {"mirrored: the small monitor cannot hold it, the large one can", sized(1600, 900, Point{100, 100}),
       mirrored, true, sized(1600, 900, Point{100, 100})},
      {"mirrored: off the small one's edge, on the large one", sized(1600, 900, Point{-200, 300}), mirrored,
       true, sized(1600, 900, Point{0, 180})},
      {"no position saved: any monitor", sized(1250, 1000, std::nullopt, true), two, true,
       sized(1250, 1000, std::nullopt, true)},
      {"cannot place: position dropped", on_second, one, false, sized(1200, 800, std::nullopt, true)},
      {"cannot place: fits the larger monitor", sized(1800, 1050), two, false, sized(1800, 1050)},
      {"cannot place: fits none", sized(2000, 1000), two, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // 1024 and 700 are the smallest width and height accepted, both inclusive. Without can_place
    // the position is neither checked nor kept, so any monitor that holds the size will do.
    EXPECT_EQ(restorable_geometry(c.saved, 1024, 700, c.monitors, c.can_place), c.expected) << c.what;
  }
}

// The window file is read at start: nothing but a small regular file may hold the start
// up or be read whole.
TEST(SavedGeometry, OnlyASmallRegularFileIsRead) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "window-file";
  // The folder's name is fixed, and mkfifo fails if a fifo is left from an earlier run.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string text = "[main]\nwidth=1100\nheight=750\n";
  const auto write = [&](const char* name, std::string_view contents) {
    std::ofstream(folder / name, std::ios::binary) << contents;
    return folder / name;
  };
  write("plain.ini", text);
  // The limit is inclusive: exactly this many bytes are read, one more is refused. The content is
  // no valid geometry, which shows that reading does not parse.
  write("largest.ini", std::string(max_window_file_bytes, '#'));
  write("larger.ini", std::string(max_window_file_bytes + 1, '#'));
  const auto huge = write("huge.ini", "");
  std::filesystem::resize_file(huge, 256 << 20);  // sparse: nothing is written
  // Must succeed, as a fifo that was not made would give the same empty result as a missing file
  // and the row would pass without testing anything.
  ASSERT_EQ(mkfifo((folder / "fifo.ini").c_str(), 0600), 0);
  // The target is a file that is accepted under its own name, so only the link can be the reason
  // for refusing it.
  std::filesystem::create_symlink(folder / "plain.ini", folder / "link.ini");
  // Reading this device never reaches an end, and its reported size gives no warning of that.
  std::filesystem::create_symlink("/dev/zero", folder / "zero.ini");
  std::filesystem::create_directory(folder / "folder.ini");

  const struct {
    const char* name;
    std::optional<std::string> expected;
  } cases[] = {
      {"plain.ini", text},          {"largest.ini", std::string(max_window_file_bytes, '#')},
      {"larger.ini", std::nullopt}, {"huge.ini", std::nullopt},
      {"fifo.ini", std::nullopt},  // no writer: a blocking open would wait for ever
      {"link.ini", std::nullopt},   {"zero.ini", std::nullopt},
      {"folder.ini", std::nullopt}, {"missing.ini", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_window_file(folder / c.name), c.expected) << c.name;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace talvero::families
