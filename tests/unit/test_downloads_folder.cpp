#include <gtest/gtest.h>

#include "app/downloads_folder.hpp"

namespace talvero {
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
  for (const auto& c : cases) EXPECT_EQ(downloads_folder(c.home), c.expected) << (c.home ? c.home : "(unset)");
}

}  // namespace
}  // namespace talvero
