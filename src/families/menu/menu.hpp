#pragma once
// The family `menu`: menus, submenus and items that a page builds and holds as
// resources, and where they are shown (a popup, the window's menu bar, every window's
// menu bar). This side is the model and the checks; the runtime realises a model as
// GTK menus (runtime/gtk/page_menus.*) through `MenuHost`, and reports activations back.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/channel_store.hpp"
#include "util/result.hpp"
#include "families/family.hpp"
#include "families/image/image.hpp"
#include "families/resources.hpp"

namespace talvero::families {

enum class MenuKind { menu, submenu, normal, check, icon, predefined };

// The kind names of `new` and of `items`: "Menu", "Submenu", "MenuItem", "Check",
// "Icon", "Predefined".
[[nodiscard]] std::string_view menu_kind_name(MenuKind kind);
[[nodiscard]] std::optional<MenuKind> menu_kind_named(std::string_view name);

// Predefined items. Those that mean something on Linux are shown; the others
// (`about`, `hide`, `hide_others`, `show_all`, `services`, `bring_all_to_front`) are
// accepted and left out of every menu they are put in.
enum class Predefined {
  separator, copy, cut, paste, select_all, undo, redo,
  minimize, maximize, fullscreen, close_window, quit,
  about, hide, hide_others, show_all, services, bring_all_to_front,
};
[[nodiscard]] std::optional<Predefined> predefined_named(std::string_view name);
[[nodiscard]] bool predefined_is_shown(Predefined item);
// The text shown for a predefined item when the page gives none ("Copy", "Quit", ...).
[[nodiscard]] std::string predefined_text(Predefined item);

// How deep menus nest: a menu's items are one level down, a submenu's items two, ...
// Deeper menus cannot be shown usefully, and the walks over a menu go as deep as it does.
inline constexpr std::size_t menu_max_depth = 64;

// One menu, submenu or item. Menus and submenus hold an ordered list of children; an
// item may sit in several menus at once (each realisation gets its own widget), but a
// menu holds a node at most once, counting its submenus and theirs: a shown menu is a
// tree of widgets, each with one parent, so walking a menu costs what it shows.
class MenuNode : public Resource {
 public:
  MenuKind kind = MenuKind::normal;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;                    // check items
  std::optional<std::string> accelerator;  // as the page wrote it, already checked
  std::shared_ptr<const util::RgbaImage> icon;   // icon items: an image, or
  std::string icon_name;                   // a themed icon name
  Predefined predefined = Predefined::separator;
  // Menus and submenus; changed only through insert, remove and remove_at, which keep
  // each child's list of the menus that hold it.
  std::vector<std::shared_ptr<MenuNode>> children;

  // Who hears of activations: the page (web view) that made the node, and the channel
  // it gave, which is sent the node's id on each activation. Nodes given the same
  // channel share its host end, so that its messages are numbered as one stream.
  bridge::OwnerId owner = 0;
  std::uint64_t document_generation = 0;  // the document of that web view
  std::shared_ptr<bridge::Channel> channel;
  ResourceId rid = 0;
  // Runs when the node goes (the last holder let it go), so that what shows it can follow.
  std::function<void()> on_release;

  MenuNode() = default;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;
  ~MenuNode() override;

  [[nodiscard]] bool has_children() const { return kind == MenuKind::menu || kind == MenuKind::submenu; }

  // The list operations of menus and submenus. `insert` takes 0..size; the others
  // fail (and change nothing) on a position out of range or a child that is not there.
  // A menu cannot contain itself, directly or further down, nor a top-level menu, nor
  // hold a node twice: `insert` refuses items that would put a node a second time into
  // this menu or any menu that holds it, or nest a menu deeper than menu_max_depth. Its
  // checks cost at most the nodes of those menus and of the items.
  util::Result<void> insert(std::size_t position, std::vector<std::shared_ptr<MenuNode>> items);
  util::Result<void> remove(const MenuNode& item);
  // The removed child; nothing when `position` is out of range.
  std::shared_ptr<MenuNode> remove_at(std::size_t position);

  // The first node with this id below this one (depth first, in order).
  [[nodiscard]] std::shared_ptr<MenuNode> find(std::string_view item_id) const;
  [[nodiscard]] bool contains(const MenuNode& node) const;  // anywhere below

 private:
  [[nodiscard]] util::Result<void> check_insert(const std::vector<std::shared_ptr<MenuNode>>& items) const;

  std::vector<MenuNode*> parents_;  // the menus that hold this node, each once; they outlive their entries
};

// What the family needs of the runtime; every call comes on the GUI thread.
class MenuHost {
 public:
  virtual ~MenuHost() = default;
  // Whether the accelerator text can be read, and if not why.
  virtual util::Result<void> check_accelerator(std::string_view text) = 0;
  // Shows the menu as a popup in the window, at the pointer or at the window position.
  virtual util::Result<void> popup(std::shared_ptr<MenuNode> menu, const std::string& window_label,
                                   std::optional<std::pair<double, double>> position) = 0;
  // Shows the menu as the menu bar of one window, or of every window (null: none).
  virtual util::Result<void> set_window_menu(std::shared_ptr<MenuNode> menu,
                                             const std::string& window_label) = 0;
  virtual void set_app_menu(std::shared_ptr<MenuNode> menu) = 0;
  // A node went (its last holder let it go): what shows it as a whole menu follows.
  virtual void menus_changed() = 0;
  // What the node itself shows changed (text, enabled, checked, accelerator or icon).
  virtual void node_changed(const MenuNode& /*node*/) {}
  // The list of a menu or submenu changed (items added or taken away).
  virtual void items_changed(const MenuNode& /*menu*/) {}
};

// The family "menu" (22 commands); `table` and `host` must outlive it. `open_channel`
// gives the host end of a channel that a page passes as an item's handler.
[[nodiscard]] Family make_menu_family(ResourceTable& table, MenuHost& host, bridge::ChannelOpener open_channel);

}  // namespace talvero::families
