#pragma once
// Menus of the application layer: items with an id, a label, an enabled state and an
// optional keyboard accelerator, and menus made from an ordered list of items. A GtkMenu
// sits underneath, so a menu can be handed to the tray backend or shown as a popup.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel_store.hpp"
#include "bridge/result.hpp"
#include "families/menu.hpp"
#include "runtime/gobject.hpp"

namespace talvero::runtime {

// A key with its modifiers, in GTK's terms.
struct Accelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
  bool operator==(const Accelerator&) const = default;
};

// Reads an accelerator in GTK's own syntax ("<Control><Shift>q", "<Primary>F4") or
// written as modifiers and one key joined by "+", for example "Ctrl+Shift+Q", "Alt+F4"
// or "CmdOrCtrl+Space". Modifiers are Ctrl (Control, CmdOrCtrl, CommandOrControl, Cmd,
// Command, Primary), Shift, Alt (Option) and Super (Meta), in any case and order; the
// key is a single character or a key name (F1, Enter, Escape, Delete, Space, Tab, Up,
// ...). An error names the text: "invalid accelerator \"...\"".
bridge::Result<Accelerator> parse_accelerator(std::string_view text);

class MenuItem {
 public:
  // Fails on an empty id or an accelerator that cannot be read.
  static bridge::Result<std::shared_ptr<MenuItem>> create(std::string id, std::string label, bool enabled,
                                                          std::optional<std::string> accelerator);
  ~MenuItem();
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  const std::string& id() const { return id_; }
  const std::string& label() const { return label_; }
  bool enabled() const { return enabled_; }
  const std::optional<std::string>& accelerator() const { return accelerator_; }

  void set_label(std::string label);
  void set_enabled(bool enabled);
  // An error (and no change) when the text cannot be read.
  std::optional<std::string> set_accelerator(std::optional<std::string> accelerator);

  GtkMenuItem* native() const { return item_.get(); }

 private:
  MenuItem(std::string id, std::string label, bool enabled);
  void show_accelerator(const std::optional<Accelerator>& accelerator);

  std::string id_;
  std::string label_;
  bool enabled_;
  std::optional<std::string> accelerator_;
  GObjectPtr<GtkMenuItem> item_;
};

// Called with the id of the activated item, on the GUI thread.
using MenuActivateHandler = std::function<void(const std::string& item_id)>;

class Menu {
 public:
  // Fails when an item is missing or already belongs to a menu (a GTK menu item has one
  // parent), including the same item given twice.
  static bridge::Result<std::shared_ptr<Menu>> create(std::vector<std::shared_ptr<MenuItem>> items);
  // Takes a GtkMenu made elsewhere (a realised page menu), with its items.
  static std::shared_ptr<Menu> adopt(GtkMenu* menu);
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  // Appends at the end; the same errors as `create`.
  std::optional<std::string> append(std::shared_ptr<MenuItem> item);

  // Who hears about activations; one handler at a time (the owner of the menu).
  void set_activate_handler(MenuActivateHandler handler) { on_activate_ = std::move(handler); }

  GtkMenu* native() const { return menu_.get(); }

 private:
  Menu();
  explicit Menu(GtkMenu* menu);

  GObjectPtr<GtkMenu> menu_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::vector<gulong> activate_handlers_;  // one per item, on the item's native widget
  MenuActivateHandler on_activate_;
};

// ---- menus that pages build ----------------------------------------------------------

class Application;

// Shows the menus of the `menu` family: realises a page's menu model as GTK widgets for
// a popup, a window's menu bar (with its accelerators working while the window has
// focus) or a tray icon's menu, and sends each activation to the page that made the
// item. Widgets are made anew from the model whenever it changes. GUI thread only.
class PageMenus : public families::MenuHost {
 public:
  explicit PageMenus(Application& app) : app_(app) {}
  ~PageMenus() override;
  PageMenus(const PageMenus&) = delete;
  PageMenus& operator=(const PageMenus&) = delete;

  std::optional<std::string> check_accelerator(std::string_view text) override;
  std::optional<std::string> popup(std::shared_ptr<families::MenuNode> menu, const std::string& window_label,
                                   std::optional<std::pair<double, double>> position) override;
  std::optional<std::string> set_window_menu(std::shared_ptr<families::MenuNode> menu,
                                             const std::string& window_label) override;
  void set_app_menu(std::shared_ptr<families::MenuNode> menu) override;
  void menus_changed() override;

  // A GtkMenu showing the menu's items; accelerators are only displayed. Activations go
  // to the page; predefined items act on `window_label`'s window.
  GtkMenu* realize(const families::MenuNode& menu, const std::string& window_label);

  // Called (on the GUI thread, after the change) when realised menus must be made anew.
  void on_change(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

 private:
  void fill(GtkMenuShell* shell, const families::MenuNode& menu, GtkAccelGroup* accel, const std::string& window);
  GtkWidget* item_widget(const std::shared_ptr<families::MenuNode>& item, GtkAccelGroup* accel,
                         const std::string& window);
  void activated(const std::weak_ptr<families::MenuNode>& item, GtkWidget* widget, const std::string& window);
  void run_predefined(families::Predefined item, const std::string& window);
  void refresh();
  void show_bars();

  struct Bar {
    std::weak_ptr<families::MenuNode> menu;  // the window's own menu; else the app menu
    GObjectPtr<GtkAccelGroup> accel;
    std::optional<std::string> shown;  // the appearance of what the window shows
  };
  Application& app_;
  std::map<std::string, Bar> bars_;  // by window label
  std::weak_ptr<families::MenuNode> app_menu_;
  GObjectPtr<GtkMenu> popup_;
  std::vector<std::function<void()>> listeners_;
  guint refresh_source_ = 0;
};

}  // namespace talvero::runtime
