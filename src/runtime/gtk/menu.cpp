/*
 * Wraps GTK menu widgets in shared items and menus. Each item keeps its own reference to one
 * widget, so the widget can outlive the menu it sits in. A menu appends those widgets to its shell
 * and routes their "activate" signals to its one handler by item id. The item list and the signal
 * handler list grow together, so one index names the same item in both; teardown depends on that.
 */
#include "runtime/gtk/menu.hpp"

#include <utility>

namespace talvero::runtime {

// ---- MenuItem ------------------------------------------------------------------------

MenuItem::MenuItem(std::string id, std::string label, bool enabled)
    : id_(std::move(id)), label_(std::move(label)), enabled_(enabled) {
  // New GTK widgets start with a floating reference; sinking it makes this item an owner, not just
  // the menu it is later put in.
  item_ = util::GObjectPtr<GtkMenuItem>::sink(GTK_MENU_ITEM(gtk_menu_item_new_with_label(label_.c_str())));
  gtk_widget_set_sensitive(GTK_WIDGET(item_.get()), enabled_);
  gtk_widget_show(GTK_WIDGET(item_.get()));
}

MenuItem::~MenuItem() {
  // Our reference keeps the widget alive; take it out of a menu that outlives us.
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(item_.get())))
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(item_.get()));
}

util::Result<std::shared_ptr<MenuItem>> MenuItem::create(std::string id, std::string label, bool enabled,
                                                         std::optional<std::string> accelerator) {
  if (id.empty()) return util::Error{"a menu item needs an id"};
  std::optional<Accelerator> parsed;
  // Parsed before the widget is made, so unreadable text leaves nothing to undo.
  if (accelerator) {
    auto result = parse_accelerator(*accelerator);
    if (!result) return util::Error{result.error()};
    parsed = result.value();
  }
  std::shared_ptr<MenuItem> item(new MenuItem(std::move(id), std::move(label), enabled));
  item->accelerator_ = std::move(accelerator);
  item->show_accelerator(parsed);
  return item;
}

void MenuItem::set_label(std::string label) {
  label_ = std::move(label);
  gtk_menu_item_set_label(item_.get(), label_.c_str());
}

void MenuItem::set_enabled(bool enabled) {
  enabled_ = enabled;
  gtk_widget_set_sensitive(GTK_WIDGET(item_.get()), enabled_);
}

util::Result<void> MenuItem::set_accelerator(std::optional<std::string> accelerator) {
  std::optional<Accelerator> parsed;
  if (accelerator) {
    auto result = parse_accelerator(*accelerator);
    if (!result) return util::Error{result.error()};
    parsed = result.value();
  }
  // Reached only with readable text or none; the earlier return keeps the old accelerator in both
  // the field and the label.
  accelerator_ = std::move(accelerator);
  show_accelerator(parsed);
  return {};
}

// Only draws the shortcut beside the label and binds no key; without an accelerator, key 0 clears
// what was drawn.
void MenuItem::show_accelerator(const std::optional<Accelerator>& accelerator) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item_.get()));
  if (!GTK_IS_ACCEL_LABEL(child)) return;
  if (accelerator)
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), accelerator->key, accelerator->modifiers);
  else
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), 0, GdkModifierType(0));
}

// ---- Menu ----------------------------------------------------------------------------

Menu::Menu() : menu_(util::GObjectPtr<GtkMenu>::sink(GTK_MENU(gtk_menu_new()))) {}
Menu::Menu(GtkMenu* menu) : menu_(util::GObjectPtr<GtkMenu>::ref(menu)), owned_(false) {}

std::shared_ptr<Menu> Menu::borrow(GtkMenu* menu) { return std::shared_ptr<Menu>(new Menu(menu)); }

Menu::~Menu() {
  // The items may live on in other hands: detach them before the menu goes.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    GtkWidget* widget = GTK_WIDGET(items_[i]->native());
    // The callback captures this menu, so an item that outlives it must not keep the connection.
    g_signal_handler_disconnect(widget, activate_handlers_[i]);
    gtk_container_remove(GTK_CONTAINER(menu_.get()), widget);
  }
  if (owned_) gtk_widget_destroy(GTK_WIDGET(menu_.get()));
}

util::Result<std::shared_ptr<Menu>> Menu::create(std::vector<std::shared_ptr<MenuItem>> items) {
  std::shared_ptr<Menu> menu(new Menu());
  // An error midway drops the new menu, whose destructor detaches what was already appended. Given
  // items a, b, a, the third append finds a parented and fails, and both a and b end up without a
  // parent again.
  for (auto& item : items)
    if (auto appended = menu->append(std::move(item)); !appended) return util::Error{appended.error()};
  return menu;
}

util::Result<void> Menu::append(std::shared_ptr<MenuItem> item) {
  if (!item) return util::Error{"a menu item is missing"};
  GtkWidget* widget = GTK_WIDGET(item->native());
  if (gtk_widget_get_parent(widget))
    return util::Error{"the menu item \"" + item->id() + "\" already belongs to a menu"};
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
  activate_handlers_.push_back(util::connect<void(GtkMenuItem*)>(widget, "activate", [this, id = item->id()] {
    // A copy: the handler may replace itself or end the menu while it runs.
    if (auto handler = on_activate_) handler(id);
  }));
  // Pushed after its handler id, at the same index.
  items_.push_back(std::move(item));
  return {};
}

}  // namespace talvero::runtime
