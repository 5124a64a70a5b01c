"""A stand-in for the desktop's notification server, speaking the real protocol on a bus.

It owns org.freedesktop.Notifications and records each Notify call as the desktop's
server receives it, with the time of arrival. It answers Notify with a fresh id, or,
with answer=False, never answers (keeping each call open) to stand for a hung server.
The server runs a GLib main loop on a thread of its own.
"""
import threading
import time

from gi.repository import GLib

from bus_stand_in import ALLOW_REPLACEMENT, DO_NOT_QUEUE, REPLACE_EXISTING, BusStandIn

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
    caller's unique bus name), "received" (time.time() at arrival) and "id" (the id
    the server gave it)."""


class NotificationServer(BusStandIn):
    def __init__(self, bus_address, answer=True):
        self.answer = answer
        self.other_calls = []  # names of methods other than Notify
        self._lock = threading.Lock()
        self._calls = []
        self._held = []  # invocations left unanswered
        self._next_id = 1
        # Allow replacement, replace, do not queue: a stand-in of an earlier test whose
        # disconnection the bus has not yet seen gives way at once.
        super().__init__(bus_address, NAME, ALLOW_REPLACEMENT | REPLACE_EXISTING | DO_NOT_QUEUE, PATH, SERVER_XML,
                         "notification server")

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
            call["id"] = notification_id
            self._next_id += 1
            if not self.answer:
                self._held.append(invocation)
                return
        invocation.return_value(GLib.Variant("(u)", (notification_id,)))

    # ---- for the tests -----------------------------------------------------------------
    def invoke_action(self, notification, action="default"):
        """What the desktop sends when the user clicks a notification (or one of its
        buttons): ActionInvoked, then NotificationClosed (reason 2: dismissed)."""
        for signal, args in (("ActionInvoked", GLib.Variant("(us)", (notification["id"], action))),
                             ("NotificationClosed", GLib.Variant("(uu)", (notification["id"], 2)))):
            self.connection.emit_signal(None, PATH, NAME, signal, args)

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
