#pragma once
// The menus that pages build (the `menu` family's model), shown as GTK widgets that
// follow the model: popups, windows' menu bars and tray icons' menus.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "families/menu/menu.hpp"
#include "runtime/web/web_window.hpp"
#include "util/gobject.hpp"
#include "util/result.hpp"

namespace talvero::runtime {

class PageMenus;
struct MenuSlot;

// One place where a page's menu is shown: a window's menu bar, a tray icon's menu or a
// popup. Its widgets follow the model in place: a change of a node updates that node's
// widgets, a change of a menu's list adds and takes away the widgets of the items that
// came and went. Destroying it destroys its widgets.
class ShownMenu {
 public:
  ~ShownMenu();
  ShownMenu(const ShownMenu&) = delete;
  ShownMenu& operator=(const ShownMenu&) = delete;

  // The menu bar or the GtkMenu.
  GtkWidget* native() const { return native_.get(); }
  // The menu shown; null once it has gone.
  std::shared_ptr<families::MenuNode> menu() const;
  // Whether the widgets were destroyed by someone else (the window that held the bar).
  bool destroyed() const { return destroyed_; }

 private:
  friend class PageMenus;
  ShownMenu(PageMenus& menus, std::string window_label, GtkAccelGroup* accel);
  void forget();  // the widgets are going or gone: nothing refers to them any more

  PageMenus& menus_;
  std::string window_;     // predefined items act on this window
  GtkAccelGroup* accel_;   // a bar's accelerators, kept alive by the bar's owner; else null
  util::GObjectPtr<GtkWidget> native_;
  std::unique_ptr<MenuSlot> root_;
  gulong destroy_handler_ = 0;
  bool destroyed_ = false;
};

// Shows the menus of the `menu` family: realises a page's menu model as GTK widgets for
// a popup, a window's menu bar (with its accelerators working while the window has
// focus) or a tray icon's menu, and sends each activation to the page that made the
// item. Changes of the model are collected and applied to every shown menu once per
// main-loop turn, each to the widgets of the nodes it touched. GUI thread only.
class PageMenus : public families::MenuHost {
 public:
  // `windows` must outlive the menus; `quit` ends the program (the predefined item).
  PageMenus(WindowLookup& windows, std::function<void()> quit) : windows_(windows), quit_(std::move(quit)) {}
  ~PageMenus() override;
  PageMenus(const PageMenus&) = delete;
  PageMenus& operator=(const PageMenus&) = delete;

  util::Result<void> check_accelerator(std::string_view text) override;
  util::Result<void> popup(std::shared_ptr<families::MenuNode> menu, const std::string& window_label,
                           std::optional<std::pair<double, double>> position) override;
  util::Result<void> set_window_menu(std::shared_ptr<families::MenuNode> menu,
                                     const std::string& window_label) override;
  void set_app_menu(std::shared_ptr<families::MenuNode> menu) override;
  void menus_changed() override;
  void node_changed(const families::MenuNode& node) override;
  void items_changed(const families::MenuNode& menu) override;

  // The menu as a GtkMenu that follows its changes; accelerators are only displayed.
  // Activations go to the page; predefined items act on `window_label`'s window.
  std::unique_ptr<ShownMenu> show(std::shared_ptr<families::MenuNode> menu, const std::string& window_label);

 private:
  friend class ShownMenu;
  struct Bar {
    std::weak_ptr<families::MenuNode> menu;  // the window's own menu; else the app menu
    util::GObjectPtr<GtkAccelGroup> accel;   // outlives the widgets: their labels watch it
    std::unique_ptr<ShownMenu> shown;
  };

  std::unique_ptr<ShownMenu> make_shown(std::shared_ptr<families::MenuNode> menu, GtkWidget* native,
                                        GtkAccelGroup* accel, const std::string& window);
  std::unique_ptr<MenuSlot> make_slot(ShownMenu& shown, const std::shared_ptr<families::MenuNode>& node);
  void fill(ShownMenu& shown, MenuSlot& parent);
  void follow_items(ShownMenu& shown, MenuSlot& parent);
  void follow_node(MenuSlot& slot);
  void unindex(MenuSlot& slot);
  std::vector<MenuSlot*> slots_of(const families::MenuNode* key);
  void activated(const std::weak_ptr<families::MenuNode>& item, GtkWidget* widget, const std::string& window);
  void run_predefined(families::Predefined item, const std::string& window);
  void schedule();
  void apply_changes();
  void show_bars();
  void take_down(Bar& bar, GtkWindow* window);

  WindowLookup& windows_;
  std::function<void()> quit_;
  std::map<std::string, Bar> bars_;  // by window label
  std::weak_ptr<families::MenuNode> app_menu_;
  std::unique_ptr<ShownMenu> popup_;
  // Where each node is shown: a node may be shown in several places.
  std::unordered_map<const families::MenuNode*, std::vector<MenuSlot*>> slots_;
  // Changes since the last turn, by node; the pointers are only looked up in slots_.
  std::unordered_set<const families::MenuNode*> changed_nodes_;
  std::unordered_set<const families::MenuNode*> changed_lists_;
  bool roots_changed_ = false;
  guint apply_source_ = 0;
};

}  // namespace talvero::runtime
