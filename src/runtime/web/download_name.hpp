#pragma once
// Where a download is saved and what the user is told about it: the folder, a free
// file name the way browsers pick one ("invoice.pdf", "invoice (1).pdf", ...), and the
// texts of the notifications for a finished and a failed download.

#include <optional>
#include <string>
#include <string_view>

namespace talvero::runtime {

// The folder downloads go to: the desktop's own download folder when it names an
// absolute one, otherwise `fallback` (the home folder's "Downloads").
[[nodiscard]] std::string download_folder(const std::optional<std::string>& desktop_download_dir,
                                          const std::string& fallback);

// A file name that can be created in that folder from the name the engine suggests:
// separators and control characters become "_", surrounding spaces go, an empty name,
// "." and ".." become "download", and a name longer than a file name may be is cut,
// its extension kept, on a UTF-8 character boundary.
[[nodiscard]] std::string download_file_name(std::string_view suggested);

// The candidate of try `attempt` for a file name: the name itself for 0, otherwise the
// number in brackets before the extension ("invoice (2).pdf", "backup (2).tar.gz",
// "README (2)", ".profile (2)"), the stem cut so that the whole stays a valid name.
[[nodiscard]] std::string numbered_file_name(std::string_view name, unsigned attempt);

// How many numbered names are tried before a download is given up.
inline constexpr unsigned max_name_attempts = 1000;

// Why a download failed, as far as the user can act on it.
enum class DownloadFailure {
  disk_full,
  folder_not_writable,
  connection_lost,
  no_free_name,
  other,
};

// Classifies an errno value from creating or writing the file.
[[nodiscard]] DownloadFailure failure_from_errno(int error);

struct DownloadNotice {
  std::string summary;
  std::string body;

  bool operator==(const DownloadNotice&) const = default;
};

[[nodiscard]] DownloadNotice finished_notice(std::string_view file_name);
// `folder` is named for an unwritable folder; `detail` is the engine's or system's
// own text, shown for failures of no known kind.
[[nodiscard]] DownloadNotice failed_notice(std::string_view file_name, DownloadFailure failure,
                                           std::string_view folder, std::string_view detail);

}  // namespace talvero::runtime
