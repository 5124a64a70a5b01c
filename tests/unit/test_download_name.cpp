// Where downloads go, which free name they take, and what the user is told.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "runtime/web/download_name.hpp"

namespace talvero::runtime {
namespace {

// The first argument wins only when it is an absolute path. A missing value, an empty one and a
// relative one such as "Downloads" all lead to the second argument.
TEST(DownloadFolder, DesktopFolderWhenAbsoluteElseTheFallback) {
  EXPECT_EQ(download_folder("/home/u/Téléchargements", "/home/u/Downloads"), "/home/u/Téléchargements");
  EXPECT_EQ(download_folder(std::nullopt, "/home/u/Downloads"), "/home/u/Downloads");
  EXPECT_EQ(download_folder("", "/home/u/Downloads"), "/home/u/Downloads");
  EXPECT_EQ(download_folder("Downloads", "/home/u/Downloads"), "/home/u/Downloads");
}

TEST(DownloadFileName, MadeSafeToCreate) {
  // A slash becomes one underscore and the dots around it stay, since without slashes ".." is no
  // longer a step up. Names made only of dots or spaces cannot serve as a file name and become
  // "download", whereas ".hidden" is kept. A C1 control is two bytes in UTF-8 but one character,
  // so it gives one underscore.
  const struct {
    std::string suggested, expected;
  } cases[] = {
      {"invoice.pdf", "invoice.pdf"},
      {"factuur 2026-001.pdf", "factuur 2026-001.pdf"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a/b.pdf", "a_b.pdf"},
      {"tab\there\n.pdf", "tab_here_.pdf"},
      {"  spaced.pdf  ", "spaced.pdf"},
      {"", "download"},
      {"   ", "download"},
      {".", "download"},
      {"..", "download"},
      {".hidden", ".hidden"},
      {"a\u009bb\u0085.pdf", "a_b_.pdf"},                // C1 controls, like C0 and DEL
      {"no\u00a0break.pdf", "no\u00a0break.pdf"},          // the next character is kept
      {"bad\xff\xfe.pdf", "bad\ufffd\ufffd.pdf"},      // bytes that are not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(download_file_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadFileName, LongNamesAreCutKeepingTheExtensionAndWholeCharacters) {
  const std::string stem(300, 'a');
  // The name would be 304 bytes. The four of ".pdf" are kept, which leaves 251 for the stem.
  const std::string cut = download_file_name(stem + ".pdf");
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_TRUE(cut.ends_with("a.pdf"));
  // "é" is two bytes: 150 of them are 300 bytes, cut on a character boundary.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "é";
  const std::string cut_accents = download_file_name(accents + ".pdf");
  EXPECT_LE(cut_accents.size(), 255u);
  // The stem has room for 251 bytes, an odd number, so 125 whole "é" fit and the name ends up at
  // 254. Half a character would make this remainder 1.
  EXPECT_EQ((cut_accents.size() - 4) % 2, 0u);
  EXPECT_TRUE(cut_accents.ends_with("é.pdf"));
}

// Names that a cut at the limit used to spoil: nothing left, a hidden file, a space at
// the end.
TEST(DownloadFileName, ACutNeverLeavesAnEmptyHiddenOrSpaceEndedName) {
  // U+FFFD takes three bytes, so 85 of them fill the 255 exactly. The 256 stray bytes of the first
  // case grow to 768 before the cut.
  std::string replacements;
  for (int i = 0; i < 85; ++i) replacements += "\ufffd";
  // In the second case the extension is 254 bytes, which leaves one byte for the two-byte "é";
  // keeping it whole would empty the stem and leave a hidden file. The extension is therefore
  // expected at 127 bytes, the dot and 126 letters. In the third case the cut at 255 falls after
  // the first of two spaces, and that space goes too, leaving 254.
  const struct {
    std::string suggested, expected;
  } cases[] = {
      {std::string(256, '\x80'), replacements},
      {"\u00e9." + std::string(253, 'a'), "\u00e9." + std::string(126, 'a')},
      {std::string(254, 'a') + "  bbb", std::string(254, 'a')},
      {"a." + std::string(125, 'b') + "  " + std::string(200, 'c'), "a." + std::string(125, 'b')},
      {"a." + std::string(300, ' ') + "x", "a"},  // the cut extension is a bare dot: it goes
      {"x.y." + std::string(300, ' ') + "z", "x.y"},
  };
  for (const auto& c : cases) {
    const std::string name = download_file_name(c.suggested);
    EXPECT_EQ(name, c.expected) << c.suggested;
    EXPECT_LE(name.size(), 255u);
  }
}

// Attempt 0 is the name itself, so the first try needs no special case. ".tar.gz" counts as one
// extension, but only with something before it: the bare ".tar.gz" splits at its last dot. A
// leading dot does not start an extension, so ".profile" gets its number at the end. A number
// already in the name is left as part of it.
TEST(NumberedFileName, TheNumberGoesBeforeTheExtension) {
  const struct {
    std::string name;
    unsigned attempt;
    std::string expected;
  } cases[] = {
      {"invoice.pdf", 0, "invoice.pdf"},
      {"invoice.pdf", 1, "invoice (1).pdf"},
      {"invoice.pdf", 2, "invoice (2).pdf"},
      {"invoice.pdf", 999, "invoice (999).pdf"},
      {"backup.tar.gz", 1, "backup (1).tar.gz"},
      {"archive.v2.zip", 1, "archive.v2 (1).zip"},
      {"README", 3, "README (3)"},
      {".profile", 1, ".profile (1)"},
      {"invoice (1).pdf", 1, "invoice (1) (1).pdf"},
      {".tar.gz", 1, ".tar (1).gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_file_name(c.name, c.attempt), c.expected) << c.name;
}

TEST(NumberedFileName, StaysWithinTheLengthOfAFileName) {
  const std::string longest = download_file_name(std::string(300, 'x') + ".pdf");
  const std::string numbered = numbered_file_name(longest, 12);
  // The longest name has 251 x's and ".pdf". Adding " (12)" takes five bytes, so the stem shrinks
  // to 246 and the total stays at 255.
  EXPECT_EQ(numbered.size(), 255u);
  EXPECT_TRUE(numbered.ends_with("x (12).pdf"));
  const std::string all_extension = "a." + std::string(300, 'e');
  EXPECT_LE(numbered_file_name(download_file_name(all_extension), 7).size(), 255u);
}

TEST(NumberedFileName, ANameAtTheLimitEndingInTheNumberIsNotTriedTwice) {
  const std::string name = std::string(247, 'x') + " (3).pdf";
  ASSERT_EQ(name.size(), 255u);
  const std::string third = numbered_file_name(name, 3);
  EXPECT_NE(third, name);
  // With ".pdf" and " (3)" taking eight bytes, the stem has room for 247, which is just the x's of
  // the taken name. The result would be that same name again, so one more x is given up.
  EXPECT_EQ(third, std::string(246, 'x') + " (3).pdf");
  // Here the room of 247 holds the 246 x's and the space after them. Without that space the taken
  // name would come back, so again one x fewer is expected.
  EXPECT_EQ(numbered_file_name(std::string(246, 'x') + " (3).pdf", 3), std::string(245, 'x') + " (3).pdf");
}

// Every try names a different file, whatever number the taken name ends in and however
// near the limit it is.
TEST(NumberedFileName, EveryTryIsANewName) {
  // The sizes lie on both sides of the point where a number still fits: " (20)" takes five bytes,
  // so it fits a name of 250 bytes, but one of 251 must be cut.
  for (std::size_t size = 246; size <= 255; ++size) {
    for (const std::string ending : {" (1).pdf", " (3).pdf", " (12).pdf", " (7)"}) {
      const std::string name = std::string(size - ending.size(), 'x') + ending;
      std::set<std::string> tried;
      for (unsigned attempt = 0; attempt <= 20; ++attempt) {
        const std::string candidate = numbered_file_name(name, attempt);
        EXPECT_LE(candidate.size(), 255u);
        // The set refuses a name it already holds, so a repeat fails here. Attempt 0 puts the
        // taken name in first, and later tries are compared with it as well.
        EXPECT_TRUE(tried.insert(candidate).second) << size << ending << " try " << attempt;
      }
    }
  }
}

// A quota that is used up counts as a full disk, and a path component that is not a folder counts
// as a folder that cannot be written to. A value without a group of its own, such as EIO, becomes
// other.
TEST(DownloadFailure, ErrnoValuesByWhatTheUserCanDo) {
  EXPECT_EQ(failure_from_errno(ENOSPC), DownloadFailure::disk_full);
  EXPECT_EQ(failure_from_errno(EDQUOT), DownloadFailure::disk_full);
  EXPECT_EQ(failure_from_errno(EACCES), DownloadFailure::folder_not_writable);
  EXPECT_EQ(failure_from_errno(EROFS), DownloadFailure::folder_not_writable);
  EXPECT_EQ(failure_from_errno(ENOTDIR), DownloadFailure::folder_not_writable);
  EXPECT_EQ(failure_from_errno(EIO), DownloadFailure::other);
}

TEST(DownloadNotice, NamesTheFileAndTheReason) {
  EXPECT_EQ(finished_notice("invoice (1).pdf"), (DownloadNotice{"Download finished", "invoice (1).pdf"}));
  const struct {
    DownloadFailure failure;
    std::string body;
  } cases[] = {
      {DownloadFailure::disk_full, "invoice.pdf was not saved: the disk is full"},
      {DownloadFailure::folder_not_writable,
       "invoice.pdf was not saved: the folder /h/Downloads cannot be written to"},
      {DownloadFailure::connection_lost,
       "invoice.pdf was not saved: the connection was lost before the file was complete"},
      {DownloadFailure::no_free_name,
       "invoice.pdf was not saved: every name for it is taken in /h/Downloads"},
      {DownloadFailure::other, "invoice.pdf was not saved: Input/output error"},
  };
  for (const auto& c : cases) {
    // The same folder and system text are passed for every reason, and the expected bodies show
    // which are used: the folder appears only when it cannot be written to or has no free name,
    // and the system text only for other.
    const DownloadNotice notice =
        failed_notice("invoice.pdf", c.failure, "/h/Downloads", "Input/output error");
    EXPECT_EQ(notice.summary, "Download failed");
    EXPECT_EQ(notice.body, c.body);
  }
}

}  // namespace
}  // namespace talvero::runtime
