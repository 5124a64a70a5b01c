#pragma once
// The program's web contexts and windows: made from the settings when the application
// starts, found by label, destroyed at exit. GUI thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/web/bridge_host.hpp"
#include "runtime/web/web_window.hpp"
#include "settings/app_settings.hpp"
#include "util/gobject.hpp"

namespace talvero::runtime {

class Windows final : public WindowLookup {
 public:
  // The settings must outlive the windows. `hardware_acceleration` false keeps the
  // engine's compositing off the GPU; `sandbox` puts web content in the engine's sandbox
  // (runtime/web/sandbox_policy.hpp).
  Windows(const settings::AppSettings& settings, bool hardware_acceleration, bool sandbox);
  ~Windows();
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  // Creates the data folders of the windows that the settings ask for and locks each
  // for this process, until it ends. False when another process holds one of them.
  bool lock_data_folders();

  // Creates the windows that the settings ask for, each in the web context of its data
  // folder, with the page bridge of `bridge` (which must outlive them). `created` runs
  // for each new window before it is shown.
  void open(GtkApplication* app, BridgeHost& bridge, const std::function<void(Window&)>& created);

  // The labels of the windows, in creation order.
  std::vector<std::string> window_labels() const override;
  // Lookups by exact label; null when there is none.
  Window* window(std::string_view label) override;
  WebView* webview(std::string_view label);

  // Destroys the windows and their web views.
  void close_all();

 private:
  std::optional<std::string> data_folder_of(const settings::WindowSettings& ws) const;
  WebKitWebContext* context_for(const std::optional<std::string>& data_folder, BridgeHost& bridge);
  void sandbox_web_content(WebKitWebContext* context);

  const settings::AppSettings& settings_;
  bool hardware_acceleration_;
  bool sandbox_;
  std::map<std::string, util::GObjectPtr<WebKitWebContext>> contexts_;  // by data folder ("" = default)
  std::vector<std::unique_ptr<Window>> windows_;
  std::map<std::string, int> folder_locks_;  // open descriptors of the locked folders, by path
};

}  // namespace talvero::runtime
