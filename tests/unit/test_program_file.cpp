// A program's file replaced while it runs: what an upgrade does, and what it does not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "util/program_file.hpp"

namespace {

namespace fs = std::filesystem;
using talvero::util::file_identity;
using talvero::util::holds_new_program;

class ProgramFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("talvero-program-file-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    path_ = (folder_ / "talvero-desktop").string();
    write(path_, "old program", 0755);
    running_ = *file_identity(path_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static void write(const std::string& path, const std::string& bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
  }

  fs::path folder_;
  std::string path_;
  talvero::util::FileIdentity running_;
};

TEST_F(ProgramFile, UpgradesAreNewProgramsOtherChangesAreNot) {
  EXPECT_FALSE(holds_new_program(running_, file_identity(path_))) << "the file as it was started";

  // A package manager's way: the new file written beside it, then renamed over it.
  write(path_ + ".new", "new program", 0755);
  fs::rename(path_ + ".new", path_);
  EXPECT_TRUE(holds_new_program(running_, file_identity(path_)));

  // Removed, or put back as something that cannot run: no version to restart into.
  fs::remove(path_);
  EXPECT_FALSE(holds_new_program(running_, file_identity(path_)));
  write(path_, "not a program", 0644);
  EXPECT_FALSE(holds_new_program(running_, file_identity(path_)));
  write(path_, "", 0755);
  EXPECT_FALSE(holds_new_program(running_, file_identity(path_))) << "an empty file, still being written";
  fs::remove(path_);
  fs::create_directory(path_);
  EXPECT_FALSE(holds_new_program(running_, file_identity(path_)));
}

TEST_F(ProgramFile, WrittenOverInPlaceIsANewProgram) {
  // The same file (inode) with other bytes: a copy over the old file.
  write(path_, "a longer new program", 0755);
  ASSERT_EQ(file_identity(path_)->inode, running_.inode);
  EXPECT_TRUE(holds_new_program(running_, file_identity(path_)));
}

}  // namespace
