#include "runtime/gtk/desktop_theme.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "families/window/theme.hpp"
#include "util/gobject.hpp"

namespace talvero::runtime {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* portal_settings = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* prefer_dark_property = "gtk-application-prefer-dark-theme";
// The first reading of a running portal, before the first window: it answers at once;
// one that hangs delays the start by this much, once.
constexpr int first_read_timeout_ms = 500;

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// The colour scheme in a portal's answer: a uint32, which Read wraps in one variant
// more than ReadOne and SettingChanged do.
std::optional<std::uint32_t> portal_scheme_of(GVariant* value) {
  VariantPtr v(g_variant_ref(value));
  while (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
  if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(v.get());
}

std::optional<std::uint32_t> portal_scheme_of_reply(GVariant* reply) {
  if (!reply) return std::nullopt;
  VariantPtr value(g_variant_get_child_value(reply, 0));
  return portal_scheme_of(value.get());
}

// The desktop's interface settings, where the installed schema has the colour-scheme key.
GSettings* gnome_interface_settings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return nullptr;
  const bool has_key = g_settings_schema_has_key(schema, "color-scheme");
  g_settings_schema_unref(schema);
  return has_key ? g_settings_new("org.gnome.desktop.interface") : nullptr;
}

// The one decision for the process and the watch on its sources. Made on the GUI
// thread once GTK has started, and kept until the process ends.
class DesktopTheme {
 public:
  static DesktopTheme& instance() {
    static DesktopTheme* theme = new DesktopTheme;  // lives as long as the process
    return *theme;
  }

  const std::string& theme() const { return theme_; }

  unsigned subscribe(std::function<void(const std::string&)> on_change) {
    listeners_.emplace(++last_listener_, std::move(on_change));
    return last_listener_;
  }
  void unsubscribe(unsigned id) { listeners_.erase(id); }

 private:
  DesktopTheme() {
    gtk_settings_ = gtk_settings_get_default();
    if (const char* value = g_getenv("GTK_THEME")) gtk_theme_ = value;
    interface_ = util::GObjectPtr<GSettings>::adopt(gnome_interface_settings());
    if (gtk_settings_) {
      auto changed = [this](GParamSpec*) { refresh(); };
      util::connect<void(GObject*, GParamSpec*)>(gtk_settings_, "notify::gtk-theme-name", changed);
      util::connect<void(GObject*, GParamSpec*)>(gtk_settings_, "notify::gtk-application-prefer-dark-theme",
                                                 changed);
    }
    if (interface_) {
      util::connect<void(GSettings*, const gchar*)>(interface_.get(), "changed::color-scheme",
                                                    [this](const gchar*) { refresh(); });
    }
    watch_portal();
    refresh();
  }

  // Owns the texts that the rule's inputs view.
  struct Readings {
    util::GCharPtr theme_name;
    util::GCharPtr color_scheme;
    families::ThemeInputs inputs;
  };

  Readings read() const {
    Readings r;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    if (gtk_settings_) g_object_get(gtk_settings_, prefer_dark_property, &prefer_dark, "gtk-theme-name", &name, nullptr);
    r.theme_name.reset(name);
    if (interface_) r.color_scheme.reset(g_settings_get_string(interface_.get(), "color-scheme"));
    // While the program holds the flag on, the desktop's own value under it is off:
    // the program turns it on only then.
    r.inputs.prefer_dark = !overriding_ && prefer_dark;
    r.inputs.theme_name = name ? name : "";
    r.inputs.gtk_theme = gtk_theme_;
    r.inputs.portal_color_scheme = portal_scheme_;
    r.inputs.color_scheme = r.color_scheme ? r.color_scheme.get() : "";
    return r;
  }

  // Decides again from every source and carries the decision to the toolkit.
  void refresh() {
    if (writing_) return;  // the program's own change of the flag
    Readings now = read();
    std::string theme(families::theme_of(now.inputs));
    writing_ = true;
    if (gtk_settings_ && theme == "dark" && !overriding_ && !now.inputs.prefer_dark) {
      g_object_set(gtk_settings_, prefer_dark_property, TRUE, nullptr);
      overriding_ = true;
    } else if (gtk_settings_ && theme == "light" && overriding_) {
      // Back to the desktop's own value, which may have changed underneath.
      gtk_settings_reset_property(gtk_settings_, prefer_dark_property);
      overriding_ = false;
      theme = families::theme_of(read().inputs);
    }
    writing_ = false;
    if (theme == theme_) return;
    theme_ = std::move(theme);
    auto listeners = listeners_;  // a listener may end its own watch
    for (const auto& [id, on_change] : listeners) on_change(theme_);
  }

  // ---- the settings portal ----

  void watch_portal() {
    bus_ = util::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus_) return;
    g_dbus_connection_signal_subscribe(
        bus_.get(), portal_name, portal_settings, "SettingChanged", portal_path, appearance,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer self) {
          const gchar* key = nullptr;
          GVariant* value = nullptr;
          g_variant_get(parameters, "(&s&sv)", nullptr, &key, &value);
          const VariantPtr owned(value);
          if (g_strcmp0(key, "color-scheme") != 0) return;
          static_cast<DesktopTheme*>(self)->portal_read(portal_scheme_of(value));
        },
        this, nullptr);
    // A portal that starts or ends while the program runs.
    g_dbus_connection_signal_subscribe(
        bus_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        portal_name, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer self) {
          const gchar* owner = nullptr;
          g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &owner);
          auto* theme = static_cast<DesktopTheme*>(self);
          if (owner && *owner) {
            theme->read_portal_later();
          } else {
            theme->portal_read(std::nullopt);
          }
        },
        this, nullptr);
    // Only a portal that runs: none is started for this.
    VariantPtr reply(g_dbus_connection_call_sync(bus_.get(), portal_name, portal_path, portal_settings, "Read",
                                                 g_variant_new("(ss)", appearance, "color-scheme"),
                                                 G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                 first_read_timeout_ms, nullptr, nullptr));
    portal_scheme_ = portal_scheme_of_reply(reply.get());
  }

  void read_portal_later() {
    const unsigned generation = ++portal_generation_;
    struct Read {
      DesktopTheme* theme;
      unsigned generation;
    };
    g_dbus_connection_call(
        bus_.get(), portal_name, portal_path, portal_settings, "Read",
        g_variant_new("(ss)", appearance, "color-scheme"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          const std::unique_ptr<Read> read(static_cast<Read*>(data));
          VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
          if (read->generation != read->theme->portal_generation_) return;  // a later change decides
          read->theme->portal_read(portal_scheme_of_reply(reply.get()));
        },
        new Read{this, generation});
  }

  void portal_read(std::optional<std::uint32_t> scheme) {
    ++portal_generation_;  // newer than any answer still on its way
    portal_scheme_ = scheme;
    refresh();
  }

  GtkSettings* gtk_settings_ = nullptr;
  std::string gtk_theme_;
  util::GObjectPtr<GSettings> interface_;
  util::GObjectPtr<GDBusConnection> bus_;
  std::optional<std::uint32_t> portal_scheme_;
  unsigned portal_generation_ = 0;
  bool overriding_ = false;  // the program holds gtk-application-prefer-dark-theme on
  bool writing_ = false;
  std::string theme_;
  std::map<unsigned, std::function<void(const std::string&)>> listeners_;
  unsigned last_listener_ = 0;
};

}  // namespace

std::string current_theme() { return DesktopTheme::instance().theme(); }

ThemeWatch::ThemeWatch(std::function<void(const std::string& theme)> on_change)
    : id_(DesktopTheme::instance().subscribe(std::move(on_change))) {}

ThemeWatch::~ThemeWatch() { DesktopTheme::instance().unsubscribe(id_); }

}  // namespace talvero::runtime
