/*
 * Publishes tray icons through the indicator library, which takes an image as a file name in a
 * folder rather than as pixels. TrayIcon::create therefore makes a private folder first, opens the
 * indicator on it, and then hands over image, title and menu before the icon becomes active.
 * Activations travel from the menu through a handler that points back at the icon, so that handler
 * is removed before the menu or the icon goes. Page icons wrap the same class, but take their menu
 * widgets from PageMenus and must keep them until the indicator has let go.
 */
#include "runtime/gtk/tray.hpp"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "runtime/gtk/image_codec.hpp"

namespace talvero::runtime {

extern const std::array<unsigned char, TALVERO_ICON_64_PNG_SIZE> icon_64_png;  // icons/64x64.png

// Decoded on the first call and kept for the rest of the run. A failed decode gives an image
// without pixels, which check_image refuses, so an icon made from it fails to be created.
const util::RgbaImage& program_tray_image() {
  static const util::RgbaImage image = [] {
    auto decoded = decode_image(icon_64_png);
    return decoded ? std::move(decoded).value() : util::RgbaImage{};
  }();
  return image;
}

namespace {

// The byte count is worked out in 64 bits, so it is exact for each size within the limits: 64 x 64
// needs 16384 bytes, and the largest, 4096 x 4096, needs 67108864.
util::Result<void> check_image(const util::RgbaImage& image) {
  const auto expected = std::uint64_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096 ||
      image.rgba.size() != expected) {
    return util::Error{"unusable tray icon image: " + std::to_string(image.width) + " x " +
                       std::to_string(image.height) + " pixels with " + std::to_string(image.rgba.size()) +
                       " bytes"};
  }
  return {};
}

// A fresh folder readable by the user alone: under XDG_RUNTIME_DIR when it is set (the
// user's own runtime folder, emptied at logout), else in the temporary folder.
util::Result<std::string> make_icon_folder(const std::string& prefix,
                                           const std::optional<std::string>& chosen_parent = std::nullopt) {
  // An XDG_RUNTIME_DIR that is set but empty counts as unset here.
  const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
  std::string parent = chosen_parent ? *chosen_parent : runtime_dir && *runtime_dir ? runtime_dir : g_get_tmp_dir();
  std::string path = parent + "/" + prefix + "-tray-XXXXXX";
  // Replaces the six X in the string's own buffer, so on success `path` holds the real name of the
  // new folder.
  if (!g_mkdtemp_full(path.data(), 0700))
    return util::Error{"cannot create a folder for the tray icon image in " + parent + ": " + g_strerror(errno)};
  return path;
}

// Works one level deep: files are unlinked, then the emptied folder is removed. Errors are
// ignored, and a folder that holds a subfolder stays behind.
void remove_folder(const std::string& path) {
  if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) g_unlink((path + "/" + name).c_str());
    g_dir_close(dir);
  }
  g_rmdir(path.c_str());
}

}  // namespace

TrayIcon::TrayIcon(std::string identifier, std::string id)
    : identifier_(std::move(identifier)), id_(std::move(id)) {}

TrayIcon::~TrayIcon() {
  // The handler captures this icon, and the menu is shared and may live on after it, so the link
  // is cut first. The indicator goes next, and the folder last, so that the image files outlast
  // our use of the indicator. This also runs when `create` gives up half way, hence the tests for
  // a missing menu or folder.
  if (menu_) menu_->set_activate_handler(nullptr);
  indicator_ = {};  // leaves the panel
  if (!folder_.empty()) remove_folder(folder_);
}

// Id and image are checked before anything is made. From the moment `tray` exists, an early return
// destroys it, and its destructor removes the folder.
util::Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const TrayIcons& icons, TrayIconSettings settings) {
  static unsigned assigned = 0;  // GUI thread only
  std::string id = settings.id.value_or("");
  if (id.empty()) {
    // Skips ids that were given explicitly: if "tray-1" is taken, the first icon without an id
    // becomes "tray-2". The counter is not turned back when icons go.
    do id = "tray-" + std::to_string(++assigned);
    while (icons.find(id));
  } else if (icons.find(id)) {
    return util::Error{"a tray icon with the id \"" + id + "\" exists already"};
  }
  // set_icon checks the image again, but testing it here refuses a bad one before the library is
  // loaded and a folder is made.
  if (settings.icon)
    if (auto usable = check_image(*settings.icon); !usable) return util::Error{usable.error()};

  const IndicatorLibrary& library = indicator_library();
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<TrayIcon> tray(new TrayIcon(icons.identifier(), std::move(id)));
  tray->library_ = &library;
  tray->tooltip_ = std::move(settings.tooltip);
  tray->on_menu_event_ = std::move(settings.on_menu_event);

  auto folder = make_icon_folder(icons.identifier(), settings.icon_folder_parent);
  if (!folder) return util::Error{folder.error()};
  tray->folder_ = std::move(folder).value();

  // The indicator's id names the item on the bus and in the panel's settings; it stays
  // the same from one run to the next.
  const std::string indicator_id = icons.identifier() + "-" + tray->id_;
  tray->indicator_ = util::GObjectPtr<IndicatorObject>::adopt(library.new_with_path(
      indicator_id.c_str(), "", IndicatorLibrary::application_status, tray->folder_.c_str()));
  if (!tray->indicator_) return util::Error{"the tray indicator could not be created"};

  // Needs `tooltip_` already stored, since set_icon passes it on as the image's description.
  // Without an image it hands over an empty name.
  if (auto shown = tray->set_icon(std::move(settings.icon)); !shown) return util::Error{shown.error()};
  if (tray->tooltip_) tray->set_tooltip(tray->tooltip_);
  if (settings.title) tray->set_title(std::move(settings.title));
  if (!settings.menu) {
    // The panel shows an indicator only with a menu: give it an empty one.
    auto empty = Menu::create({});
    if (!empty) return util::Error{empty.error()};
    settings.menu = std::move(empty).value();
  }
  tray->set_menu(std::move(settings.menu));
  // Activated last, when image, title and menu are in place.
  library.set_status(tray->indicator_.get(), IndicatorLibrary::active);
  return tray;
}

// The number goes up even when writing fails, and carries on across folders, so one icon does not
// use a name twice.
util::Result<std::string> TrayIcon::write_icon(const util::RgbaImage& icon) {
  std::string name = "icon-" + std::to_string(++icon_generation_);
  std::string path = folder_ + "/" + name + ".png";
  auto pixbuf = pixbuf_of(icon);
  util::GErrorPtr error;
  if (!pixbuf || !gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", util::GErrorOut(error), nullptr)) {
    // A failed save may leave a partial file behind.
    g_unlink(path.c_str());
    return util::Error{"cannot write the tray icon image " + path + ": " +
                       (error ? error->message : "no image")};
  }
  return name;
}

// A bad image or a failed write returns before the indicator is touched, so the previous image
// stays in use. An absent image sets an empty name and leaves no current file.
util::Result<void> TrayIcon::set_icon(std::optional<util::RgbaImage> icon) {
  std::string name;
  if (icon) {
    if (auto usable = check_image(*icon); !usable) return usable;
    auto written = write_icon(*icon);
    if (!written) return util::Error{written.error()};
    name = std::move(written).value();
  }
  const std::string description = tooltip_.value_or("");
  library_->set_icon_full(indicator_.get(), name.c_str(), description.c_str());
  // Kept so that set_icon_folder_parent can write the image again elsewhere.
  icon_ = std::move(icon);
  // The panel has the new name now; the old file can go.
  if (!icon_file_.empty()) g_unlink(icon_file_.c_str());
  icon_file_ = name.empty() ? std::string() : folder_ + "/" + name + ".png";
  return {};
}

void TrayIcon::set_menu(std::shared_ptr<Menu> menu) {
  // Done before the new handler is set, so passing the menu that is already in use still ends with
  // a working handler.
  if (menu_) menu_->set_activate_handler(nullptr);
  // The indicator lets go of the old menu when it has the new one.
  auto old = std::exchange(menu_, std::move(menu));
  if (!menu_) return;
  menu_->set_activate_handler([this](const std::string& item_id) {
    // Called through a local copy, which stays alive during the call even if the callback destroys
    // this icon.
    if (auto handler = on_menu_event_) handler(item_id);
  });
  library_->set_menu(indicator_.get(), menu_->native());
}

// The indicator has no tooltip of its own; its title is what panels show on hover.
void TrayIcon::set_tooltip(std::optional<std::string> tooltip) {
  tooltip_ = std::move(tooltip);
  library_->set_title(indicator_.get(), tooltip_.value_or("").c_str());
}

void TrayIcon::set_title(std::optional<std::string> title) {
  title_ = std::move(title);
  const std::string text = title_.value_or("");
  // The second text is the guide from which a panel may reserve the label's width; here it is the
  // label itself. An absent title clears both.
  library_->set_label(indicator_.get(), text.c_str(), text.c_str());
}

util::Result<void> TrayIcon::set_icon_folder_parent(std::optional<std::string> parent) {
  auto folder = make_icon_folder(identifier_, parent);
  if (!folder) return util::Error{folder.error()};
  // `folder_` has to change before set_icon runs, because write_icon writes into it. `icon_file_`
  // still holds the full old path, so set_icon unlinks the right file: icon-1 in the old folder
  // gives way to icon-2 in the new one.
  const std::string old = std::exchange(folder_, std::move(folder).value());
  library_->set_icon_theme_path(indicator_.get(), folder_.c_str());
  auto rewritten = set_icon(icon_);  // written anew into the new folder
  remove_folder(old);
  return rewritten;
}

void TrayIcon::set_visible(bool visible) {
  // Hiding changes just the status; image, title and menu stay with the indicator for the next
  // showing.
  library_->set_status(indicator_.get(), visible ? IndicatorLibrary::active : IndicatorLibrary::passive);
}

// ---- page tray icons -------------------------------------------------------------------

class PageTrayIcon : public families::PageTray {
 public:
  PageTrayIcon(PageTrays& trays, std::unique_ptr<TrayIcon> icon) : trays_(trays), icon_(std::move(icon)) {}

  util::Result<void> set_icon(std::shared_ptr<const util::RgbaImage> icon) override {
    if (!icon) return icon_->set_icon(std::nullopt);
    return icon_->set_icon(*icon);
  }
  // The menu's widgets follow its changes in place (so the exported menu changes item by
  // item); only another menu makes new ones. Without a menu the icon has an empty one.
  void set_menu(std::shared_ptr<families::MenuNode> menu) override {
    // A model that is already shown needs nothing, as its widgets follow it. If the shown menu has
    // gone, menu() is null and differs from the new one, so fresh widgets are made.
    if (menu && shown_ && shown_->menu() == menu) return;
    // Predefined items of a page's tray menu act on the window labelled "main", whichever page
    // made the icon.
    auto shown = menu ? trays_.menus_.show(std::move(menu), "main") : nullptr;
    auto native = shown ? Menu::borrow(GTK_MENU(shown->native())) : Menu::create({}).value();
    icon_->set_menu(std::move(native));  // the indicator lets go of the old menu ...
    shown_ = std::move(shown);           // ... before its widgets go
  }
  void set_tooltip(std::optional<std::string> tooltip) override { icon_->set_tooltip(std::move(tooltip)); }
  void set_title(std::optional<std::string> title) override { icon_->set_title(std::move(title)); }
  void set_visible(bool visible) override { icon_->set_visible(visible); }
  util::Result<void> set_temp_dir_path(std::optional<std::string> path) override {
    return icon_->set_icon_folder_parent(std::move(path));
  }

 private:
  PageTrays& trays_;
  // Keep this member before `icon_`: members are destroyed in reverse order, so the icon goes
  // first.
  std::unique_ptr<ShownMenu> shown_;  // outlives the icon, which leaves the panel first
  std::unique_ptr<TrayIcon> icon_;
};

util::Result<TrayIcon*> TrayIcons::add(TrayIconSettings settings) {
  auto icon = TrayIcon::create(*this, std::move(settings));
  if (!icon) return util::Error{icon.error()};
  icons_.push_back(std::move(icon).value());
  // The icon lives on the heap, so the pointer stays valid while the list grows, until `clear`.
  return icons_.back().get();
}

TrayIcon* TrayIcons::find(std::string_view id) const {
  for (const auto& icon : icons_)
    if (icon->id() == id) return icon.get();
  return nullptr;
}

PageTrays::PageTrays(PageMenus& menus, const TrayIcons& own) : menus_(menus), own_(own) {}

util::Result<std::unique_ptr<families::PageTray>> PageTrays::create(bridge::OwnerId /*owner*/,
                                                                    families::TrayOptions options) {
  TrayIconSettings settings;
  if (options.icon) settings.icon = *options.icon;
  settings.tooltip = std::move(options.tooltip);
  settings.title = std::move(options.title);
  // Page icons do not join `own_`, so this counter is what keeps their ids apart: "page-1",
  // "page-2" and so on. A failed creation uses up its number too.
  settings.id = "page-" + std::to_string(++created_);
  settings.icon_folder_parent = std::move(options.temp_dir_path);
  auto icon = TrayIcon::create(own_, std::move(settings));
  if (!icon) return util::Error{icon.error()};
  auto tray = std::make_unique<PageTrayIcon>(*this, std::move(icon).value());
  // `settings.menu` was left unset, so TrayIcon::create has put in an empty menu, which this call
  // replaces. It goes through the wrapper because that is what holds the shown widgets.
  tray->set_menu(std::move(options.menu));
  return std::unique_ptr<families::PageTray>(std::move(tray));
}

}  // namespace talvero::runtime
