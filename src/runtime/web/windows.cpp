#include "runtime/web/windows.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "settings/data_folder.hpp"
#include "util/fatal.hpp"
#include "util/i18n.hpp"
#include "runtime/web/window_builder.hpp"

namespace talvero::runtime {

Windows::Windows(const settings::AppSettings& settings, bool hardware_acceleration, bool sandbox)
    : settings_(settings), hardware_acceleration_(hardware_acceleration), sandbox_(sandbox) {}

Windows::~Windows() {
  for (const auto& [folder, fd] : folder_locks_) ::close(fd);
}

std::optional<std::string> Windows::data_folder_of(const settings::WindowSettings& ws) const {
  return ws.dataDirectory ? ws.dataDirectory
                          : settings::data_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                                                  settings_.identifier);
}

// An advisory lock on the folder itself, held by an open descriptor that no child
// inherits: it goes with the process, however that ends.
bool Windows::lock_data_folders() {
  for (const auto& ws : settings_.windows) {
    if (!ws.create) continue;
    auto folder = data_folder_of(ws);
    if (!folder || folder_locks_.contains(*folder)) continue;
    // A folder that cannot be made or opened stops start-up when its context is made.
    if (g_mkdir_with_parents(folder->c_str(), 0700) != 0) continue;
    const int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      ::close(fd);
      if (held) return false;
      continue;
    }
    folder_locks_.emplace(*folder, fd);
  }
  return true;
}

void Windows::open(GtkApplication* app, BridgeHost& bridge, const std::function<void(Window&)>& created) {
  for (const auto& ws : settings_.windows) {
    if (!ws.create) continue;
    WebKitWebContext* context = context_for(data_folder_of(ws), bridge);
    auto window = create_web_window(app, ws, context, bridge, hardware_acceleration_);
    created(*window);
    if (ws.visible) {
      gtk_widget_show(GTK_WIDGET(window->native()));
      if (ws.focus) gtk_window_present(window->native());
    }
    windows_.push_back(std::move(window));
  }
}

WebKitWebContext* Windows::context_for(const std::optional<std::string>& data_folder, BridgeHost& bridge) {
  const std::string key = data_folder.value_or("");
  if (auto it = contexts_.find(key); it != contexts_.end()) return it->second.get();

  util::GObjectPtr<WebKitWebContext> context;
  if (data_folder) {
    // The folder holds the session cookies: readable by the user alone.
    if (g_mkdir_with_parents(data_folder->c_str(), 0700) != 0) {
      util::fatal_stop(util::fill_in(_("Failed to run the application: cannot create the data folder %s: %s"),
                                     {*data_folder, g_strerror(errno)}));
    }
    // The engine's caches (the HTTP cache of the pages' responses, the pages' Cache
    // Storage) in the data folder too, not in ~/.cache: the engine's sandbox lets every
    // web process read and write all of ~/.cache, and a page that took one over could
    // read or rewrite what the platform's pages load next.
    const std::string cache = *data_folder + "/cache";
    auto manager = util::GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_folder->c_str(), "base-cache-directory", cache.c_str(), nullptr));
    context = util::GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    const std::string cookies = *data_folder + "/cookies";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  } else {
    context = util::GObjectPtr<WebKitWebContext>::ref(webkit_web_context_get_default());
  }
  if (sandbox_) sandbox_web_content(context.get());
  bridge.register_schemes(context.get());
  return contexts_.emplace(key, std::move(context)).first->second.get();
}

// Before the context starts its first web process. Besides what the engine's sandbox
// gives every web process, the pages see the Downloads folder, read-only (files that a
// page reads, uploads among them). Not the data folder: the cookies, local storage,
// IndexedDB and the other website data are read and written by the engine's network
// process, outside the sandbox, and a web process taken over by a page must not reach
// the session cookie. (The engine binds the one folder of the data folder that its web
// process writes, mediakeys/v1, on its own.)
void Windows::sandbox_web_content(WebKitWebContext* context) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  const char* home = std::getenv("HOME");
  std::vector<std::string> downloads;
  if (home && *home == '/') downloads.push_back(std::string(home) + "/Downloads");
  if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) downloads.emplace_back(xdg);
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    const std::string& folder = downloads[i];
    const bool repeated = i > 0 && folder == downloads[0];
    // Never the whole home folder (where no Downloads folder is configured).
    const bool whole_home = home && folder == home;
    if (repeated || whole_home || folder.empty() || folder.front() != '/' ||
        !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
      continue;
    }
    webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
  }
}

std::vector<std::string> Windows::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& window : windows_) labels.push_back(window->label());
  return labels;
}

Window* Windows::window(std::string_view label) {
  for (auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
}

WebView* Windows::webview(std::string_view label) {
  for (auto& window : windows_)
    if (auto* view = window->webview(label)) return view;
  return nullptr;
}

void Windows::close_all() { windows_.clear(); }

}  // namespace talvero::runtime
