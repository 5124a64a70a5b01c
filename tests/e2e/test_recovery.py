"""The program's own pages: an unreachable platform at launch, a crashed web process;
and what a script on such a page may call. Other sites' failures: test_failure_page.py."""
import os
import signal
import subprocess
import time
from urllib.parse import urlsplit

import pytest

from platform_server import PlatformServer
from view_driver import ViewDriver

OWN_PAGE = "talvero-app://recovery/"
UNREACHABLE = "Talvero cannot reach the platform right now. The app will try again by itself."
CRASHED = "The page stopped unexpectedly."

READ_PAGE = """
const text = (id) => { const e = document.getElementById(id); return e ? e.textContent : null; };
const action = document.getElementById('action');
return {href: location.href, message: text('message'), address: text('address'),
        button: action && action.textContent, target: action && action.getAttribute('href')};
"""

CALL = """
try { return {ok: await window.__BRIDGE_INTERNALS__.invoke(%r, {})}; }
catch (e) { return {error: String(e)}; }
"""


@pytest.fixture
def view(binary, env):
    return ViewDriver(binary, env.root)


def own_page(view, timeout=40):
    """Waits until the main view shows one of the program's own pages and reads it."""
    view.wait_js("return location.href", OWN_PAGE, timeout)
    return view.run_js(READ_PAGE)


def web_processes(pid):
    """The program's web processes (descendants, as a sandbox may stand in between)."""
    out = subprocess.run(["ps", "-eo", "pid=,ppid=,comm="], capture_output=True, text=True).stdout
    rows = [line.split(None, 2) for line in out.splitlines()]
    family = {pid}
    for _ in range(4):
        for p, parent, name in rows:
            if int(parent) in family:
                family.add(int(p))
    # The command name is cut to 15 characters: "WebKitWebProces".
    return [int(p) for p, _, name in rows if int(p) in family and name.startswith("WebKitWebProc")]


def test_offline_at_launch_then_the_login_page_comes_by_itself(launch, view, origin):
    program = launch(view.env)
    page = own_page(view)
    login = origin + "/login?desktop=1"
    assert page == {"href": OWN_PAGE, "message": UNREACHABLE, "address": login, "button": "Try again",
                    "target": login}
    assert view.run_js("return document.title") == "Talvero"

    # A script on the program's own page is not a platform page: no family command.
    assert view.run_js("return typeof window.__BRIDGE_INTERNALS__.invoke") == "function"
    assert view.run_js(CALL % "plugin:app|version") == {"error": "Command plugin:app|version not allowed by ACL"}

    platform = PlatformServer(urlsplit(origin).port)
    try:
        platform.wait_for_page(1, timeout=60)
        assert platform.run_js("return location.href") == login
        # The platform page has its rights.
        assert platform.run_js(CALL % "plugin:app|version") == {"ok": "1.0.0"}
    finally:
        platform.close()
    assert program.proc.poll() is None


def test_crashed_page_reloads_then_shows_the_reload_page(launch, view, platform):
    program = launch(view.env)
    platform.wait_for_page(1)
    platform.run_js("history.replaceState(null, '', '/login?desktop=1&step=2')")
    time.sleep(0.5)  # the web view hears of the new address from the web process a moment later

    for pid in web_processes(program.proc.pid):
        os.kill(pid, signal.SIGKILL)
    platform.wait_for_page(2)
    assert platform.run_js("return location.href") == platform.origin + "/login?desktop=1&step=2"
    assert platform.run_js(CALL % "plugin:app|name") == {"ok": "Talvero"}

    # A second death soon after: the program's page instead of another reload.
    for pid in web_processes(program.proc.pid):
        os.kill(pid, signal.SIGKILL)
    address = platform.origin + "/login?desktop=1&step=2"
    assert own_page(view) == {"href": OWN_PAGE, "message": CRASHED, "address": address, "button": "Reload",
                              "target": address}
    time.sleep(1)
    assert platform.page_count() == 2

    view.run_js("document.getElementById('action').click()")
    platform.wait_for_page(3)
    assert platform.run_js(CALL % "plugin:app|name") == {"ok": "Talvero"}
    assert program.proc.poll() is None
