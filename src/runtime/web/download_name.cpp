#include "runtime/web/download_name.hpp"

#include <array>
#include <cerrno>

#include "util/i18n.hpp"
#include "util/text.hpp"

namespace talvero::runtime {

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

// The size in bytes of the first character of valid UTF-8 `text` (0 when empty).
std::size_t first_character_bytes(std::string_view text) {
  std::size_t end = text.empty() ? 0 : 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end;
}

// `text` without the spaces that a cut left at its end, its first character always kept.
std::string_view trim_cut_end(std::string_view text) {
  const std::size_t keep = first_character_bytes(text);
  while (text.size() > keep && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// stem + suffix + extension within `limit` bytes: the stem gives way first, down to its
// first character, then the extension (a name that is nearly all extension). A part that
// was cut loses the spaces at its end, so that no name ends in a space.
std::string fit(std::string_view stem, std::string_view suffix, std::string_view extension,
                std::size_t limit = max_name_bytes) {
  if (suffix.size() + extension.size() + first_character_bytes(stem) > limit) {
    extension = trim_cut_end(cut_utf8(extension, limit / 2));
    // A dot with nothing after it is no extension, and no name ends in one.
    if (extension == ".") extension = {};
  }
  const std::string_view cut_stem = cut_utf8(stem, limit - suffix.size() - extension.size());
  if (cut_stem.size() < stem.size()) stem = trim_cut_end(cut_stem);
  std::string name(stem);
  name += suffix;
  name += extension;
  return name;
}

// Valid UTF-8 with '/' and the control characters (C0, DEL, C1) each replaced by '_';
// bytes that are not UTF-8 become U+FFFD first.
std::string without_separators_and_controls(std::string_view suggested) {
  const std::string text = util::utf8_lossy(suggested);
  std::string name;
  name.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (c1) ++i;  // U+0080 to U+009F: 0xC2 followed by 0x80 to 0x9F
    name += (c1 || byte == '/' || byte < 0x20 || byte == 0x7F) ? '_' : text[i];
  }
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
  std::string name = without_separators_and_controls(suggested);
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "download";
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name == "." || name == "..") return "download";
  const std::size_t ext = extension_start(name);
  return fit(std::string_view(name).substr(0, ext), "", std::string_view(name).substr(ext));
}

std::string numbered_file_name(std::string_view name, unsigned attempt) {
  const std::size_t ext = extension_start(name);
  if (attempt == 0) return fit(name.substr(0, ext), "", name.substr(ext));
  const std::string suffix = " (" + std::to_string(attempt) + ")";
  std::string candidate = fit(name.substr(0, ext), suffix, name.substr(ext));
  // A name near the limit that already ends in this number would come back as itself
  // once its stem is cut for the number: cut it shorter than the name.
  if (candidate == name) candidate = fit(name.substr(0, ext), suffix, name.substr(ext), name.size() - 1);
  return candidate;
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

}  // namespace talvero::runtime
