#pragma once
// Tray icons of the application layer. On Linux the icon is published through the
// application-indicator library (loaded at run time, see indicator.hpp): the desktop's
// panel shows the image and opens the menu itself on any click. The indicator reports
// no pointer events on the icon, so only the menu's activations reach the program.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"
#include "families/tray/tray.hpp"
#include "util/gobject.hpp"
#include "runtime/gtk/indicator.hpp"
#include "runtime/gtk/menu.hpp"
#include "runtime/gtk/page_menus.hpp"
#include "util/rgba_image.hpp"

namespace talvero::runtime {

class TrayIcon;
class TrayIcons;

// Called on the GUI thread with the id of the activated item of the icon's menu.
using TrayMenuEventHandler = std::function<void(const std::string& item_id)>;

struct TrayIconSettings {
  std::optional<util::RgbaImage> icon;
  std::shared_ptr<Menu> menu;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;  // text beside the icon
  std::optional<std::string> id;     // assigned ("tray-1", ...) when absent or empty
  // The folder in which the icon's private image folder is made; the user's runtime
  // folder (else the temporary folder) when absent.
  std::optional<std::string> icon_folder_parent;
  TrayMenuEventHandler on_menu_event;
};

// The program's icon for its own tray icon: the same picture as the 32 x 32 window
// icon, drawn at 64 x 64 (icons/64x64.png), so that a panel shows it crisp at scale 2.
const util::RgbaImage& program_tray_image();

class TrayIcon {
 public:
  // Loads the indicator library on first use (a fatal stop when none loads). Fails on an
  // id that one of `icons` has, an unusable image, or an icon folder that cannot be
  // made. The program owns its icons: see TrayIcons::add.
  static util::Result<std::unique_ptr<TrayIcon>> create(const TrayIcons& icons, TrayIconSettings settings);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  const std::string& id() const { return id_; }

  // The image is written as a PNG into the icon folder and handed to the indicator by
  // name; each change gets a new file name, so the panel reloads it.
  util::Result<void> set_icon(std::optional<util::RgbaImage> icon);
  void set_menu(std::shared_ptr<Menu> menu);
  void set_tooltip(std::optional<std::string> tooltip);
  void set_title(std::optional<std::string> title);
  void set_visible(bool visible);
  // Moves the image files into a new private folder inside `parent` (absent: the default).
  util::Result<void> set_icon_folder_parent(std::optional<std::string> parent);

 private:
  TrayIcon(std::string identifier, std::string id);
  util::Result<std::string> write_icon(const util::RgbaImage& icon);  // the icon name

  std::string identifier_;  // the program's, which names the icon folders
  std::string id_;
  const IndicatorLibrary* library_ = nullptr;
  util::GObjectPtr<IndicatorObject> indicator_;
  std::string folder_;  // the user's own (mode 0700), holding the image; removed with the icon
  std::string icon_file_;  // the current image, inside folder_; empty when none
  std::optional<util::RgbaImage> icon_;
  unsigned icon_generation_ = 0;
  std::shared_ptr<Menu> menu_;
  std::optional<std::string> tooltip_;
  std::optional<std::string> title_;
  TrayMenuEventHandler on_menu_event_;
};

// The program's own tray icons, by id. They stay until `clear` (at exit) removes them
// from the panel.
class TrayIcons {
 public:
  // `identifier`: the program's, which names the indicators and the icon folders.
  explicit TrayIcons(std::string identifier) : identifier_(std::move(identifier)) {}

  util::Result<TrayIcon*> add(TrayIconSettings settings);
  TrayIcon* find(std::string_view id) const;
  const std::string& identifier() const { return identifier_; }
  void clear() { icons_.clear(); }

 private:
  std::string identifier_;
  std::vector<std::unique_ptr<TrayIcon>> icons_;
};

// The tray icons of pages (the `tray` family): each is a TrayIcon of its own, not in the
// program's list, so that pages never reach the program's own icon. Their menus are
// the pages' menus, shown by `PageMenus`, which keeps them up to date.
class PageTrays : public families::TrayHost {
 public:
  // Both must outlive the page trays; `own` keeps the ids of the program's icons.
  PageTrays(PageMenus& menus, const TrayIcons& own);
  util::Result<std::unique_ptr<families::PageTray>> create(bridge::OwnerId owner,
                                                           families::TrayOptions options) override;

 private:
  friend class PageTrayIcon;
  PageMenus& menus_;
  const TrayIcons& own_;
  unsigned created_ = 0;
};

}  // namespace talvero::runtime
