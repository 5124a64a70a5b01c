"""A stand-in for the desktop panel's tray host, speaking the real protocols on a bus.

It owns org.kde.StatusNotifierWatcher, accepts the registration of status notifier
items, reads an item's properties and its menu (com.canonical.dbusmenu) and sends menu
events the way a panel does when the user picks an entry. The watcher is served by a
GLib main loop on a thread of its own; the reading and clicking are plain blocking calls.
"""
import threading
import time

from gi.repository import Gio, GLib

from bus_stand_in import ALLOW_REPLACEMENT, DO_NOT_QUEUE, REPLACE_EXISTING, BusStandIn

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class TrayItem:
    """One registered status notifier item: its bus name and object path."""

    def __init__(self, host, service, path):
        self.host, self.service, self.path = host, service, path

    def __repr__(self):
        return f"TrayItem({self.service}{self.path})"

    def _call(self, path, interface, method, args, reply_type):
        return self.host.connection.call_sync(
            self.service, path, interface, method, args, GLib.VariantType(reply_type),
            Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def properties(self):
        (props,) = self._call(self.path, "org.freedesktop.DBus.Properties", "GetAll",
                              GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")
        return props

    def menu_entries(self):
        """The top level of the exported menu, as (id, properties) in display order."""
        menu_path = self.properties()["Menu"]
        # A panel asks first, so that the application may update the menu.
        self._call(menu_path, MENU_INTERFACE, "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
        _revision, (_root_id, _root_props, children) = self._call(
            menu_path, MENU_INTERFACE, "GetLayout", GLib.Variant("(iias)", (0, 1, [])), "(u(ia{sv}av))")
        return [(child[0], child[1]) for child in children]

    def exported(self):
        """Whether the item's object still answers on the bus."""
        try:
            self.properties()
            return True
        except GLib.Error:
            return False

    def labels(self):
        """Labels of the visible top-level entries, in order."""
        return [props.get("label", "") for _id, props in self.menu_entries() if props.get("visible", True)]

    def click(self, label):
        """Activates the entry with this label, as a panel does when the user picks it."""
        matches = [entry_id for entry_id, props in self.menu_entries() if props.get("label") == label]
        assert len(matches) == 1, f"{label!r} is not one entry of the menu"
        self._call(self.properties()["Menu"], MENU_INTERFACE, "Event",
                   GLib.Variant("(isvu)", (matches[0], "clicked", GLib.Variant("s", ""), int(time.time()))),
                   "()")


class TrayHost(BusStandIn):
    def __init__(self, bus_address, background=False):
        """A background host gives the watcher name up to any host started later and gets
        it back when that one closes; any other host takes it over."""
        self._lock = threading.Lock()
        self._items = []  # (service, path) in order of registration
        flags = ALLOW_REPLACEMENT if background else REPLACE_EXISTING | DO_NOT_QUEUE
        super().__init__(bus_address, WATCHER_NAME, flags, WATCHER_PATH, WATCHER_XML, "tray host")

    # ---- the watcher, on the host's thread -------------------------------------------
    def _subscribe(self, connection):
        connection.signal_subscribe(
            "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            None, Gio.DBusSignalFlags.NONE, self._name_owner_changed)

    def _method_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            # An item may give its object path (then its bus name is the sender) or a bus name.
            if service.startswith("/"):
                item = (sender, service)
            else:
                item = (service, "/StatusNotifierItem")
            with self._lock:
                if item not in self._items:
                    self._items.append(item)
            invocation.return_value(None)
            connection.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item[0] + item[1],)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def _get_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [s + p for s, p in self.items()])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def _name_owner_changed(self, connection, sender, path, interface, signal, params):
        name, _old, new = params.unpack()
        if new:
            return
        with self._lock:
            gone = [item for item in self._items if item[0] == name]
            self._items = [item for item in self._items if item[0] != name]
        for service, item_path in gone:
            connection.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemUnregistered",
                                   GLib.Variant("(s)", (service + item_path,)))

    # ---- for the tests -----------------------------------------------------------------
    def items(self):
        with self._lock:
            return list(self._items)

    def wait_item(self, timeout=20):
        """The first item that registered, once one has."""
        deadline = time.monotonic() + timeout
        while not (items := self.items()):
            if time.monotonic() > deadline:
                raise TimeoutError("no status notifier item registered")
            time.sleep(0.05)
        return TrayItem(self, *items[0])

    def wait_items(self, count, timeout=20):
        """The first `count` items, once that many have registered."""
        deadline = time.monotonic() + timeout
        while len(items := self.items()) < count:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{len(items)} status notifier items registered, not {count}")
            time.sleep(0.05)
        return [TrayItem(self, *item) for item in items[:count]]

    def wait_no_items(self, timeout=10):
        deadline = time.monotonic() + timeout
        while self.items():
            if time.monotonic() > deadline:
                raise TimeoutError(f"items still registered: {self.items()}")
            time.sleep(0.05)
