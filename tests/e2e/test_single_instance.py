"""One program per user: a second start hands over to the running one on the session
bus; without a bus the data folder's lock turns it away."""
import os
import re
import subprocess

import pytest

from conftest import MAIN_TITLE, without_tray_watcher
from test_tray import tray, wait_js  # noqa: F401 - the tray fixture, shared

VISIBLE = "return await window.__BRIDGE__.window.getCurrentWindow().isVisible()"


def cookies(env):
    with open(os.path.join(env.data_folder, "cookies")) as f:
        return f.read()


def start_again(launch, extra_env=None):
    second = launch(extra_env)
    status = second.wait(30)
    return second, status


def test_second_start_shows_the_running_window_and_ends(tray, tray_host, launch, platform, env):
    """Under X11 and Wayland: from the tray back to the screen, with the first copy's
    page, session and tray icon as they were."""
    platform.run_js("document.cookie = 'session=first; max-age=3600; path=/'; return null")
    wait_js(platform, "return document.cookie", "session=first")
    tray.item.click("Hide to Tray")
    wait_js(platform, VISIBLE, False)
    before = cookies(env)
    assert "first" in before

    second, status = start_again(launch)
    assert status == 0, second.stderr()
    wait_js(platform, VISIBLE, True)
    assert tray.program.proc.poll() is None
    assert platform.page_count() == 1 and len(platform.requests_to("/login")) == 1
    assert tray_host.items() == [(tray.item.service, tray.item.path)]
    assert cookies(env) == before


def net_state(x11, xid):
    text = subprocess.run(["xprop", "-id", str(xid), "_NET_WM_STATE"], env=x11.env, capture_output=True,
                          text=True).stdout
    return set(re.findall(r"_NET_WM_STATE_\w+", text))


@pytest.mark.x11_only
def test_second_start_unminimises_and_focuses_under_a_window_manager(window_manager, app, launch, platform, x11):
    xid = app.window
    x11.xdotool("windowminimize", str(xid))
    wait_js(platform, "return document.hasFocus()", False)
    assert "_NET_WM_STATE_HIDDEN" in net_state(x11, xid)

    second, status = start_again(launch)
    assert status == 0, second.stderr()
    wait_js(platform, "return document.hasFocus()", True, timeout=15)  # focused
    assert "_NET_WM_STATE_HIDDEN" not in net_state(x11, xid)
    windows = x11.xdotool("search", "--onlyvisible", "--name", "^" + re.escape(MAIN_TITLE) + "$").split()
    assert windows == [str(xid)]


@without_tray_watcher
def test_without_a_session_bus_the_data_folder_decides(launch, platform, env):
    no_bus = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(env.root, "no-bus")}
    first = launch(no_bus)
    platform.wait_for_page(1)

    second, status = start_again(launch, no_bus)
    assert status == 1
    assert "Talvero is already running." in second.stderr().splitlines()
    assert first.proc.poll() is None
    assert platform.page_count() == 1

    # Once the first has gone, the folder is free again.
    first.stop()
    launch(no_bus)
    platform.wait_for_page(2)
