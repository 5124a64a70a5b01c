"""Events between pages and from the host's window, in the real program."""
import json
import os
import signal
import subprocess
import time

import pytest

from conftest import still_open

# Records every event a listener receives under window.heard[name].
LISTEN = """
window.heard = window.heard || {};
const [name, target] = %s;
window.heard[name] = window.heard[name] || [];
window.stops = window.stops || {};
window.stops[name] = await window.__BRIDGE__.event.listen(name, (e) => window.heard[name].push(e), {target});
return true;
"""


def listen(platform, name, target=None):
    return platform.run_js(LISTEN % json.dumps([name, target]))


def heard(platform, name):
    return platform.run_js(f"return (window.heard && window.heard[{name!r}]) || []")


def wait_heard(platform, name, predicate=lambda events: events, timeout=20):
    deadline = time.monotonic() + timeout
    while True:
        events = heard(platform, name)
        if predicate(events):
            return events
        assert time.monotonic() < deadline, f"{name}: {events!r}"
        time.sleep(0.1)


def test_pages_listen_emit_and_unlisten(app, platform):
    listen(platform, "saved", {"kind": "Any"})
    listen(platform, "only-other", {"kind": "Window", "label": "other"})
    platform.run_js("""
        const event = window.__BRIDGE__.event;
        await event.emit('saved', {n: 1});
        await event.emitTo({kind: 'Window', label: 'main'}, 'saved', {n: 2});
        await event.emitTo('main', 'only-other', 3);
        return true;""")
    events = wait_heard(platform, "saved", lambda e: len(e) == 2)
    assert [e["payload"] for e in events] == [{"n": 1}, {"n": 2}]
    assert {e["event"] for e in events} == {"saved"} and len({e["id"] for e in events}) == 1
    # The listener records live in the page's bridge, not in a global that page code
    # could read or define first.
    assert platform.run_js("return '__internal_unstable_listeners_object_id__' in window") is False

    platform.run_js("await window.stops['saved'](); await window.__BRIDGE__.event.emit('saved', 4); return true")
    time.sleep(0.5)
    assert len(heard(platform, "saved")) == 2 and heard(platform, "only-other") == []

    refused = platform.run_js("""
        return await window.__BRIDGE__.event.listen('a b', () => {}).then(() => 'listening', (e) => e);""")
    assert refused == ("invalid args `event` for command `listen`: Event name must include only alphanumeric "
                       "characters, `-`, `/`, `:` and `_`.")


def test_resize_and_move_report_physical_values(app, platform, x11):
    listen(platform, "bridge://resize", {"kind": "Any"})
    listen(platform, "bridge://move", {"kind": "Window", "label": "main"})
    x11.xdotool("windowsize", str(app.window), "1100", "750")
    events = wait_heard(platform, "bridge://resize", lambda e: e and e[-1]["payload"] == {"width": 1100, "height": 750})
    assert events[-1]["event"] == "bridge://resize"
    x11.xdotool("windowmove", str(app.window), "40", "30")
    wait_heard(platform, "bridge://move", lambda e: e and e[-1]["payload"] == {"x": 40, "y": 30})


def test_anylabel_listener_hears_drops_but_not_window_events(app, platform, x11):
    listen(platform, "bridge://resize", {"kind": "AnyLabel", "label": "main"})
    listen(platform, "bridge://move", {"kind": "Any"})
    x11.xdotool("windowsize", str(app.window), "1200", "800")
    x11.xdotool("windowmove", str(app.window), "10", "10")
    wait_heard(platform, "bridge://move")
    time.sleep(0.3)
    assert heard(platform, "bridge://resize") == []


def root_window(x11):
    out = subprocess.run(["xwininfo", "-root"], env=x11.env, capture_output=True, text=True).stdout
    return out.split("Window id: ")[1].split()[0]


def test_focus_and_blur(app, platform, x11):
    x11.xdotool("windowfocus", "--sync", root_window(x11))
    listen(platform, "bridge://focus")
    listen(platform, "bridge://blur")
    x11.xdotool("windowfocus", "--sync", str(app.window))
    wait_heard(platform, "bridge://focus")
    x11.xdotool("windowfocus", "--sync", root_window(x11))
    events = wait_heard(platform, "bridge://blur")
    assert events[0]["payload"] is None


def test_window_listener_holds_close_and_any_does_not(app, platform, x11):
    listen(platform, "bridge://close-requested", {"kind": "AnyLabel", "label": "main"})
    platform.run_js("""
        window.held = [];
        await window.__BRIDGE__.event.listen('bridge://close-requested', (e) => window.held.push(e.payload),
                                             {target: {kind: 'Window', label: 'main'}});
        return true;""")
    x11.close(app.window)
    deadline = time.monotonic() + 20
    while platform.run_js("return window.held.length") == 0:
        assert time.monotonic() < deadline
        time.sleep(0.1)
    assert still_open(app)
    assert platform.run_js("return window.held") == [None]


def test_close_goes_ahead_with_only_an_any_listener(app, platform, x11):
    listen(platform, "bridge://close-requested", {"kind": "Any"})
    x11.close(app.window)
    assert app.wait() == 0


def test_a_once_listener_lets_the_window_close_after_it_ran(app, platform, x11):
    platform.run_js("""
        await window.__BRIDGE__.event.once('bridge://close-requested', () => fetch('/closing'),
                                           {target: {kind: 'Window', label: 'main'}});
        return true;""")
    x11.close(app.window)
    platform.wait_request("/closing")
    assert app.wait() == 0


def test_a_reloaded_page_no_longer_holds_the_window(app, platform, x11):
    platform.run_js("""
        await window.__BRIDGE__.event.listen('bridge://close-requested', () => {},
                                             {target: {kind: 'WebviewWindow', label: 'main'}});
        return true;""")
    platform.start_js("location.reload()")
    platform.wait_for_page(2)
    x11.close(app.window)
    assert app.wait() == 0


# ---- The desktop's theme and scale -----------------------------------------------------

THEME = "return await window.__BRIDGE__.window.getCurrentWindow().theme();"


class Xsettings:
    """An XSETTINGS manager (xsettingsd) whose settings the test changes while the
    program runs."""

    def __init__(self, display, path, settings):
        self.path = path
        self.write(settings)
        self.daemon = subprocess.Popen(["xsettingsd", "-c", str(path)], env={"DISPLAY": display},
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def write(self, settings):
        self.path.write_text("".join(f"{name} {value}\n" for name, value in settings.items()))

    def change(self, settings):
        self.write(settings)
        self.daemon.send_signal(signal.SIGHUP)  # xsettingsd reloads its file and tells the programs

    def stop(self):
        self.daemon.terminate()
        self.daemon.wait(10)


@pytest.fixture
def xsettings(display, tmp_path):
    started = []

    def start(settings):
        started.append(Xsettings(display, tmp_path / "xsettingsd.conf", settings))
        return started[-1]

    yield start
    for daemon in started:
        daemon.stop()


@pytest.mark.x11_only  # xsettingsd serves X11 clients
def test_theme_changed_follows_the_gtk_theme(launch, platform, xsettings):
    settings = xsettings({"Net/ThemeName": '"Adwaita"'})
    launch()
    platform.wait_for_page(1)
    listen(platform, "bridge://theme-changed", {"kind": "Window", "label": "main"})
    assert platform.run_js(THEME) == "light"
    settings.change({"Net/ThemeName": '"Adwaita-dark"'})
    events = wait_heard(platform, "bridge://theme-changed")
    assert [e["payload"] for e in events] == ["dark"]
    assert platform.run_js(THEME) == "dark"
    # A name of another case with the same meaning changes nothing; back to light does.
    settings.change({"Net/ThemeName": '"Adwaita-Dark"'})
    time.sleep(0.5)
    settings.change({"Net/ThemeName": '"Adwaita"'})
    events = wait_heard(platform, "bridge://theme-changed", lambda e: len(e) >= 2)
    assert [e["payload"] for e in events] == ["dark", "light"]
    assert platform.run_js(THEME) == "light"


def write_colour_scheme(env, scheme):
    folder = os.path.join(env.home, ".config", "glib-2.0", "settings")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "keyfile")
    with open(path + ".new", "w") as f:
        f.write(f"[org/gnome/desktop/interface]\ncolor-scheme='{scheme}'\n")
    os.replace(path + ".new", path)


def test_theme_changed_follows_the_desktop_colour_scheme(launch, platform, env):
    """The desktop's dark style (its colour-scheme preference, here through GSettings'
    keyfile backend, which watches its file) changes theme() and sends the event with
    the same answer."""
    write_colour_scheme(env, "default")
    launch({"GSETTINGS_BACKEND": "keyfile"})
    platform.wait_for_page(1)
    listen(platform, "bridge://theme-changed")
    assert platform.run_js(THEME) == "light"
    write_colour_scheme(env, "prefer-dark")
    events = wait_heard(platform, "bridge://theme-changed")
    assert [e["payload"] for e in events] == ["dark"] == [platform.run_js(THEME)]
    write_colour_scheme(env, "prefer-light")
    events = wait_heard(platform, "bridge://theme-changed", lambda e: len(e) >= 2)
    assert [e["payload"] for e in events] == ["dark", "light"]
    assert platform.run_js(THEME) == "light"


@pytest.mark.x11_only  # the scale comes from the XSETTINGS manager here
def test_scale_change_reports_the_new_factor_and_physical_size(launch, platform, xsettings):
    settings = xsettings({"Gdk/WindowScalingFactor": "1"})
    launch()
    platform.wait_for_page(1)
    listen(platform, "bridge://scale-change", {"kind": "Window", "label": "main"})
    size = platform.run_js("return await window.__BRIDGE__.window.getCurrentWindow().innerSize();")
    settings.change({"Gdk/WindowScalingFactor": "2"})
    events = wait_heard(platform, "bridge://scale-change")
    payload = events[-1]["payload"]
    assert payload["scaleFactor"] == 2
    assert platform.run_js("return await window.__BRIDGE__.window.getCurrentWindow().scaleFactor();") == 2
    # The window keeps its logical size: its physical size doubles.
    assert payload["size"] == {"width": 2 * size["width"], "height": 2 * size["height"]}


def test_created_and_destroyed_reach_no_page(app, platform, x11):
    """The only window and web view are announced at start-up, before their first page
    can listen, and destroyed together with it: a page hears none of the three, and the
    close goes through with the listeners in place."""
    names = ("bridge://window-created", "bridge://webview-created", "bridge://destroyed")
    for name in names:
        listen(platform, name)
    time.sleep(0.5)
    assert [heard(platform, name) for name in names] == [[], [], []]
    x11.close(app.window)
    assert app.wait(20) == 0
