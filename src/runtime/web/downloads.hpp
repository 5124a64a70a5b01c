#pragma once
// Downloads of a web view's context: each is saved under a free name in the download
// folder (created when missing), never over another file, and its end is reported,
// finished or failed, with the texts of download_name.hpp.
#include <functional>
#include <string>

#include "runtime/web/download_name.hpp"
#include "runtime/web/web_window.hpp"

namespace talvero::runtime {

struct DownloadReports {
  // The folder when the desktop names no download folder of its own.
  std::string fallback_folder;
  // A download was saved; `folder` holds the file. GUI thread.
  std::function<void(const runtime::DownloadNotice&, const std::string& folder)> finished;
  // A download was not saved (nothing of it is left in the folder). GUI thread.
  std::function<void(const runtime::DownloadNotice&)> failed;
};

// Takes over the downloads of the context that `view` belongs to. Once per context.
void handle_downloads(WebView& view, DownloadReports reports);

}  // namespace talvero::runtime
