#pragma once
// The family `tray`: tray icons that a page puts into the desktop's tray, each with an
// optional image, menu (of the `menu` family), tooltip and title. They are further
// status-notifier items beside the program's own tray icon, which pages cannot reach:
// a page sees only the icons it made. The runtime shows them through `TrayHost`.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "util/result.hpp"
#include "families/family.hpp"
#include "families/image/image.hpp"
#include "families/menu/menu.hpp"
#include "families/resources.hpp"

namespace talvero::families {

// One page tray icon as the runtime shows it; destroying it takes it off the tray.
class PageTray {
 public:
  virtual ~PageTray() = default;
  virtual util::Result<void> set_icon(std::shared_ptr<const util::RgbaImage> icon) = 0;
  virtual void set_menu(std::shared_ptr<MenuNode> menu) = 0;
  virtual void set_tooltip(std::optional<std::string> tooltip) = 0;
  virtual void set_title(std::optional<std::string> title) = 0;
  virtual void set_visible(bool visible) = 0;
  // Where the icon's image files go (a new private folder inside `path`; null: the default).
  virtual util::Result<void> set_temp_dir_path(std::optional<std::string> path) = 0;
};

struct TrayOptions {
  std::shared_ptr<const util::RgbaImage> icon;
  std::shared_ptr<MenuNode> menu;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::optional<std::string> temp_dir_path;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Called on the GUI thread.
  virtual util::Result<std::unique_ptr<PageTray>> create(bridge::OwnerId owner, TrayOptions options) = 0;
};

// A page's tray icon in the resource table.
class TrayResource : public Resource {
 public:
  TrayResource(std::string id, std::unique_ptr<PageTray> tray) : id_(std::move(id)), tray_(std::move(tray)) {}
  [[nodiscard]] const std::string& id() const { return id_; }
  void set_id(std::string id) { id_ = std::move(id); }
  [[nodiscard]] PageTray& tray() { return *tray_; }

 private:
  std::string id_;
  std::unique_ptr<PageTray> tray_;
};

// The family "tray" (11 commands); `table` and `host` must outlive it.
[[nodiscard]] Family make_tray_family(ResourceTable& table, TrayHost& host);

}  // namespace talvero::families
