#include "runtime/gtk/desktop_theme.hpp"

#include <utility>

#include "families/window/theme.hpp"
#include "util/gobject.hpp"

namespace talvero::runtime {

namespace {

// The desktop's interface settings, where the desktop's settings schema has the
// colour-scheme preference; made once and kept for the process.
GSettings* desktop_interface() {
  static GSettings* interface = []() -> GSettings* {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return nullptr;
    const bool has_key = g_settings_schema_has_key(schema, "color-scheme");
    g_settings_schema_unref(schema);
    return has_key ? g_settings_new("org.gnome.desktop.interface") : nullptr;
  }();
  return interface;
}

}  // namespace

std::string current_theme() {
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  }
  const util::GCharPtr owned(name);
  GSettings* interface = desktop_interface();
  const util::GCharPtr scheme(interface ? g_settings_get_string(interface, "color-scheme") : nullptr);
  return std::string(families::theme_of({.prefer_dark = prefer_dark != FALSE,
                                        .theme_name = name ? name : "",
                                        .color_scheme = scheme ? scheme.get() : ""}));
}

ThemeWatch::ThemeWatch(std::function<void(const std::string& theme)> on_change)
    : on_change_(std::move(on_change)), theme_(current_theme()) {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    auto changed = [this](GParamSpec*) { on_setting(); };
    theme_handlers_[0] = util::connect<void(GObject*, GParamSpec*)>(settings, "notify::gtk-theme-name", changed);
    theme_handlers_[1] =
        util::connect<void(GObject*, GParamSpec*)>(settings, "notify::gtk-application-prefer-dark-theme", changed);
  }
  if (GSettings* interface = desktop_interface()) {
    scheme_handler_ = util::connect<void(GSettings*, const gchar*)>(interface, "changed::color-scheme",
                                                                    [this](const gchar*) { on_setting(); });
  }
}

ThemeWatch::~ThemeWatch() {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    for (gulong handler : theme_handlers_)
      if (handler) g_signal_handler_disconnect(settings, handler);
  }
  if (scheme_handler_) g_signal_handler_disconnect(desktop_interface(), scheme_handler_);
}

void ThemeWatch::on_setting() {
  std::string theme = current_theme();
  if (theme == theme_) return;
  theme_ = std::move(theme);
  on_change_(theme_);
}

}  // namespace talvero::runtime
