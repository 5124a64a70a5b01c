/*
 * Builds GTK menus and carries the activation of their items back to the program, in two separate
 * ways. MenuItem and Menu wrap long-lived widgets: a Menu connects to its items and hands the id
 * of the activated one to a single handler. PageMenus instead keeps trees of MenuNode as the model
 * and builds fresh widgets from them for a popup or a window's menu bar; activation updates the
 * model, runs a predefined action and sends the id over the node's channel. Changes to the model
 * are gathered into one idle callback, which rebuilds the bars whose appearance differs and then
 * calls the listeners. Both ways read shortcuts with parse_accelerator.
 */
#include "runtime/menu.hpp"

#include <webkit2/webkit2.h>

#include "runtime/application.hpp"
#include "runtime/web_window.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>

namespace talvero::runtime {

namespace {

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for a negative char, which a byte of UTF-8
           // text can be.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The command names mean Control here, as "primary" does, while "super" and "meta" share the Super
// mask. Upper and lower case are alike; an unknown or empty name gives nullopt.
std::optional<GdkModifierType> modifier_named(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, GdkModifierType>, 12> modifiers{{
      {"ctrl", GDK_CONTROL_MASK},
      {"control", GDK_CONTROL_MASK},
      {"cmdorctrl", GDK_CONTROL_MASK},
      {"commandorcontrol", GDK_CONTROL_MASK},
      {"cmd", GDK_CONTROL_MASK},
      {"command", GDK_CONTROL_MASK},
      {"primary", GDK_CONTROL_MASK},
      {"shift", GDK_SHIFT_MASK},
      {"alt", GDK_MOD1_MASK},
      {"option", GDK_MOD1_MASK},
      {"super", GDK_SUPER_MASK},
      {"meta", GDK_SUPER_MASK},
  }};
  for (const auto& [text, mask] : modifiers)
    if (same_text_ignoring_case(name, text)) return mask;
  return std::nullopt;
}

// Tries a single character, then the aliases, then function keys, then GDK's names, which are
// case-sensitive. So "F" is the letter f, while "f5" is a function key. An unknown name comes back
// as GDK_KEY_VoidSymbol, which callers must refuse.
guint key_named(std::string_view name) {
  // One character: the key that types it (letters lower case, as GTK binds them).
  const char* end = nullptr;
  // Validation comes first because the g_utf8 calls after it trust the lead byte. The text is one
  // character when stepping over the first lands on the end: "é" is two bytes and one step covers
  // both.
  if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), &end) && !name.empty() &&
      g_utf8_next_char(name.data()) == name.data() + name.size()) {
    gunichar c = g_unichar_tolower(g_utf8_get_char(name.data()));
    return gdk_unicode_to_keyval(c);
  }
  static constexpr std::array<std::pair<std::string_view, guint>, 19> aliases{{
      {"enter", GDK_KEY_Return},     {"return", GDK_KEY_Return},   {"esc", GDK_KEY_Escape},
      {"escape", GDK_KEY_Escape},    {"space", GDK_KEY_space},     {"plus", GDK_KEY_plus},
      {"tab", GDK_KEY_Tab},          {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete},
      {"insert", GDK_KEY_Insert},    {"home", GDK_KEY_Home},       {"end", GDK_KEY_End},
      {"pageup", GDK_KEY_Page_Up},   {"pagedown", GDK_KEY_Page_Down}, {"up", GDK_KEY_Up},
      {"down", GDK_KEY_Down},        {"left", GDK_KEY_Left},       {"right", GDK_KEY_Right},
      {"minus", GDK_KEY_minus},
  }};
  for (const auto& [text, key] : aliases)
    if (same_text_ignoring_case(name, text)) return key;
  // F1 .. F35, then any key name GTK knows as written.
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f') &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    // The F keys have consecutive values, so "F12" gives GDK_KEY_F1 + 11. "F0" and "F36" are out
    // of range and become VoidSymbol.
    int n = std::atoi(std::string(name.substr(1)).c_str());
    return n >= 1 && n <= 35 ? GDK_KEY_F1 + static_cast<guint>(n - 1) : GDK_KEY_VoidSymbol;
  }
  return gdk_keyval_from_name(std::string(name).c_str());
}

}  // namespace

// Reads either GTK's bracketed form or names joined by '+', in which the last part is the key and
// the parts before it are modifiers. "Ctrl+Shift+Q" sets Control, then Shift, then finds no
// further '+' and takes "Q" as the key q. A bare key is accepted; empty text and a lone modifier
// are not.
bridge::Result<Accelerator> parse_accelerator(std::string_view text) {
  auto invalid = [&] { return bridge::Error{"invalid accelerator \"" + std::string(text) + "\""}; };
  Accelerator accelerator;
  if (text.starts_with('<')) {
    // GTK's own form: "<Control><Shift>q". <Primary> is Control here; said so before
    // GTK reads it, which would otherwise need the display's keymap.
    std::string gtk_text(text);
    // 9 is the length of "<Primary>". The loop ends because the replacement does not contain the
    // text searched for.
    for (auto at = gtk_text.find("<Primary>"); at != std::string::npos; at = gtk_text.find("<Primary>"))
      gtk_text.replace(at, 9, "<Control>");
    gtk_accelerator_parse(gtk_text.c_str(), &accelerator.key, &accelerator.modifiers);
    // GTK reports text it cannot read by setting the key to 0.
    if (accelerator.key == 0) return invalid();
    return accelerator;
  }
  std::string_view rest = text;
  for (;;) {
    // Each '+' separates, so the plus key has to be spelled "plus". In "Ctrl++" the second part is
    // empty, names no modifier and makes the whole text invalid.
    auto plus = rest.find('+');
    std::string_view part = rest.substr(0, plus);
    if (plus == std::string_view::npos) {
      if (part.empty()) return invalid();
      accelerator.key = key_named(part);
      if (accelerator.key == 0 || accelerator.key == GDK_KEY_VoidSymbol) return invalid();
      return accelerator;
    }
    auto modifier = modifier_named(part);
    if (!modifier) return invalid();
    accelerator.modifiers = GdkModifierType(accelerator.modifiers | *modifier);
    rest.remove_prefix(plus + 1);
  }
}

// ---- MenuItem ------------------------------------------------------------------------

MenuItem::MenuItem(std::string id, std::string label, bool enabled)
    : id_(std::move(id)), label_(std::move(label)), enabled_(enabled) {
  // A new widget has a floating reference; sinking it makes this object an owner, so the widget
  // survives being taken out of a menu.
  item_ = GObjectPtr<GtkMenuItem>::sink(GTK_MENU_ITEM(gtk_menu_item_new_with_label(label_.c_str())));
  gtk_widget_set_sensitive(GTK_WIDGET(item_.get()), enabled_);
  // GTK 3 widgets start hidden, and an item that is not shown would leave a gap in nobody's view
  // but be missing from the menu.
  gtk_widget_show(GTK_WIDGET(item_.get()));
}

MenuItem::~MenuItem() {
  // Our reference keeps the widget alive; take it out of a menu that outlives us.
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(item_.get())))
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(item_.get()));
}

// The id is required because Menu reports activations by it. The shortcut is parsed before the
// item is built, so bad text yields an error and no half-made item.
bridge::Result<std::shared_ptr<MenuItem>> MenuItem::create(std::string id, std::string label, bool enabled,
                                                           std::optional<std::string> accelerator) {
  if (id.empty()) return bridge::Error{"a menu item needs an id"};
  std::optional<Accelerator> parsed;
  if (accelerator) {
    auto result = parse_accelerator(*accelerator);
    if (!result) return bridge::Error{result.error()};
    parsed = result.value();
  }
  std::shared_ptr<MenuItem> item(new MenuItem(std::move(id), std::move(label), enabled));
  item->accelerator_ = std::move(accelerator);
  item->show_accelerator(parsed);
  return item;
}

// GTK changes the text of the existing child label, so the shortcut shown beside it stays.
void MenuItem::set_label(std::string label) {
  label_ = std::move(label);
  gtk_menu_item_set_label(item_.get(), label_.c_str());
}

void MenuItem::set_enabled(bool enabled) {
  enabled_ = enabled;
  gtk_widget_set_sensitive(GTK_WIDGET(item_.get()), enabled_);
}

// Returns the error text, or nullopt on success. Parsing precedes both changes, so after an error
// the old shortcut is still stored and shown. Passing nullopt removes the shortcut.
std::optional<std::string> MenuItem::set_accelerator(std::optional<std::string> accelerator) {
  std::optional<Accelerator> parsed;
  if (accelerator) {
    auto result = parse_accelerator(*accelerator);
    if (!result) return result.error();
    parsed = result.value();
  }
  accelerator_ = std::move(accelerator);
  show_accelerator(parsed);
  return std::nullopt;
}

// Sets what the label displays and binds no key: pressing the shortcut does not activate the item
// through this call. Key 0 clears the display.
void MenuItem::show_accelerator(const std::optional<Accelerator>& accelerator) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item_.get()));
  if (!GTK_IS_ACCEL_LABEL(child)) return;
  if (accelerator)
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), accelerator->key, accelerator->modifiers);
  else
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), 0, GdkModifierType(0));
}

// ---- Menu ----------------------------------------------------------------------------

Menu::Menu() : menu_(GObjectPtr<GtkMenu>::sink(GTK_MENU(gtk_menu_new()))) {}
Menu::Menu(GtkMenu* menu) : menu_(GObjectPtr<GtkMenu>::sink(menu)) {}

// The wrapper takes charge of the menu's life: its destructor destroys the widget. Items already
// in the menu are not added to items_, so their activation does not reach on_activate_.
std::shared_ptr<Menu> Menu::adopt(GtkMenu* menu) { return std::shared_ptr<Menu>(new Menu(menu)); }

Menu::~Menu() {
  // The items may live on in other hands: detach them before the menu goes.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // items_ and activate_handlers_ run in parallel, as append adds to both. The handler holds a
    // plain pointer to this menu and must be disconnected, and the item must be removed before the
    // menu is destroyed, since destroying a container destroys its children too.
    GtkWidget* widget = GTK_WIDGET(items_[i]->native());
    g_signal_handler_disconnect(widget, activate_handlers_[i]);
    gtk_container_remove(GTK_CONTAINER(menu_.get()), widget);
  }
  gtk_widget_destroy(GTK_WIDGET(menu_.get()));
}

// Stops at the first item refused. The unfinished menu is then dropped, and its destructor
// detaches the items already added, which leaves them free for another menu.
bridge::Result<std::shared_ptr<Menu>> Menu::create(std::vector<std::shared_ptr<MenuItem>> items) {
  std::shared_ptr<Menu> menu(new Menu());
  for (auto& item : items)
    if (auto error = menu->append(std::move(item))) return bridge::Error{*error};
  return menu;
}

std::optional<std::string> Menu::append(std::shared_ptr<MenuItem> item) {
  if (!item) return "a menu item is missing";
  GtkWidget* widget = GTK_WIDGET(item->native());
  // A GTK widget has one parent at most. The same test catches an item listed twice in one menu,
  // since the first append has already given it a parent.
  if (gtk_widget_get_parent(widget)) return "the menu item \"" + item->id() + "\" already belongs to a menu";
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
  activate_handlers_.push_back(connect<void(GtkMenuItem*)>(widget, "activate", [this, id = item->id()] {
    // A copy: the handler may replace itself or end the menu while it runs.
    if (auto handler = on_activate_) handler(id);
  }));
  items_.push_back(std::move(item));
  return std::nullopt;
}

// ---- PageMenus --------------------------------------------------------------------------

using families::MenuKind;
using families::MenuNode;
using families::Predefined;

namespace {

// The accel label inside an item (for icon items it sits in a box).
GtkAccelLabel* accel_label_of(GtkWidget* item) {
  // Looks at the child itself, then one level down inside a box. A separator has no child and
  // gives null, for which both type tests are false.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_ACCEL_LABEL(child)) return GTK_ACCEL_LABEL(child);
  if (!GTK_IS_CONTAINER(child)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(child));
  GtkAccelLabel* found = nullptr;
  for (GList* l = children; l; l = l->next)
    if (GTK_IS_ACCEL_LABEL(l->data)) found = GTK_ACCEL_LABEL(l->data);
  // Frees the list alone; the widgets in it belong to the container.
  g_list_free(children);
  return found;
}

// Pixel data wins over an icon name. With neither the result is null, and the caller packs the
// label alone.
GtkWidget* icon_image(const MenuNode& node) {
  // Rows are packed RGBA at four bytes a pixel, so a 32-pixel-wide icon has a row stride of 128
  // bytes.
  if (node.icon) {
    const auto& data = *node.icon;
    // The pixbuf borrows the pixels; the scaled copy owns its own.
    auto full = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        data.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(data.width), static_cast<int>(data.height),
        static_cast<int>(data.width * 4), nullptr, nullptr));
    int size = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
    auto scaled = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(full.get(), size, size, GDK_INTERP_BILINEAR));
    return gtk_image_new_from_pixbuf(scaled.get());
  }
  if (!node.icon_name.empty()) return gtk_image_new_from_icon_name(node.icon_name.c_str(), GTK_ICON_SIZE_MENU);
  return nullptr;
}

}  // namespace

PageMenus::~PageMenus() {
  // The pending idle callback holds the plain address of this object and would otherwise run on it
  // after its end.
  if (refresh_source_) g_source_remove(refresh_source_);
  if (popup_) gtk_widget_destroy(GTK_WIDGET(popup_.get()));
}

std::optional<std::string> PageMenus::check_accelerator(std::string_view text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return parsed.error();
  return std::nullopt;
}

// Builds the widget for one node, or returns null when the node has nothing to show. With `accel`,
// as in a menu bar, the shortcut is bound and works while the menu is closed; without it, as in a
// popup, it is merely displayed. `window` is copied into the handler, so that a predefined action
// knows which window to act on.
GtkWidget* PageMenus::item_widget(const std::shared_ptr<MenuNode>& item, GtkAccelGroup* accel,
                                  const std::string& window) {
  const MenuNode& node = *item;
  GtkWidget* widget = nullptr;
  switch (node.kind) {
    case MenuKind::menu:
      return nullptr;  // never an item
    case MenuKind::predefined:
      if (!families::predefined_is_shown(node.predefined)) return nullptr;
      if (node.predefined == Predefined::separator) {
        widget = gtk_separator_menu_item_new();
        gtk_widget_show(widget);
        return widget;
      }
      widget = gtk_menu_item_new_with_label(node.text.c_str());
      break;
    case MenuKind::check:
      widget = gtk_check_menu_item_new_with_label(node.text.c_str());
      // Before the handler is connected: setting the state activates the item.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), node.checked);
      break;
    case MenuKind::icon: {
      widget = gtk_menu_item_new();
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      if (GtkWidget* image = icon_image(node)) gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
      GtkWidget* label = gtk_accel_label_new(node.text.c_str());
      gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
      // Ties the hand-made label to its item, so that a shortcut added to the item below appears
      // in it. Items made with a label get this from GTK.
      gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
      gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(widget), box);
      gtk_widget_show_all(box);
      break;
    }
    case MenuKind::submenu: {
      widget = gtk_menu_item_new_with_label(node.text.c_str());
      GtkWidget* submenu = gtk_menu_new();
      if (accel) gtk_menu_set_accel_group(GTK_MENU(submenu), accel);
      // Recurses through item_widget, so nested levels share the accelerator group and window
      // label. A submenu returns early: it gets neither a shortcut nor an activation handler of
      // its own.
      fill(GTK_MENU_SHELL(submenu), node, accel, window);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      gtk_widget_set_sensitive(widget, node.enabled);
      gtk_widget_show(widget);
      return widget;
    }
    case MenuKind::normal:
      widget = gtk_menu_item_new_with_label(node.text.c_str());
      break;
  }
  gtk_widget_set_sensitive(widget, node.enabled);
  if (node.accelerator) {
    // Text that does not parse leaves the item without a shortcut; the item still works.
    if (auto parsed = parse_accelerator(*node.accelerator)) {
      if (accel) {
        gtk_widget_add_accelerator(widget, "activate", accel, parsed.value().key, parsed.value().modifiers,
                                   GTK_ACCEL_VISIBLE);
      } else if (GtkAccelLabel* label = accel_label_of(widget)) {
        gtk_accel_label_set_accel(label, parsed.value().key, parsed.value().modifiers);
      }
    }
  }
  // The weak pointer keeps the widget from prolonging the node's life. The plain `widget` pointer
  // is good here because the signal comes from that very widget.
  connect<void(GtkMenuItem*)>(widget, "activate", [this, weak = std::weak_ptr<MenuNode>(item), widget, window] {
    activated(weak, widget, window);
  });
  gtk_widget_show(widget);
  return widget;
}

void PageMenus::fill(GtkMenuShell* shell, const MenuNode& menu, GtkAccelGroup* accel, const std::string& window) {
  // Keeps the order of the children and skips those for which item_widget gives null.
  for (const auto& child : menu.children)
    if (GtkWidget* widget = item_widget(child, accel, window)) gtk_menu_shell_append(shell, widget);
}

// Makes new widgets on each call. The returned menu is still floating, so the caller has to take
// it over, as popup does by sinking it.
GtkMenu* PageMenus::realize(const MenuNode& menu, const std::string& window_label) {
  GtkWidget* gtk_menu = gtk_menu_new();
  fill(GTK_MENU_SHELL(gtk_menu), menu, nullptr, window_label);
  return GTK_MENU(gtk_menu);
}

void PageMenus::activated(const std::weak_ptr<MenuNode>& weak, GtkWidget* widget, const std::string& window) {
  // The lock keeps the node alive until the end of this call, even if something run from here
  // drops the last other reference. If the node is already gone, the click does nothing.
  auto node = weak.lock();
  if (!node) return;
  if (node->kind == MenuKind::check && GTK_IS_CHECK_MENU_ITEM(widget)) {
    // GTK has toggled the widget already; the model follows before the page hears of it.
    node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    menus_changed();
  }
  if (node->kind == MenuKind::predefined) run_predefined(node->predefined, window);
  // The channel reaches only the document that made the item.
  if (node->channel) node->channel->send(node->id);
}

void PageMenus::run_predefined(Predefined item, const std::string& window_label) {
  Window* window = app_.window(window_label);
  // Falls back to the window labelled "main" when the given one is gone or has no native window;
  // without either, nothing happens.
  if (!window || !window->native()) window = app_.window("main");
  if (!window || !window->native()) return;
  GtkWindow* native = window->native();
  auto labels = window->webview_labels();
  // Editing commands go to the first webview of the window; with none, they do nothing.
  WebView* view = labels.empty() ? nullptr : window->webview(labels.front());
  auto edit = [&](const char* command) {
    if (view && view->native()) webkit_web_view_execute_editing_command(view->native(), command);
  };
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(native));
  // A window not yet realised has no GdkWindow. Its state then counts as 0, so the fullscreen item
  // enters full screen.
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
    // Behaves like a close by the user: the window gets a delete event, and a handler may refuse
    // it.
    case Predefined::close_window: return gtk_window_close(native);
    case Predefined::quit:
      // exit_now runs just when request_exit returns false.
      if (!app_.request_exit(0)) app_.exit_now(0);
      return;
    default:
      return;
  }
}

// Needs a realised window, because the menu is placed relative to its GdkWindow. Returns the error
// text, or nullopt once the menu is shown.
std::optional<std::string> PageMenus::popup(std::shared_ptr<MenuNode> menu, const std::string& window_label,
                                            std::optional<std::pair<double, double>> position) {
  Window* window = app_.window(window_label);
  GdkWindow* gdk_window = window && window->native() ? gtk_widget_get_window(GTK_WIDGET(window->native())) : nullptr;
  if (!gdk_window) return "window " + window_label + " not found";
  // One popup exists at a time. It is kept after closing and destroyed by the next call or by the
  // destructor.
  if (popup_) gtk_widget_destroy(GTK_WIDGET(popup_.get()));
  popup_ = GObjectPtr<GtkMenu>::sink(realize(*menu, window_label));
  gtk_menu_attach_to_widget(popup_.get(), GTK_WIDGET(window->native()), nullptr);
  // The menu's top left corner goes to that of this 1x1 rectangle. A given position is cut to
  // whole pixels, 12.9 to 12; otherwise the pointer's place in the window is used.
  GdkRectangle rect{0, 0, 1, 1};
  if (position) {
    rect.x = static_cast<int>(position->first);
    rect.y = static_cast<int>(position->second);
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    gdk_window_get_device_position(gdk_window, gdk_seat_get_pointer(seat), &rect.x, &rect.y, nullptr);
  }
  gtk_menu_popup_at_rect(popup_.get(), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  return std::nullopt;
}

std::optional<std::string> PageMenus::set_window_menu(std::shared_ptr<MenuNode> menu, const std::string& window_label) {
  Window* window = app_.window(window_label);
  if (!window || !window->native()) return "window " + window_label + " not found";
  // The bar holds the menu weakly, so the caller must keep the tree alive. A null menu clears the
  // window's own choice and brings back the app menu.
  bars_[window_label].menu = menu;
  show_bars();
  return std::nullopt;
}

void PageMenus::set_app_menu(std::shared_ptr<MenuNode> menu) {
  app_menu_ = menu;
  show_bars();
}

// Waits for the main loop to be idle, because a refresh may replace the very bar whose item is
// still being activated. Ten changes in a row cause one refresh, as a non-zero source id means one
// is already due.
void PageMenus::menus_changed() {
  if (refresh_source_) return;
  refresh_source_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* menus = static_cast<PageMenus*>(self);
        // Cleared before the refresh, so that a change made during it schedules another one.
        menus->refresh_source_ = 0;
        menus->refresh();
        return G_SOURCE_REMOVE;
      },
      this);
}

void PageMenus::refresh() {
  show_bars();
  for (const auto& listener : listeners_) listener();
}

// Visits the windows listed in the settings. A window's own live menu comes before the app menu,
// and an empty appearance stands for having neither. A window without a native side is skipped
// before anything is recorded, so a later call still gives it its bar.
void PageMenus::show_bars() {
  for (const auto& settings : app_.settings().windows) {
    Window* window = app_.window(settings.label);
    if (!window || !window->native()) continue;
    Bar& bar = bars_[settings.label];
    std::shared_ptr<MenuNode> menu = bar.menu.lock();
    if (!menu) menu = app_menu_.lock();
    std::string appearance = menu ? menu->appearance() : std::string();
    if (bar.shown == appearance) continue;  // what the window shows is still right
    bar.shown = std::move(appearance);
    // The old group must leave the window first, or shortcuts of the replaced menu would go on
    // working beside the new ones.
    if (bar.accel) gtk_window_remove_accel_group(window->native(), bar.accel.get());
    bar.accel = {};
    if (!menu) {
      window->set_menu_bar(nullptr);
      continue;
    }
    // An accelerator group is a plain GObject with no floating reference, hence adopt and not
    // sink.
    bar.accel = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(window->native(), bar.accel.get());
    GtkWidget* menu_bar = gtk_menu_bar_new();
    fill(GTK_MENU_SHELL(menu_bar), *menu, bar.accel.get(), settings.label);
    window->set_menu_bar(menu_bar);
  }
}

}  // namespace talvero::runtime
