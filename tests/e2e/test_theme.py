"""Light or dark, from the desktop's own sources (the settings portal, GNOME's GSettings
key, GTK_THEME, GTK's settings file, XSETTINGS): the window's style, the page's
prefers-color-scheme, theme(), the theme-changed event and the program's own pages
agree, at start and after a change while the program runs."""
import os
import signal
import subprocess
import time

import pytest

from screen import grab
from settings_portal import PREFER_DARK, PREFER_LIGHT, SettingsPortal
from view_driver import ViewDriver

THEME = "return await window.__BRIDGE__.window.getCurrentWindow().theme();"
PAGE_DARK = "return matchMedia('(prefers-color-scheme: dark)').matches"
# Records the event and the page's colour-scheme changes.
RECORD = """
window.heard = [];
window.schemes = [];
matchMedia('(prefers-color-scheme: dark)').addEventListener('change', (e) => window.schemes.push(e.matches));
await window.__BRIDGE__.event.listen('bridge://theme-changed', (e) => window.heard.push(e.payload));
return true;
"""
RECORDED = "return {heard: window.heard, schemes: window.schemes}"


def write_gsettings_scheme(env, scheme):
    """GNOME's color-scheme key, through GSettings' keyfile backend (which watches its file)."""
    folder = os.path.join(env.home, ".config", "glib-2.0", "settings")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "keyfile")
    with open(path + ".new", "w") as f:
        f.write(f"[org/gnome/desktop/interface]\ncolor-scheme='{scheme}'\n")
    os.replace(path + ".new", path)


def write_gtk_settings(env, prefer_dark):
    """GTK's own settings file, read once at start."""
    folder = os.path.join(env.home, ".config", "gtk-3.0")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "w") as f:
        f.write(f"[Settings]\ngtk-application-prefer-dark-theme={'true' if prefer_dark else 'false'}\n")


class Xsettings:
    """An XSETTINGS manager whose theme name the test changes while the program runs."""

    def __init__(self, display, path, theme_name):
        self.path = path
        self.write(theme_name)
        self.daemon = subprocess.Popen(["xsettingsd", "-c", str(path)], env={"DISPLAY": display},
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def write(self, theme_name):
        self.path.write_text(f'Net/ThemeName "{theme_name}"\n')

    def change(self, theme_name):
        self.write(theme_name)
        self.daemon.send_signal(signal.SIGHUP)  # xsettingsd reloads its file and tells the programs

    def stop(self):
        self.daemon.terminate()
        self.daemon.wait(10)


class Portals:
    """Stand-in settings portals on the test bus, one at a time."""

    def __init__(self, bus):
        self.bus, self.running = bus, []

    def start(self, color_scheme):
        self.running.append(SettingsPortal(self.bus, color_scheme))
        return self.running[-1]

    def stop(self, portal):
        self.running.remove(portal)
        portal.close()


@pytest.fixture
def portals(session_bus):
    started = Portals(session_bus)
    yield started
    for portal in list(started.running):
        started.stop(portal)


@pytest.fixture
def xsettings(display, tmp_path):
    started = []

    def start(theme_name):
        started.append(Xsettings(display, tmp_path / "xsettingsd.conf", theme_name))
        return started[-1]

    yield start
    for daemon in started:
        daemon.stop()


def wait_for(read, expected, timeout=20):
    deadline = time.monotonic() + timeout
    while (value := read()) != expected:
        assert time.monotonic() < deadline, f"{value!r} instead of {expected!r}"
        time.sleep(0.1)
    return value


def open_find_bar(x11, program, view):
    """Opens the window's search bar, a GTK widget along the window's top edge."""
    x11.xdotool("windowfocus", "--sync", str(program.window))
    x11.xdotool("key", "--clearmodifiers", "ctrl+f")
    wait_for(lambda: view.run_js("@find")["open"], True)


def find_bar_brightness(x11, program):
    """The mean brightness (0 to 255) of the open search bar as the screen shows it."""
    time.sleep(0.5)  # drawn
    width = int(dict(line.split("=", 1) for line in
                     x11.xdotool("getwindowgeometry", "--shell", str(program.window)).split())["WIDTH"])
    pixels = grab(x11, program.window, 0, 0, width, 30)
    return sum(sum(p) / 3 for p in pixels) / len(pixels)


# ---- at start: every source, one answer -----------------------------------------------

SOURCES = {
    "no preference anywhere": ({}, None, "light"),
    "GNOME's key prefers dark": ({"gsettings": "prefer-dark"}, None, "dark"),
    "the portal prefers dark": ({}, PREFER_DARK, "dark"),
    "the portal's light over GNOME's dark": ({"gsettings": "prefer-dark"}, PREFER_LIGHT, "light"),
    "GTK_THEME's dark variant": ({"GTK_THEME": "Adwaita:dark"}, None, "dark"),
    "GTK's settings file prefers dark": ({"settings.ini": True}, None, "dark"),
}


@pytest.mark.parametrize("case", SOURCES, ids=list(SOURCES))
def test_every_source_gives_one_answer_to_page_and_api(launch, platform, env, portals, case):
    sources, portal, expected = SOURCES[case]
    write_gsettings_scheme(env, sources.get("gsettings", "default"))
    if "settings.ini" in sources:
        write_gtk_settings(env, sources["settings.ini"])
    if portal is not None:
        portals.start(portal)
    extra = {"GSETTINGS_BACKEND": "keyfile"}
    if "GTK_THEME" in sources:
        extra["GTK_THEME"] = sources["GTK_THEME"]
    launch(extra)
    platform.wait_for_page(1)
    assert platform.run_js(THEME) == expected
    assert platform.run_js(PAGE_DARK) is (expected == "dark")


def test_the_programs_own_page_follows_the_desktop(launch, binary, env):
    """The page shown when the platform cannot be reached, with GNOME's key set to dark."""
    view = ViewDriver(binary, env.root)
    write_gsettings_scheme(env, "prefer-dark")
    launch(dict(view.env, GSETTINGS_BACKEND="keyfile"))
    view.wait_js("return location.protocol", "talvero-app:", 40)
    assert view.run_js(PAGE_DARK) is True
    background = view.run_js("return getComputedStyle(document.body).backgroundColor")
    red, green, blue = (int(part) for part in background[background.index("(") + 1:-1].split(",")[:3])
    assert max(red, green, blue) < 80, background


# ---- a change while the program runs ----------------------------------------------------


def change_gsettings(env, _portal, _xsettings, dark):
    write_gsettings_scheme(env, "prefer-dark" if dark else "prefer-light")


def change_portal(_env, portal, _xsettings, dark):
    portal.set_color_scheme(PREFER_DARK if dark else PREFER_LIGHT)


def change_xsettings(_env, _portal, xsettings, dark):
    xsettings.change("Adwaita-dark" if dark else "Adwaita")


CHANGES = {
    "GNOME's key": change_gsettings,
    "the portal": change_portal,
    "XSETTINGS": change_xsettings,
}


@pytest.mark.x11_only  # xsettingsd and the X server's picture of the window
@pytest.mark.parametrize("source", CHANGES, ids=list(CHANGES))
def test_a_change_while_running_reaches_window_page_api_and_event(launch, platform, env, portals, xsettings,
                                                                   x11, binary, source):
    view = ViewDriver(binary, env.root)
    write_gsettings_scheme(env, "default")
    portal = portals.start(0) if source == "the portal" else None
    settings = xsettings("Adwaita")
    program = launch(dict(view.env, GSETTINGS_BACKEND="keyfile"))
    platform.wait_for_page(1)
    platform.run_js(RECORD)
    assert platform.run_js(THEME) == "light" and platform.run_js(PAGE_DARK) is False
    open_find_bar(x11, program, view)
    light = find_bar_brightness(x11, program)

    CHANGES[source](env, portal, settings, True)
    wait_for(lambda: platform.run_js(RECORDED), {"heard": ["dark"], "schemes": [True]})
    assert platform.run_js(THEME) == "dark"
    dark = find_bar_brightness(x11, program)
    assert light > 150 and dark < 100, (light, dark)

    CHANGES[source](env, portal, settings, False)
    wait_for(lambda: platform.run_js(RECORDED), {"heard": ["dark", "light"], "schemes": [True, False]})
    assert platform.run_js(THEME) == "light" and platform.run_js(PAGE_DARK) is False
    assert find_bar_brightness(x11, program) > 150


def test_the_portal_decides_while_it_runs(launch, platform, env, portals):
    """GNOME's key says dark and a portal that runs says light: light. When the portal
    ends, GNOME's key decides; when one starts again, it decides again."""
    write_gsettings_scheme(env, "prefer-dark")
    portal = portals.start(PREFER_LIGHT)
    launch({"GSETTINGS_BACKEND": "keyfile"})
    platform.wait_for_page(1)
    platform.run_js(RECORD)
    assert platform.run_js(THEME) == "light"
    portals.stop(portal)
    wait_for(lambda: platform.run_js(RECORDED), {"heard": ["dark"], "schemes": [True]})
    portals.start(PREFER_LIGHT)
    wait_for(lambda: platform.run_js(RECORDED), {"heard": ["dark", "light"], "schemes": [True, False]})
    assert platform.run_js(THEME) == "light"
