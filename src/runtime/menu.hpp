#pragma once
// Menus of the application layer: items with an id, a label, an enabled state and an
// optional keyboard accelerator, and menus made from an ordered list of items. A GtkMenu
// sits underneath, so a menu can be handed to the tray backend or shown as a popup.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/result.hpp"
#include "runtime/gobject.hpp"

namespace talvero::runtime {

// A key with its modifiers, in GTK's terms.
struct Accelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
  bool operator==(const Accelerator&) const = default;
};

// Reads an accelerator written as modifiers and one key joined by "+", for example
// "Ctrl+Shift+Q", "Alt+F4" or "Super+Space". Modifiers are Ctrl (or Control), Shift,
// Alt and Super, in any case and order; the key is a single character or a key name
// (F1, Enter, Escape, Delete, Space, Tab, Up, ...).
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

  GObjectPtr<GtkMenu> menu_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::vector<gulong> activate_handlers_;  // one per item, on the item's native widget
  MenuActivateHandler on_activate_;
};

}  // namespace talvero::runtime
