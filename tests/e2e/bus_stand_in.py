"""A stand-in service on a test bus: its own connection, one exported object, a name
it owns, and a GLib main loop on a thread of its own that answers the calls."""
import threading

from gi.repository import Gio, GLib

# RequestName flags
ALLOW_REPLACEMENT, REPLACE_EXISTING, DO_NOT_QUEUE = 1, 2, 4


class BusStandIn:
    """Subclasses set their own state first, then call this constructor, and give
    `_method_call` (and `_get_property` when the interface has properties)."""

    _get_property = None

    def __init__(self, bus_address, name, flags, path, xml, what):
        self.bus_address = bus_address
        self.name = name
        self._flags = flags
        self._path = path
        self._xml = xml
        self._ready = threading.Event()
        self._error = None
        self.connection = None
        self._context = GLib.MainContext()
        self._loop = GLib.MainLoop(self._context)
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        if not self._ready.wait(10) or self._error:
            raise RuntimeError(f"the {what} did not start: {self._error}")

    def _subscribe(self, connection):
        """Signal subscriptions of the subclass, made before the name is requested."""

    def _serve(self):
        self._context.push_thread_default()
        try:
            self.connection = Gio.DBusConnection.new_for_address_sync(
                self.bus_address,
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
            info = Gio.DBusNodeInfo.new_for_xml(self._xml).interfaces[0]
            self.connection.register_object(self._path, info, self._method_call, self._get_property, None)
            self._subscribe(self.connection)
            (reply,) = self.connection.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                GLib.Variant("(su)", (self.name, self._flags)),
                GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()
            if reply != 1:  # 1: now the primary owner
                raise RuntimeError(f"{self.name} is owned by someone else")
        except Exception as e:  # noqa: BLE001 - reported to the starting thread
            self._error = e
            self._ready.set()
            return
        self._ready.set()
        self._loop.run()
        self._context.pop_thread_default()

    def close(self):
        """Gives up the name (closing the connection) and stops the thread."""
        # Quit from inside the loop: a quit before the loop runs would be lost.
        source = GLib.idle_source_new()
        source.set_callback(lambda *_: self._loop.quit() or GLib.SOURCE_REMOVE)
        source.attach(self._context)
        self._thread.join(10)
        if self.connection is not None:
            self.connection.close_sync(None)
