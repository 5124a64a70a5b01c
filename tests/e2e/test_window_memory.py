"""The window remembers its size, position and maximised state between runs, in a key
file in the program's config folder; what no longer fits opens as a first start does."""
import os
import time

import pytest

W = "const W = window.__BRIDGE__.window.getCurrentWindow();"
GEOMETRY = W + """
const [p, s, m] = [await W.innerPosition(), await W.innerSize(), await W.isMaximized()];
return {x: p.x, y: p.y, width: s.width, height: s.height, maximized: m};"""


def state_file(env):
    return os.path.join(env.home, ".config", "com.talvero.desktop", "window-state.ini")


def wait_for(read, expected, timeout=15):
    deadline = time.monotonic() + timeout
    while (value := read()) != expected and time.monotonic() < deadline:
        time.sleep(0.1)
    return value


def quit_by_signal(program):
    program.proc.terminate()
    assert program.wait() == 0


@pytest.mark.x11_only
def test_size_position_and_maximised_state_come_back(window_manager, launch, platform, env, x11):
    first = launch()
    platform.wait_for_page(1)
    xid = first.window
    x11.xdotool("windowsize", str(xid), "1200", "800")
    x11.xdotool("windowmove", str(xid), "90", "70")
    moved = wait_for(lambda: platform.run_js(GEOMETRY)["width"], 1200) and platform.run_js(GEOMETRY)
    assert (moved["width"], moved["height"], moved["maximized"]) == (1200, 800, False)
    quit_by_signal(first)
    assert os.stat(os.path.dirname(state_file(env))).st_mode & 0o077 == 0

    second = launch()
    platform.wait_for_page(2)
    assert wait_for(lambda: platform.run_js(GEOMETRY), moved) == moved
    x11.close(second.window)  # saved when the window closes, too
    assert second.wait() == 0

    third = launch()
    platform.wait_for_page(3)
    platform.run_js(W + "await W.maximize(); return null")
    assert wait_for(lambda: platform.run_js(GEOMETRY)["maximized"], True)
    quit_by_signal(third)

    launch()
    platform.wait_for_page(4)
    assert wait_for(lambda: platform.run_js(GEOMETRY)["maximized"], True)
    # Unmaximised, it has the size it had before.
    platform.run_js(W + "await W.toggleMaximize(); return null")
    assert wait_for(lambda: platform.run_js(GEOMETRY), moved) == moved


FIRST_START = {"width": 1400, "height": 900, "maximized": False}
# A file that would be restored if it were read whole, past the size of file that is read.
OVERSIZED = "[main]\nwidth=1100\nheight=750\nx=40\ny=30\nmaximized=false\n" + ("#" * 1023 + "\n") * 1024


def write_state_file(path, saved):
    if saved == "FIFO":  # no writer: a blocking open waits for ever
        os.mkfifo(path)
    else:
        with open(path, "w") as f:
            f.write(saved)


@pytest.mark.parametrize("saved, expected", [
    ("[main]\nwidth=1100\nheight=750\nx=40\ny=30\nmaximized=false\n",
     {"width": 1100, "height": 750, "x": 40, "y": 30, "maximized": False}),
    ("[main]\nwidth=1100\nheight=750\nx=40\ny=30\nmaximized=true\n", {"maximized": True}),
    ("\x00\x01 not a key file", FIRST_START),
    ("[main]\nwidth=1100\nheight=750\nx=40\n", FIRST_START),
    ("[main]\nwidth=1100\nheight=750\nx=5000\ny=30\nmaximized=false\n", FIRST_START),  # on no monitor
    ("[main]\nwidth=800\nheight=600\nx=40\ny=30\nmaximized=false\n", FIRST_START),     # below the minimum
    ("[main]\nwidth=2500\nheight=1400\nx=0\ny=0\nmaximized=false\n", FIRST_START),     # above the monitor
    # The centre on the screen, the title bar above it: moved down onto the screen.
    ("[main]\nwidth=1400\nheight=900\nx=-650\ny=-400\nmaximized=false\n",
     {"width": 1400, "height": 900, "x": 0, "y": 0, "maximized": False}),
    ("FIFO", FIRST_START),
    (OVERSIZED, FIRST_START),
], ids=["fits", "maximised", "damaged", "half a position", "off screen", "too small", "too large",
        "title bar off screen", "fifo", "oversized"])
def test_saved_values_are_checked(launch, platform, env, display_server, saved, expected):
    """Without a window manager under X11, where the program places its window itself;
    under Wayland only the size and the maximised state come back."""
    os.makedirs(os.path.dirname(state_file(env)))
    write_state_file(state_file(env), saved)
    program = launch()
    platform.wait_for_page(1)
    want = dict(expected)
    if expected == FIRST_START and display_server == "x11":
        want.update(x=(1920 - 1400) // 2, y=(1080 - 900) // 2)
    if display_server == "wayland":
        want.pop("x", None), want.pop("y", None)
        if "x=5000" in saved:  # the position goes; the size fits
            want.update(width=1100, height=750)
    got = wait_for(lambda: {k: v for k, v in platform.run_js(GEOMETRY).items() if k in want}, want)
    assert got == want
    assert program.proc.poll() is None
