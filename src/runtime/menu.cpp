#include "runtime/menu.hpp"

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
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<GdkModifierType> modifier_named(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, GdkModifierType>, 5> modifiers{{
      {"ctrl", GDK_CONTROL_MASK},
      {"control", GDK_CONTROL_MASK},
      {"shift", GDK_SHIFT_MASK},
      {"alt", GDK_MOD1_MASK},
      {"super", GDK_SUPER_MASK},
  }};
  for (const auto& [text, mask] : modifiers)
    if (same_text_ignoring_case(name, text)) return mask;
  return std::nullopt;
}

guint key_named(std::string_view name) {
  // One character: the key that types it (letters lower case, as GTK binds them).
  const char* end = nullptr;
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
    int n = std::atoi(std::string(name.substr(1)).c_str());
    return n >= 1 && n <= 35 ? GDK_KEY_F1 + static_cast<guint>(n - 1) : GDK_KEY_VoidSymbol;
  }
  return gdk_keyval_from_name(std::string(name).c_str());
}

}  // namespace

bridge::Result<Accelerator> parse_accelerator(std::string_view text) {
  auto invalid = [&] { return bridge::Error{"invalid accelerator \"" + std::string(text) + "\""}; };
  Accelerator accelerator;
  std::string_view rest = text;
  for (;;) {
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
  item_ = GObjectPtr<GtkMenuItem>::sink(GTK_MENU_ITEM(gtk_menu_item_new_with_label(label_.c_str())));
  gtk_widget_set_sensitive(GTK_WIDGET(item_.get()), enabled_);
  gtk_widget_show(GTK_WIDGET(item_.get()));
}

MenuItem::~MenuItem() {
  // Our reference keeps the widget alive; take it out of a menu that outlives us.
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(item_.get())))
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(item_.get()));
}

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

void MenuItem::set_label(std::string label) {
  label_ = std::move(label);
  gtk_menu_item_set_label(item_.get(), label_.c_str());
}

void MenuItem::set_enabled(bool enabled) {
  enabled_ = enabled;
  gtk_widget_set_sensitive(GTK_WIDGET(item_.get()), enabled_);
}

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

Menu::~Menu() {
  // The items may live on in other hands: detach them before the menu goes.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    GtkWidget* widget = GTK_WIDGET(items_[i]->native());
    g_signal_handler_disconnect(widget, activate_handlers_[i]);
    gtk_container_remove(GTK_CONTAINER(menu_.get()), widget);
  }
  gtk_widget_destroy(GTK_WIDGET(menu_.get()));
}

bridge::Result<std::shared_ptr<Menu>> Menu::create(std::vector<std::shared_ptr<MenuItem>> items) {
  std::shared_ptr<Menu> menu(new Menu());
  for (auto& item : items)
    if (auto error = menu->append(std::move(item))) return bridge::Error{*error};
  return menu;
}

std::optional<std::string> Menu::append(std::shared_ptr<MenuItem> item) {
  if (!item) return "a menu item is missing";
  GtkWidget* widget = GTK_WIDGET(item->native());
  if (gtk_widget_get_parent(widget)) return "the menu item \"" + item->id() + "\" already belongs to a menu";
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
  activate_handlers_.push_back(connect<void(GtkMenuItem*)>(widget, "activate", [this, id = item->id()] {
    // A copy: the handler may replace itself or end the menu while it runs.
    if (auto handler = on_activate_) handler(id);
  }));
  items_.push_back(std::move(item));
  return std::nullopt;
}

}  // namespace talvero::runtime
