#include <gtest/gtest.h>

#include "app/downloads_folder.hpp"

namespace talvero::app {
namespace {

TEST(DownloadsFolder, HomeRule) {
  struct Case {
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/home/u1", "/home/u1/Downloads"},
      {"", "/Downloads"},
      {"/home/u1/", "/home/u1//Downloads"},  // plain text: nothing normalised
      {nullptr, "/home/Downloads"},
      {"/home/\xff\xfe", "/home/Downloads"},  // not valid UTF-8
      {"/home/jérôme", "/home/jérôme/Downloads"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(home_downloads_folder(c.home), c.expected) << (c.home ? c.home : "(unset)");
}

// The one folder: the desktop's download folder when it names an absolute one.
TEST(DownloadsFolder, DesktopFolderFirst) {
  EXPECT_EQ(downloads_folder("/home/u1/Téléchargements", "/home/u1"), "/home/u1/Téléchargements");
  EXPECT_EQ(downloads_folder(nullptr, "/home/u1"), "/home/u1/Downloads");
  EXPECT_EQ(downloads_folder("", "/home/u1"), "/home/u1/Downloads");
  EXPECT_EQ(downloads_folder("relative", "/home/u1"), "/home/u1/Downloads");
}

}  // namespace
}  // namespace talvero::app
