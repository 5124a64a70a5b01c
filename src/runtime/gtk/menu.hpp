#pragma once
// Menus of the application layer: items with an id, a label, an enabled state and an
// optional keyboard accelerator, and menus made from an ordered list of items. A GtkMenu
// sits underneath, so a menu can be handed to the tray backend or shown as a popup.
// The program's own tray menu is one; a page's menu is shown by `PageMenus`
// (page_menus.hpp).
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gtk/accelerator.hpp"
#include "util/gobject.hpp"
#include "util/result.hpp"

namespace talvero::runtime {

class MenuItem {
 public:
  // Fails on an empty id or an accelerator that cannot be read.
  static util::Result<std::shared_ptr<MenuItem>> create(std::string id, std::string label, bool enabled,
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
  util::Result<void> set_accelerator(std::optional<std::string> accelerator);

  GtkMenuItem* native() const { return item_.get(); }

 private:
  MenuItem(std::string id, std::string label, bool enabled);
  void show_accelerator(const std::optional<Accelerator>& accelerator);

  std::string id_;
  std::string label_;
  bool enabled_;
  std::optional<std::string> accelerator_;
  util::GObjectPtr<GtkMenuItem> item_;
};

// Called with the id of the activated item, on the GUI thread.
using MenuActivateHandler = std::function<void(const std::string& item_id)>;

class Menu {
 public:
  // Fails when an item is missing or already belongs to a menu (a GTK menu item has one
  // parent), including the same item given twice.
  static util::Result<std::shared_ptr<Menu>> create(std::vector<std::shared_ptr<MenuItem>> items);
  // Holds a GtkMenu made and destroyed elsewhere (a shown page menu), with its items.
  static std::shared_ptr<Menu> borrow(GtkMenu* menu);
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  // Appends at the end; the same errors as `create`.
  util::Result<void> append(std::shared_ptr<MenuItem> item);

  // Who hears about activations; one handler at a time (the owner of the menu).
  void set_activate_handler(MenuActivateHandler handler) { on_activate_ = std::move(handler); }

  GtkMenu* native() const { return menu_.get(); }

 private:
  Menu();
  explicit Menu(GtkMenu* menu);

  util::GObjectPtr<GtkMenu> menu_;
  bool owned_ = true;  // ours to destroy
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::vector<gulong> activate_handlers_;  // one per item, on the item's native widget
  MenuActivateHandler on_activate_;
};

}  // namespace talvero::runtime
