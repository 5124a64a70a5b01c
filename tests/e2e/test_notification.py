"""Desktop notifications: the page's Notification and __BRIDGE__.notification, through the
real program to a stand-in notification server on a private session bus."""
import os
import subprocess

import pytest

from conftest import without_tray_watcher
from notification_server import FIELDS, NotificationServer

SETTLE = """
const call = (cmd, args) => window.__BRIDGE_INTERNALS__.invoke(cmd, args)
  .then((v) => ({ok: v}), (e) => ({error: e}));
"""


def arguments(call):
    return {name: call[name] for name in FIELDS}


def by_summary(calls):
    return {call["summary"]: arguments(call) for call in calls}


@pytest.fixture
def notify(binary):
    """The Notify arguments the server should receive: app_name, and the icon by default,
    are the file name of the program."""
    executable = os.path.basename(binary)

    def expected(summary, body="", icon=executable, hints=None):
        return {"app_name": executable, "replaces_id": 0, "app_icon": icon, "summary": summary, "body": body,
                "actions": [], "hints": hints or {}, "expire_timeout": -1}

    return expected


def test_notifications_arrive_as_the_page_made_them(app, platform, notification_server, notify):
    result = platform.run_js("""
        const options = {body: 'INV-2026-0042 was paid', icon: 'mail-send'};
        new Notification('Invoice paid', options);
        // The same options object again, with another title.
        Notification('Invoice sent', options);
        return {options, frozen: Object.isFrozen(options), extensible: Object.isExtensible(options)};""")
    assert result == {"options": {"body": "INV-2026-0042 was paid", "icon": "mail-send"},
                      "frozen": False, "extensible": True}
    assert by_summary(notification_server.wait_calls(2)) == {
        "Invoice paid": notify("Invoice paid", "INV-2026-0042 was paid", "mail-send"),
        "Invoice sent": notify("Invoice sent", "INV-2026-0042 was paid", "mail-send"),
    }
    assert notification_server.other_calls == []  # no GetCapabilities, no CloseNotification


def test_titles_sounds_and_the_page_api_member(app, platform, notification_server, notify):
    platform.run_js("""
        new Notification(undefined, {body: 'no title', sound: 'message-new-instant', silent: true});
        new Notification('', {body: 'empty title'});
        const api = window.__BRIDGE__.notification;
        api.sendNotification('From a string');
        api.sendNotification({title: 'Due in an hour', body: 'INV-7', tag: 'x', requireInteraction: true,
                              schedule: api.Schedule.at(new Date(Date.now() + 3600 * 1000))});""")
    assert by_summary(notification_server.wait_calls(4)) == {
        "Talvero": notify("Talvero", "no title", hints={"sound-name": "message-new-instant"}),
        "": notify("", "empty title"),
        "From a string": notify("From a string"),
        "Due in an hour": notify("Due in an hour", "INV-7"),
    }


def test_a_burst_of_ten_all_arrive(app, platform, notification_server):
    platform.run_js("for (let i = 0; i < 10; i++) new Notification('Invoice ' + i, {body: String(i)});")
    calls = notification_server.wait_calls(10)
    assert sorted(call["summary"] for call in calls) == sorted(f"Invoice {i}" for i in range(10))
    assert all(call["body"] == call["summary"].split()[1] for call in calls)


def test_permission(launch, platform):
    # An inline script of the page reads the permission before the host has answered.
    platform.page("/login", head="<script>window.firstPermission = Notification.permission;</script>")
    launch()
    platform.wait_for_page(1)
    result = platform.run_js("""
        for (let i = 0; i < 200 && Notification.permission === 'default'; i++) {
          await new Promise((r) => setTimeout(r, 50));
        }
        let thrown = null;
        try { Notification.permission = 'denied'; } catch (e) { thrown = e.message; }
        const api = window.__BRIDGE__.notification;
        return {first: window.firstPermission, now: Notification.permission, thrown,
                after: Notification.permission, enumerable: Object.keys(Notification),
                requested: await Notification.requestPermission(() => 'ignored'),
                viaApi: await api.requestPermission(), granted: await api.isPermissionGranted()};""")
    assert result == {"first": "default", "now": "granted", "thrown": "Readonly property", "after": "granted",
                      "enumerable": ["permission"], "requested": "granted", "viaApi": "granted", "granted": True}


def test_refused_calls_show_nothing(app, platform, notification_server):
    result = platform.run_js(SETTLE + """
        const api = window.__BRIDGE__.notification;
        const settle = (p) => p.then((v) => ({ok: v}), (e) => ({error: e}));
        return {
          numberTitle: await call('plugin:notification|notify', {options: {title: 42}}),
          nullSilent: await call('plugin:notification|notify', {options: {title: 't', silent: null}}),
          badEvery: await call('plugin:notification|notify',
                               {options: {schedule: api.Schedule.every('fortnight', 1)}}),
          noOptions: await call('plugin:notification|notify', {}),
          cancelAll: await settle(api.cancelAll()),
          channels: await settle(api.channels()),
          listener: await settle(api.onNotificationReceived(() => {})),
          unregister: await settle(new window.__BRIDGE__.core.PluginListener('notification', 'notification', 1)
                                     .unregister()),
        };""")
    prefix = "invalid args `options` for command `notify`: "
    for key in ("numberTitle", "nullSilent", "badEvery"):
        assert result[key]["error"].startswith(prefix), result[key]
    assert result["badEvery"]["error"] == prefix + "unknown every kind 'fortnight'"
    assert result.pop("noOptions") == {"error": "command notify missing required key options"}
    assert {k: result[k] for k in ("cancelAll", "channels", "listener", "unregister")} == {
        "cancelAll": {"error": "Command cancel not found"},
        "channels": {"error": "Command list_channels not found"},
        "listener": {"error": "Command register_listener not found"},
        "unregister": {"error": "Command plugin:notification|remove_listener not allowed by ACL"},
    }
    # The refused calls were answered before this one was made: it is the only arrival.
    assert platform.run_js(SETTLE + "return await call('plugin:notification|notify', {options: {title: 'ok'}});") \
        == {"ok": None}
    assert [call["summary"] for call in notification_server.wait_calls(1)] == ["ok"]


@pytest.mark.parametrize("bus", [pytest.param("unreachable", marks=without_tray_watcher), "no server"])
def test_notify_answers_null_without_a_server(launch, platform, env, bus):
    extra = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(env.root, "no-bus")} if bus == "unreachable" else {}
    launch(extra)
    platform.wait_for_page(1)
    result = platform.run_js(SETTLE + """
        const answers = [];
        for (let i = 0; i < 5; i++) answers.push(await call('plugin:notification|notify', {options: {title: 'x'}}));
        return {answers, name: await call('plugin:app|name'), granted: await call('plugin:notification|request_permission')};""")
    assert result == {"answers": [{"ok": None}] * 5, "name": {"ok": "Talvero"}, "granted": {"ok": "granted"}}


@without_tray_watcher
def test_the_bus_is_found_in_the_runtime_folder(launch, platform, env):
    """Without DBUS_SESSION_BUS_ADDRESS the bus is $XDG_RUNTIME_DIR/bus."""
    socket = os.path.join(env.runtime_dir, "bus")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address", f"--address=unix:path={socket}"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    server = program = None
    try:
        address = bus.stdout.readline().strip()
        assert address, "dbus-daemon did not start"
        server = NotificationServer(address)
        program = launch({"DBUS_SESSION_BUS_ADDRESS": None})
        platform.wait_for_page(1)
        platform.run_js("new Notification('Found the bus');")
        assert [call["summary"] for call in server.wait_calls(1)] == ["Found the bus"]
    finally:
        if program:
            program.stop()  # while its bus is there: on the way out it takes its tray icon off
        if server:
            server.close()
        bus.terminate()
        bus.wait(10)


def test_a_server_that_never_answers_delays_nothing(launch, platform, session_bus, env):
    server = NotificationServer(session_bus, answer=False)
    try:
        launch()
        platform.wait_for_page(1)
        # More unanswered calls than the program has workers: none may hold one.
        platform.run_js("for (let i = 0; i < 8; i++) new Notification('held ' + i);")
        server.wait_calls(8)
        result = platform.run_js(SETTLE + """
            const further = Array.from({length: 10}, (_, i) =>
              call('plugin:notification|notify', {options: {title: 'further ' + i}}));
            return {further: await Promise.all(further), open: await call('open_downloads_folder')};""")
        assert result == {"further": [{"ok": None}] * 10, "open": {"ok": None}}
        calls = server.wait_calls(18)
        assert sorted(c["summary"] for c in calls[8:]) == sorted(f"further {i}" for i in range(10))
        env.wait_opener_calls("xdg-open", [[env.home + "/Downloads"]])
    finally:
        server.close()
