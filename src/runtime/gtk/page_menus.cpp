#include "runtime/gtk/page_menus.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "runtime/gtk/accelerator.hpp"
#include "runtime/gtk/image_codec.hpp"
#include "runtime/web/page_close.hpp"
#include "runtime/web/web_window.hpp"

namespace talvero::runtime {

using families::MenuKind;
using families::MenuNode;
using families::Predefined;

// A node where a shown menu shows it: its widget, what that widget shows now, and for
// menus and submenus the slots of their items, in the model's order.
struct MenuSlot {
  std::weak_ptr<MenuNode> node;
  const MenuNode* key = nullptr;  // the node's address while it lives; only ever compared
  ShownMenu* shown = nullptr;
  GtkWidget* widget = nullptr;  // the item; null for the shown menu itself and for items left out
  GtkWidget* shell = nullptr;   // where the items' widgets go: the bar or menu, or a submenu
  GtkWidget* label = nullptr;   // icon items: their accel label (their child is a box)
  GtkWidget* image = nullptr;   // icon items: their image, when they have one
  gulong activate_handler = 0;
  // What the widget shows now.
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
  std::optional<Accelerator> shown_accelerator;
  std::shared_ptr<const util::RgbaImage> icon;  // held: a pointer compare is enough to see a change
  std::string icon_name;
  std::vector<std::unique_ptr<MenuSlot>> items;
};

namespace {

bool is_separator(const MenuNode& node) {
  return node.kind == MenuKind::predefined && node.predefined == Predefined::separator;
}

// The accel label of an item (for icon items it sits in a box).
GtkAccelLabel* accel_label_of(const MenuSlot& slot) {
  if (slot.label) return GTK_ACCEL_LABEL(slot.label);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(slot.widget));
  return GTK_IS_ACCEL_LABEL(child) ? GTK_ACCEL_LABEL(child) : nullptr;
}

// A bar's accelerators work through its accelerator group; elsewhere they are only shown.
void show_accelerator(MenuSlot& slot, GtkAccelGroup* accel, const std::optional<std::string>& text) {
  std::optional<Accelerator> next;
  if (text)
    if (auto parsed = parse_accelerator(*text)) next = parsed.value();
  if (accel) {
    const auto& was = slot.shown_accelerator;
    if (was) gtk_widget_remove_accelerator(slot.widget, accel, was->key, was->modifiers);
    if (next) gtk_widget_add_accelerator(slot.widget, "activate", accel, next->key, next->modifiers, GTK_ACCEL_VISIBLE);
  } else if (GtkAccelLabel* label = accel_label_of(slot)) {
    gtk_accel_label_set_accel(label, next ? next->key : 0, next ? next->modifiers : GdkModifierType(0));
  }
  slot.accelerator = text;
  slot.shown_accelerator = next;
}

GtkWidget* icon_image(const MenuNode& node) {
  if (node.icon) {
    // The pixbuf borrows the pixels; the scaled copy owns its own.
    auto full = pixbuf_of(*node.icon);
    int size = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
    auto scaled = util::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(full.get(), size, size, GDK_INTERP_BILINEAR));
    return gtk_image_new_from_pixbuf(scaled.get());
  }
  if (!node.icon_name.empty()) return gtk_image_new_from_icon_name(node.icon_name.c_str(), GTK_ICON_SIZE_MENU);
  return nullptr;
}

using EventPtr = std::unique_ptr<GdkEvent, decltype(&gdk_event_free)>;

// A button press at `rect` in `window`: what a popup that a page asked for opens on,
// as no input event is being handled then.
EventPtr popup_trigger(GdkWindow* window, GdkDevice* pointer, const GdkRectangle& rect) {
  EventPtr event(gdk_event_new(GDK_BUTTON_PRESS), gdk_event_free);
  event->button.window = GDK_WINDOW(g_object_ref(window));  // freed with the event
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = GDK_BUTTON_SECONDARY;
  event->button.x = rect.x;
  event->button.y = rect.y;
  gdk_event_set_device(event.get(), pointer);
  return event;
}

}  // namespace

// ---- ShownMenu

ShownMenu::ShownMenu(PageMenus& menus, std::string window_label, GtkAccelGroup* accel)
    : menus_(menus), window_(std::move(window_label)), accel_(accel) {}

ShownMenu::~ShownMenu() {
  if (destroyed_) return;
  g_signal_handler_disconnect(native_.get(), destroy_handler_);
  forget();
  gtk_widget_destroy(native_.get());
}

std::shared_ptr<MenuNode> ShownMenu::menu() const { return root_ ? root_->node.lock() : nullptr; }

void ShownMenu::forget() {
  if (root_) menus_.unindex(*root_);
  root_.reset();
}

// ---- PageMenus

PageMenus::~PageMenus() {
  if (apply_source_) g_source_remove(apply_source_);
  // Before the index goes, which the shown menus leave as they go.
  popup_.reset();
  bars_.clear();
}

util::Result<void> PageMenus::check_accelerator(std::string_view text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return util::Error{parsed.error()};
  return {};
}

std::unique_ptr<ShownMenu> PageMenus::make_shown(std::shared_ptr<MenuNode> menu, GtkWidget* native,
                                                 GtkAccelGroup* accel, const std::string& window) {
  std::unique_ptr<ShownMenu> shown(new ShownMenu(*this, window, accel));
  shown->native_ = util::GObjectPtr<GtkWidget>::sink(native);
  shown->destroy_handler_ = util::connect<void(GtkWidget*)>(native, "destroy", [raw = shown.get()] {
    raw->destroy_handler_ = 0;
    raw->destroyed_ = true;
    raw->forget();
  });
  auto root = std::make_unique<MenuSlot>();
  root->node = menu;
  root->key = menu.get();
  root->shown = shown.get();
  root->shell = native;
  slots_[root->key].push_back(root.get());
  fill(*shown, *root);
  shown->root_ = std::move(root);
  return shown;
}

std::unique_ptr<ShownMenu> PageMenus::show(std::shared_ptr<MenuNode> menu, const std::string& window_label) {
  return make_shown(std::move(menu), gtk_menu_new(), nullptr, window_label);
}

std::unique_ptr<MenuSlot> PageMenus::make_slot(ShownMenu& shown, const std::shared_ptr<MenuNode>& node) {
  auto slot = std::make_unique<MenuSlot>();
  slot->node = node;
  slot->key = node.get();
  slot->shown = &shown;
  slots_[slot->key].push_back(slot.get());
  GtkWidget* widget = nullptr;
  switch (node->kind) {
    case MenuKind::menu:
      return slot;  // never an item
    case MenuKind::predefined:
      if (!families::predefined_is_shown(node->predefined)) return slot;
      if (node->predefined == Predefined::separator) {
        slot->widget = gtk_separator_menu_item_new();
        gtk_widget_show(slot->widget);
        return slot;
      }
      widget = gtk_menu_item_new_with_label("");
      break;
    case MenuKind::check:
      widget = gtk_check_menu_item_new_with_label("");
      break;
    case MenuKind::icon: {
      widget = gtk_menu_item_new();
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      slot->label = gtk_accel_label_new("");
      gtk_label_set_xalign(GTK_LABEL(slot->label), 0.0f);
      gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(slot->label), widget);
      gtk_box_pack_start(GTK_BOX(box), slot->label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(widget), box);
      gtk_widget_show_all(box);
      break;
    }
    case MenuKind::submenu:
      widget = gtk_menu_item_new_with_label("");
      slot->shell = gtk_menu_new();
      if (shown.accel_) gtk_menu_set_accel_group(GTK_MENU(slot->shell), shown.accel_);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), slot->shell);
      fill(shown, *slot);
      break;
    case MenuKind::normal:
      widget = gtk_menu_item_new_with_label("");
      break;
  }
  slot->widget = widget;
  if (node->kind != MenuKind::submenu) {
    slot->activate_handler = util::connect<void(GtkMenuItem*)>(
        widget, "activate", [this, weak = std::weak_ptr<MenuNode>(node), widget, window = shown.window_] {
          activated(weak, widget, window);
        });
  }
  follow_node(*slot);
  gtk_widget_show(widget);
  return slot;
}

void PageMenus::fill(ShownMenu& shown, MenuSlot& parent) {
  const auto node = parent.node.lock();
  for (const auto& child : node->children) {
    auto slot = make_slot(shown, child);
    if (slot->widget) gtk_menu_shell_append(GTK_MENU_SHELL(parent.shell), slot->widget);
    parent.items.push_back(std::move(slot));
  }
}

// The items of a shown menu or submenu are the model's again: the runs that stayed the
// same at the front and at the back keep their widgets, what lies between is replaced.
// One insertion or removal (or a few next to each other) touches only their widgets.
void PageMenus::follow_items(ShownMenu& shown, MenuSlot& parent) {
  const auto node = parent.node.lock();
  if (!node || !parent.shell) return;
  const auto& now = node->children;
  auto& was = parent.items;
  const auto same = [](const MenuSlot& slot, const std::shared_ptr<MenuNode>& item) {
    return slot.key == item.get() && !slot.node.expired();
  };
  std::size_t front = 0;
  while (front < was.size() && front < now.size() && same(*was[front], now[front])) ++front;
  std::size_t back = 0;
  while (back < was.size() - front && back < now.size() - front &&
         same(*was[was.size() - 1 - back], now[now.size() - 1 - back]))
    ++back;
  const std::size_t gone_end = was.size() - back;
  for (std::size_t i = front; i < gone_end; ++i) {
    unindex(*was[i]);
    if (was[i]->widget) gtk_widget_destroy(was[i]->widget);
  }
  was.erase(was.begin() + static_cast<std::ptrdiff_t>(front), was.begin() + static_cast<std::ptrdiff_t>(gone_end));
  int position = 0;  // among the shell's widgets: items left out have none
  for (std::size_t i = 0; i < front; ++i)
    if (was[i]->widget) ++position;
  std::vector<std::unique_ptr<MenuSlot>> came;
  for (std::size_t i = front; i < now.size() - back; ++i) {
    auto slot = make_slot(shown, now[i]);
    if (slot->widget) gtk_menu_shell_insert(GTK_MENU_SHELL(parent.shell), slot->widget, position++);
    came.push_back(std::move(slot));
  }
  was.insert(was.begin() + static_cast<std::ptrdiff_t>(front), std::make_move_iterator(came.begin()),
             std::make_move_iterator(came.end()));
}

// The widget shows what the node says now; only what differs is set.
void PageMenus::follow_node(MenuSlot& slot) {
  const auto node = slot.node.lock();
  GtkWidget* widget = slot.widget;
  if (!node || !widget || is_separator(*node)) return;
  if (slot.text != node->text) {
    slot.text = node->text;
    if (slot.label)
      gtk_label_set_text(GTK_LABEL(slot.label), slot.text.c_str());
    else
      gtk_menu_item_set_label(GTK_MENU_ITEM(widget), slot.text.c_str());
  }
  if (slot.enabled != node->enabled) {
    slot.enabled = node->enabled;
    gtk_widget_set_sensitive(widget, slot.enabled);
  }
  if (node->kind == MenuKind::check &&
      (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE) != node->checked) {
    // Setting the state activates the item: that is no activation by the user.
    g_signal_handler_block(widget, slot.activate_handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), node->checked);
    g_signal_handler_unblock(widget, slot.activate_handler);
  }
  if (node->kind != MenuKind::submenu && slot.accelerator != node->accelerator)
    show_accelerator(slot, slot.shown->accel_, node->accelerator);
  if (node->kind == MenuKind::icon && (slot.icon != node->icon || slot.icon_name != node->icon_name)) {
    slot.icon = node->icon;
    slot.icon_name = node->icon_name;
    if (slot.image) gtk_widget_destroy(slot.image);
    slot.image = icon_image(*node);
    if (slot.image) {
      GtkWidget* box = gtk_widget_get_parent(slot.label);
      gtk_box_pack_start(GTK_BOX(box), slot.image, FALSE, FALSE, 0);
      gtk_box_reorder_child(GTK_BOX(box), slot.image, 0);
      gtk_widget_show(slot.image);
    }
  }
}

void PageMenus::unindex(MenuSlot& slot) {
  for (auto& item : slot.items) unindex(*item);
  auto found = slots_.find(slot.key);
  if (found == slots_.end()) return;
  std::erase(found->second, &slot);
  if (found->second.empty()) slots_.erase(found);
}

std::vector<MenuSlot*> PageMenus::slots_of(const MenuNode* key) {
  std::vector<MenuSlot*> live;
  const auto found = slots_.find(key);
  if (found == slots_.end()) return live;
  for (MenuSlot* slot : found->second)
    if (slot->node.lock().get() == key) live.push_back(slot);  // not a gone node's at the same address
  return live;
}

void PageMenus::activated(const std::weak_ptr<MenuNode>& weak, GtkWidget* widget, const std::string& window) {
  auto node = weak.lock();
  if (!node) return;
  if (node->kind == MenuKind::check && GTK_IS_CHECK_MENU_ITEM(widget)) {
    // GTK has toggled the widget already; the model follows before the page hears of it,
    // and the node's other widgets follow the model.
    node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    node_changed(*node);
  }
  if (node->kind == MenuKind::predefined) run_predefined(node->predefined, window);
  // The channel reaches only the document that made the item.
  if (node->channel) node->channel->send(node->id);
}

void PageMenus::run_predefined(Predefined item, const std::string& window_label) {
  Window* window = windows_.window(window_label);
  if (!window || !window->native()) window = windows_.window("main");
  if (!window || !window->native()) return;
  GtkWindow* native = window->native();
  auto labels = window->webview_labels();
  WebView* view = labels.empty() ? nullptr : window->webview(labels.front());
  auto edit = [&](const char* command) {
    if (view && view->native()) webkit_web_view_execute_editing_command(view->native(), command);
  };
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(native));
  const auto state = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
  switch (item) {
    case Predefined::copy: return edit(WEBKIT_EDITING_COMMAND_COPY);
    case Predefined::cut: return edit(WEBKIT_EDITING_COMMAND_CUT);
    case Predefined::paste: return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case Predefined::select_all: return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case Predefined::undo: return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case Predefined::redo: return edit(WEBKIT_EDITING_COMMAND_REDO);
    case Predefined::minimize: return gtk_window_iconify(native);
    case Predefined::maximize:
      return gtk_window_is_maximized(native) ? gtk_window_unmaximize(native) : gtk_window_maximize(native);
    case Predefined::fullscreen:
      return (state & GDK_WINDOW_STATE_FULLSCREEN) ? gtk_window_unfullscreen(native) : gtk_window_fullscreen(native);
    case Predefined::close_window: return gtk_window_close(native);
    case Predefined::quit:
      // As the tray's quit and Ctrl+Q: the page has its say first.
      if (!quit_) return;
      if (view && view->native()) return ask_page_to_leave(view->native(), quit_);
      return quit_();
    default:
      return;
  }
}

util::Result<void> PageMenus::popup(std::shared_ptr<MenuNode> menu, const std::string& window_label,
                                    std::optional<std::pair<double, double>> position) {
  Window* window = windows_.window(window_label);
  GdkWindow* gdk_window = window && window->native() ? gtk_widget_get_window(GTK_WIDGET(window->native())) : nullptr;
  if (!gdk_window) return util::Error{"window " + window_label + " not found"};
  popup_.reset();
  popup_ = show(std::move(menu), window_label);
  GtkMenu* native = GTK_MENU(popup_->native());
  gtk_menu_attach_to_widget(native, GTK_WIDGET(window->native()), nullptr);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
  GdkRectangle rect{0, 0, 1, 1};
  if (position) {
    rect.x = static_cast<int>(position->first);
    rect.y = static_cast<int>(position->second);
  } else {
    gdk_window_get_device_position(gdk_window, pointer, &rect.x, &rect.y, nullptr);
  }
  const auto trigger = popup_trigger(gdk_window, pointer, rect);
  gtk_menu_popup_at_rect(native, gdk_window, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger.get());
  return {};
}

util::Result<void> PageMenus::set_window_menu(std::shared_ptr<MenuNode> menu,
                                              const std::string& window_label) {
  Window* window = windows_.window(window_label);
  if (!window || !window->native()) return util::Error{"window " + window_label + " not found"};
  bars_[window_label].menu = menu;
  show_bars();
  return {};
}

void PageMenus::set_app_menu(std::shared_ptr<MenuNode> menu) {
  app_menu_ = menu;
  show_bars();
}

void PageMenus::menus_changed() {
  roots_changed_ = true;
  schedule();
}

void PageMenus::node_changed(const MenuNode& node) {
  changed_nodes_.insert(&node);
  schedule();
}

void PageMenus::items_changed(const MenuNode& menu) {
  changed_lists_.insert(&menu);
  schedule();
}

// Changes made in one main-loop turn are applied together, once.
void PageMenus::schedule() {
  if (apply_source_) return;
  apply_source_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* menus = static_cast<PageMenus*>(self);
        menus->apply_source_ = 0;
        menus->apply_changes();
        return G_SOURCE_REMOVE;
      },
      this);
}

void PageMenus::apply_changes() {
  if (std::exchange(roots_changed_, false)) show_bars();
  // Lists first: the widgets they make show their nodes as they are now.
  for (const MenuNode* key : std::exchange(changed_lists_, {}))
    for (MenuSlot* slot : slots_of(key)) follow_items(*slot->shown, *slot);
  for (const MenuNode* key : std::exchange(changed_nodes_, {}))
    for (MenuSlot* slot : slots_of(key)) follow_node(*slot);
}

void PageMenus::show_bars() {
  for (const std::string& label : windows_.window_labels()) {
    Window* window = windows_.window(label);
    Bar& bar = bars_[label];
    if (!window || !window->native()) {
      take_down(bar, nullptr);
      continue;
    }
    std::shared_ptr<MenuNode> menu = bar.menu.lock();
    if (!menu) menu = app_menu_.lock();
    const auto shown = bar.shown ? bar.shown->menu() : nullptr;
    if (shown == menu && (shown || !bar.shown)) continue;  // the window shows what it should
    take_down(bar, window->native());
    if (!menu) continue;
    bar.accel = util::GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(window->native(), bar.accel.get());
    bar.shown = make_shown(menu, gtk_menu_bar_new(), bar.accel.get(), label);
    window->set_menu_bar(bar.shown->native());
  }
}

void PageMenus::take_down(Bar& bar, GtkWindow* window) {
  // The widgets go first: their accelerator labels watch the group until they are gone.
  bar.shown.reset();
  if (bar.accel && window) gtk_window_remove_accel_group(window, bar.accel.get());
  bar.accel = {};
}

}  // namespace talvero::runtime
