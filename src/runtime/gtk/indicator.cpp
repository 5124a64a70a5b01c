#include "runtime/gtk/indicator.hpp"

#include <dlfcn.h>

#include <optional>

#include "util/fatal.hpp"
#include "util/gobject.hpp"
#include "util/i18n.hpp"

// libayatana-appindicator3 asks for the session bus and starts watching the tray
// watcher's name at the same moment, both through GLib's thread pool. When the pool is
// busy, the watcher's owner can be known first: the library then makes its watcher proxy
// with the connection it does not have yet, g_dbus_proxy_new(NULL, ...) fails, and the
// icon never registers with the panel. This definition, exported from the program (see
// CMakeLists.txt), stands in for GIO's: a call without a connection gets the session bus,
// the process's shared connection that the library is about to be handed as well (its
// own lookup then finds the proxy ready and registers); every other call goes to GIO's
// function unchanged.
extern "C" void g_dbus_proxy_new(GDBusConnection* connection, GDBusProxyFlags flags, GDBusInterfaceInfo* info,
                                 const gchar* name, const gchar* object_path, const gchar* interface_name,
                                 GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  using Function = void (*)(GDBusConnection*, GDBusProxyFlags, GDBusInterfaceInfo*, const gchar*, const gchar*,
                            const gchar*, GCancellable*, GAsyncReadyCallback, gpointer);
  static const auto gio_function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "g_dbus_proxy_new"));
  talvero::util::GObjectPtr<GDBusConnection> session_bus;
  if (!connection) {
    session_bus = talvero::util::GObjectPtr<GDBusConnection>::adopt(
        g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, nullptr));
    connection = session_bus.get();
  }
  gio_function(connection, flags, info, name, object_path, interface_name, cancellable, callback, user_data);
}

namespace talvero::runtime {

namespace {

constexpr const char* load_failure = N_("Failed to load ayatana-appindicator3 or appindicator3 dynamic library");

std::string last_dl_error(const std::string& fallback) {
  const char* text = dlerror();
  return text ? text : fallback;
}

template <class Fn>
bool resolve(void* handle, const char* symbol, Fn& target, std::string& error) {
  dlerror();
  void* address = dlsym(handle, symbol);
  if (!address) {
    error = last_dl_error(std::string(symbol) + ": symbol not found");
    return false;
  }
  target = reinterpret_cast<Fn>(address);
  return true;
}

// Opens one candidate; on failure `error` says why and nothing stays loaded.
std::optional<IndicatorLibrary> try_load(const std::string& name, std::string& error) {
  dlerror();
  void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    error = last_dl_error(name + ": cannot be loaded");
    return std::nullopt;
  }
  IndicatorLibrary library;
  library.file_name = name;
  bool complete = resolve(handle, "app_indicator_new_with_path", library.new_with_path, error) &&
                  resolve(handle, "app_indicator_set_status", library.set_status, error) &&
                  resolve(handle, "app_indicator_set_menu", library.set_menu, error) &&
                  resolve(handle, "app_indicator_set_icon_theme_path", library.set_icon_theme_path, error) &&
                  resolve(handle, "app_indicator_set_icon_full", library.set_icon_full, error) &&
                  resolve(handle, "app_indicator_set_label", library.set_label, error) &&
                  resolve(handle, "app_indicator_set_title", library.set_title, error);
  if (!complete) {
    dlclose(handle);
    return std::nullopt;
  }
  return library;
}

}  // namespace

util::Result<IndicatorLibrary> load_indicator_library(const std::vector<std::string>& names) {
  std::string message = _(load_failure);
  for (const auto& name : names) {
    std::string error;
    if (auto library = try_load(name, error)) return std::move(*library);
    message += '\n';
    message += error;
  }
  return util::Error{std::move(message)};
}

IndicatorLibrary load_indicator_library_or_stop(const std::vector<std::string>& names) {
  auto loaded = load_indicator_library(names);
  if (!loaded) util::fatal_stop(loaded.error());
  return std::move(loaded).value();
}

const IndicatorLibrary& indicator_library() {
  static const IndicatorLibrary library = load_indicator_library_or_stop(
      std::vector<std::string>(indicator_library_names.begin(), indicator_library_names.end()));
  return library;
}

}  // namespace talvero::runtime
