#include "runtime/web/download_name.hpp"

#include <array>
#include <cerrno>

#include "util/i18n.hpp"

namespace talvero::desktop {

namespace {

// The longest file name most Linux file systems take, in bytes.
constexpr std::size_t max_name_bytes = 255;

// Extensions of two parts that stay together when a number goes in.
constexpr std::array<std::string_view, 5> double_extensions{".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst",
                                                            ".tar.lz"};

// Where the extension starts: at a known double extension, else at the last dot that
// is not the first character; the name's size when there is none.
std::size_t extension_start(std::string_view name) {
  for (std::string_view ext : double_extensions) {
    if (name.size() > ext.size() && name.ends_with(ext)) return name.size() - ext.size();
  }
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  return dot;
}

// `text` cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// stem + suffix + extension within max_name_bytes: the stem gives way first, then the
// extension (a name that is nearly all extension).
std::string fit(std::string_view stem, std::string_view suffix, std::string_view extension) {
  if (suffix.size() + extension.size() >= max_name_bytes) extension = cut_utf8(extension, max_name_bytes / 2);
  stem = cut_utf8(stem, max_name_bytes - suffix.size() - extension.size());
  std::string name(stem);
  name += suffix;
  name += extension;
  return name;
}

}  // namespace

std::string download_folder(const std::optional<std::string>& desktop_download_dir,
                            const std::string& fallback) {
  if (desktop_download_dir && !desktop_download_dir->empty() && desktop_download_dir->front() == '/')
    return *desktop_download_dir;
  return fallback;
}

std::string download_file_name(std::string_view suggested) {
  std::string name;
  for (char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    name += (c == '/' || byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "download";
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name == "." || name == "..") return "download";
  const std::size_t ext = extension_start(name);
  return fit(std::string_view(name).substr(0, ext), "", std::string_view(name).substr(ext));
}

std::string numbered_file_name(std::string_view name, unsigned attempt) {
  const std::size_t ext = extension_start(name);
  const std::string suffix = attempt == 0 ? "" : " (" + std::to_string(attempt) + ")";
  return fit(name.substr(0, ext), suffix, name.substr(ext));
}

DownloadFailure failure_from_errno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DownloadFailure::disk_full;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
    case ENOENT:
      return DownloadFailure::folder_not_writable;
    default:
      return DownloadFailure::other;
  }
}

DownloadNotice finished_notice(std::string_view file_name) {
  return {_("Download finished"), std::string(file_name)};
}

DownloadNotice failed_notice(std::string_view file_name, DownloadFailure failure, std::string_view folder,
                             std::string_view detail) {
  std::string reason;
  switch (failure) {
    case DownloadFailure::disk_full:
      reason = _("the disk is full");
      break;
    case DownloadFailure::folder_not_writable:
      reason = util::fill_in(_("the folder %s cannot be written to"), {folder});
      break;
    case DownloadFailure::connection_lost:
      reason = _("the connection was lost before the file was complete");
      break;
    case DownloadFailure::no_free_name:
      reason = util::fill_in(_("every name for it is taken in %s"), {folder});
      break;
    case DownloadFailure::other:
      reason = detail.empty() ? std::string(_("an unknown error")) : std::string(detail);
      break;
  }
  // The name, then the reason: "invoice.pdf was not saved: the disk is full".
  return {_("Download failed"), util::fill_in(_("%s was not saved: %s"), {file_name, reason})};
}

}  // namespace talvero::desktop
