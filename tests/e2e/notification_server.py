"""A stand-in for the desktop's notification server, speaking the real protocol on a bus.

It owns org.freedesktop.Notifications and records each Notify call as the desktop's
server receives it, with the time of arrival. It answers Notify with a fresh id, or,
with answer=False, never answers (keeping each call open) to stand for a hung server.
The server runs a GLib main loop on a thread of its own.
"""
import threading
import time

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"

SERVER_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""

FIELDS = ("app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints", "expire_timeout")


class Notification(dict):
    """One recorded Notify call: its eight arguments by name, plus "sender" (the
    caller's unique bus name) and "received" (time.time() at arrival)."""


class NotificationServer:
    def __init__(self, bus_address, answer=True):
        self.bus_address = bus_address
        self.answer = answer
        self.other_calls = []  # names of methods other than Notify
        self._lock = threading.Lock()
        self._calls = []
        self._held = []  # invocations left unanswered
        self._next_id = 1
        self._ready = threading.Event()
        self._error = None
        self.connection = None
        self._context = GLib.MainContext()
        self._loop = GLib.MainLoop(self._context)
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        if not self._ready.wait(10) or self._error:
            raise RuntimeError(f"the notification server did not start: {self._error}")

    def _serve(self):
        self._context.push_thread_default()
        try:
            self.connection = Gio.DBusConnection.new_for_address_sync(
                self.bus_address,
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
            info = Gio.DBusNodeInfo.new_for_xml(SERVER_XML).interfaces[0]
            self.connection.register_object(PATH, info, self._method_call, None, None)
            (reply,) = self.connection.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                # Allow replacement, replace, do not queue: a stand-in of an earlier test
                # whose disconnection the bus has not yet seen gives way at once.
                GLib.Variant("(su)", (NAME, 1 | 2 | 4)),
                GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()
            if reply != 1:  # 1: now the primary owner
                raise RuntimeError(f"{NAME} is owned by someone else")
        except Exception as e:  # noqa: BLE001 - reported to the starting thread
            self._error = e
            self._ready.set()
            return
        self._ready.set()
        self._loop.run()
        self._context.pop_thread_default()

    def _method_call(self, connection, sender, path, interface, method, params, invocation):
        received = time.time()
        if method != "Notify":
            with self._lock:
                self.other_calls.append(method)
            if method == "GetCapabilities":
                invocation.return_value(GLib.Variant("(as)", (["body"],)))
            elif method == "GetServerInformation":
                invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "talvero tests", "0", "1.2")))
            else:
                invocation.return_value(None)
            return
        call = Notification(zip(FIELDS, params.unpack()), sender=sender, received=received)
        with self._lock:
            self._calls.append(call)
            notification_id = self._next_id
            self._next_id += 1
            if not self.answer:
                self._held.append(invocation)
                return
        invocation.return_value(GLib.Variant("(u)", (notification_id,)))

    # ---- for the tests -----------------------------------------------------------------
    def calls(self):
        with self._lock:
            return list(self._calls)

    def wait_calls(self, count, timeout=20):
        """The recorded calls once there are `count` of them; fails on more."""
        deadline = time.monotonic() + timeout
        while len(calls := self.calls()) < count:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{len(calls)} Notify calls instead of {count}: {calls!r}")
            time.sleep(0.02)
        assert len(calls) == count, f"{len(calls)} Notify calls instead of {count}: {calls!r}"
        return calls

    def close(self):
        """Gives up the name (closing the connection) and stops the thread."""
        source = GLib.idle_source_new()
        source.set_callback(lambda *_: self._loop.quit() or GLib.SOURCE_REMOVE)
        source.attach(self._context)
        self._thread.join(10)
        if self.connection is not None:
            self.connection.close_sync(None)
