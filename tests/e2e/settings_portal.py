"""A stand-in for the desktop's settings portal on a test bus: it owns
org.freedesktop.portal.Desktop and answers org.freedesktop.portal.Settings from a small
table of settings, which the test changes while the program runs (each change is sent
as SettingChanged, as the real portal does)."""
import fnmatch

from gi.repository import GLib

from bus_stand_in import DO_NOT_QUEUE, BusStandIn

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SETTINGS_INTERFACE = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"
# org.freedesktop.appearance color-scheme
NO_PREFERENCE, PREFER_DARK, PREFER_LIGHT = 0, 1, 2

SETTINGS_XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg name="namespaces" type="as" direction="in"/>
      <arg name="value" type="a{sa{sv}}" direction="out"/>
    </method>
    <method name="Read">
      <arg name="namespace" type="s" direction="in"/>
      <arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg name="namespace" type="s" direction="in"/>
      <arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg name="namespace" type="s"/>
      <arg name="key" type="s"/>
      <arg name="value" type="v"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


class SettingsPortal(BusStandIn):
    """`color_scheme`: the appearance's color-scheme value, or None for a portal that
    has no such setting."""

    def __init__(self, bus_address, color_scheme):
        self._settings = {}
        if color_scheme is not None:
            self._settings[(APPEARANCE, "color-scheme")] = GLib.Variant("u", color_scheme)
        super().__init__(bus_address, PORTAL_NAME, DO_NOT_QUEUE, PORTAL_PATH, SETTINGS_XML, "settings portal")

    def set_color_scheme(self, value):
        """Changes the setting and tells the bus, from the portal's own thread."""
        def change():
            self._settings[(APPEARANCE, "color-scheme")] = GLib.Variant("u", value)
            self.connection.emit_signal(None, PORTAL_PATH, SETTINGS_INTERFACE, "SettingChanged",
                                        GLib.Variant("(ssv)", (APPEARANCE, "color-scheme",
                                                               GLib.Variant("u", value))))
            return GLib.SOURCE_REMOVE

        source = GLib.idle_source_new()
        source.set_callback(lambda *_: change())
        source.attach(self._context)

    def _get_property(self, _connection, _sender, _path, _interface, name):
        return GLib.Variant("u", 2) if name == "version" else None

    def _method_call(self, _connection, _sender, _path, _interface, method, parameters, invocation):
        if method == "ReadAll":
            (patterns,) = parameters.unpack()
            found = {}
            for (namespace, key), value in self._settings.items():
                if not patterns or any(fnmatch.fnmatchcase(namespace, p) for p in patterns):
                    found.setdefault(namespace, {})[key] = value
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))
            return
        namespace, key = parameters.unpack()
        value = self._settings.get((namespace, key))
        if value is None:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        elif method == "Read":
            # The deprecated call wraps the value in one variant more, as the real portal does.
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value),)))
        else:
            invocation.return_value(GLib.Variant("(v)", (value,)))

