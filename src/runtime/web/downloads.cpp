#include "runtime/web/downloads.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "util/gobject.hpp"
#include "util/i18n.hpp"

namespace talvero::runtime {

namespace {

using runtime::DownloadFailure;

// One download, from the engine's start signal to its last one.
struct Download {
  std::shared_ptr<const DownloadReports> reports;
  std::string folder;
  std::string name;  // the file name, once one is taken
  std::string path;  // the file this download created, once it has
  bool ended = false;

  // The file made for it goes when nothing was written into it.
  void discard() const {
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_size == 0) g_unlink(path.c_str());
  }

  void fail(DownloadFailure failure, std::string_view detail = {}) {
    if (ended) return;
    ended = true;
    discard();
    if (reports->failed) reports->failed(runtime::failed_notice(name, failure, folder, detail));
  }

  void finish() {
    if (ended) return;
    ended = true;
    if (reports->finished) reports->finished(runtime::finished_notice(name), folder);
  }
};

std::optional<std::string> desktop_download_dir() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!dir) return std::nullopt;
  return std::string(dir);
}

// Chooses the folder and a free name, and creates the file there so that no other
// download (or program) takes the same name. False with the download failed.
bool take_name(Download& d, WebKitDownload* download, const char* suggested) {
  d.folder = runtime::download_folder(desktop_download_dir(), d.reports->fallback_folder);
  d.name = runtime::download_file_name(suggested ? suggested : "");
  if (g_mkdir_with_parents(d.folder.c_str(), 0755) != 0) {
    d.fail(runtime::failure_from_errno(errno), g_strerror(errno));
    return false;
  }
  for (unsigned attempt = 0; attempt < runtime::max_name_attempts; ++attempt) {
    const std::string name = runtime::numbered_file_name(d.name, attempt);
    const std::string path = d.folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      d.fail(runtime::failure_from_errno(errno), g_strerror(errno));
      return false;
    }
    ::close(fd);
    d.name = name;
    d.path = path;
    util::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) {
      d.fail(DownloadFailure::other, _("the file name cannot be written as an address"));
      return false;
    }
    // The engine writes into the file that was just made for it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri.get());
    return true;
  }
  d.fail(DownloadFailure::no_free_name);
  return false;
}

// The engine reports a failure to write as a destination error carrying the system's
// text; the errno values a user can act on are found by that text.
DownloadFailure classify(const GError* error) {
  if (error->domain != WEBKIT_DOWNLOAD_ERROR) return DownloadFailure::other;
  if (error->code == WEBKIT_DOWNLOAD_ERROR_NETWORK) return DownloadFailure::connection_lost;
  if (error->code != WEBKIT_DOWNLOAD_ERROR_DESTINATION) return DownloadFailure::other;
  for (int code : {ENOSPC, EDQUOT, EFBIG, EACCES, EPERM, EROFS}) {
    if (std::strstr(error->message, g_strerror(code))) return runtime::failure_from_errno(code);
  }
  return DownloadFailure::other;
}

void watch(WebKitDownload* download, std::shared_ptr<const DownloadReports> reports) {
  auto d = std::make_shared<Download>();
  d->reports = std::move(reports);
  util::connect<gboolean(WebKitDownload*, gchar*)>(download, "decide-destination",
                                                   [d, download](const gchar* suggested) -> gboolean {
                                                     if (!take_name(*d, download, suggested))
                                                       webkit_download_cancel(download);
                                                     return TRUE;
                                                   });
  util::connect<void(WebKitDownload*, GError*)>(download, "failed", [d](GError* error) {
    // A cancel comes from this program alone (a name could not be taken: reported).
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
      if (!std::exchange(d->ended, true)) d->discard();
      return;
    }
    d->fail(classify(error), error->message);
  });
  util::connect<void(WebKitDownload*)>(download, "finished", [d] { d->finish(); });
}

}  // namespace

void handle_downloads(WebView& view, DownloadReports reports) {
  auto shared = std::make_shared<const DownloadReports>(std::move(reports));
  WebKitWebContext* context = webkit_web_view_get_context(view.native());
  util::connect<void(WebKitWebContext*, WebKitDownload*)>(
      context, "download-started", [shared](WebKitDownload* download) { watch(download, shared); });
}

}  // namespace talvero::runtime
