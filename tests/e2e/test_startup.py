"""Start-up, the main window, the platform's login page, website data and exit."""
import os
import signal
import stat
import subprocess
import time

import pytest

from conftest import MAIN_TITLE


@pytest.mark.x11_only
def test_main_window_geometry_and_title(app, x11):
    window = app.window
    info = x11.info(window)
    assert (info["width"], info["height"]) == (1400, 900)
    screen_w, screen_h = x11.screen_size()
    assert (info["x"], info["y"]) == ((screen_w - 1400) // 2, (screen_h - 900) // 2)
    hints = x11.normal_hints(window)
    assert "minimum size: 1024 by 700" in hints
    assert "maximum size" not in hints
    assert app.x11.xdotool("getwindowname", str(window)).strip() == MAIN_TITLE


def test_login_page_requested_with_desktop_user_agent(app, platform):
    (login,) = platform.requests_to("/login")
    assert login.path == "/login?desktop=1"
    assert login.headers["User-Agent"] == "Talvero-Desktop/1.0"
    assert platform.run_js("return navigator.userAgent") == "Talvero-Desktop/1.0"
    assert platform.run_js("return location.href") == platform.origin + "/login?desktop=1"
    # Requests made by the page carry it too.
    platform.run_js("await fetch('/ping'); return null")
    assert platform.requests_to("/ping")[0].headers["User-Agent"] == "Talvero-Desktop/1.0"


@pytest.mark.x11_only
def test_data_folder_and_cookies_survive_restart(launch, platform, env, x11):
    platform.routes["/login"] = lambda request: (
        200, {"Content-Type": "text/html", "Set-Cookie": "session=abc123; Max-Age=3600; Path=/"},
        "<!doctype html><title>login</title><script src='/__driver.js'></script>")
    first = launch()
    platform.wait_for_page(1)
    folder = env.data_folder
    assert stat.S_IMODE(os.stat(folder).st_mode) == 0o700
    x11.close(first.window)
    assert first.wait() == 0
    assert os.path.isfile(os.path.join(folder, "cookies"))
    with open(os.path.join(folder, "cookies")) as f:
        assert "abc123" in f.read()

    platform.routes["/login"] = lambda request: (
        200, {"Content-Type": "text/html"}, "<!doctype html><title>again</title><script src='/__driver.js'></script>")
    launch()
    platform.wait_for_page(2)
    second_login = platform.requests_to("/login")[-1]
    assert "session=abc123" in second_login.headers.get("Cookie", "")


def test_data_folder_follows_absolute_xdg_data_home(launch, platform, env):
    data_home = os.path.join(env.root, "xdg", "nested")
    launch({"XDG_DATA_HOME": data_home})
    platform.wait_for_page(1)
    assert os.path.isdir(os.path.join(data_home, "com.talvero.desktop"))
    assert not os.path.exists(env.data_folder)


@pytest.mark.x11_only
def test_closing_the_window_exits_with_status_0(app, x11):
    x11.close(app.window)
    assert app.wait() == 0


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT])
def test_end_of_session_signals_quit_cleanly(launch, platform, signum):
    """The session's end (SIGTERM, SIGHUP) or Ctrl+C (SIGINT), sent to the program alone:
    it quits with status 0 and takes the engine's processes with it."""
    program = launch()
    platform.wait_for_page(1)
    program.proc.send_signal(signum)
    assert program.wait() == 0
    deadline = time.monotonic() + 10
    while True:
        try:
            os.killpg(program.proc.pid, 0)
        except ProcessLookupError:
            break
        assert time.monotonic() < deadline, "a process of the program's group outlived it"
        time.sleep(0.1)


def test_no_display_is_a_fatal_stop(binary, env):
    variables = dict(env.vars)
    variables.pop("DISPLAY", None)
    variables.pop("WAYLAND_DISPLAY", None)
    result = subprocess.run([binary], env=variables, capture_output=True, text=True, timeout=30)
    assert result.returncode == -signal.SIGABRT
    # The one line before it, where the machine allows no sandbox, says so.
    lines = [line for line in result.stderr.splitlines()
             if not line.startswith("The web content runs without the engine's sandbox: ")]
    assert lines == ["Failed to initialize gtk backend!: Cannot open display: "], result.stderr
    assert not os.path.exists(env.data_folder)


@pytest.mark.x11_only
def test_requests_for_new_windows_open_nothing(app, platform, x11):
    assert platform.run_js("return window.open('/popup', '_blank') === null")
    time.sleep(1)
    assert platform.requests_to("/popup") == []
    visible = x11.xdotool("search", "--all", "--onlyvisible", "--pid", str(app.proc.pid), "--name", ".",
                          check=False).split()
    assert visible == [str(app.window)]
