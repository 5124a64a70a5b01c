"""The find bar says where the current match is ("2 of 3") and follows the engine's own
selection of it as the user steps forward and back, wrapping around, and its controls
have names a screen reader can say."""
import time

import pytest

from accessibility import a11y  # noqa: F401 (a fixture)
from view_driver import ViewDriver

pytestmark = pytest.mark.x11_only  # xdotool: the headless compositor offers no input seat

PAGE = """
<p id="first">Factuur 1 is betaald.</p>
<p id="second">Factuur 2 staat open.</p>
<p id="third">Ook factuur 3 staat open.</p>
"""
# The paragraph that holds the page's selection: the match the engine selected.
SELECTED = "const s = getSelection(); return s.rangeCount ? s.anchorNode.parentElement.id + ':' + s : ''"


def wait_until(check, what, timeout=20):
    deadline = time.monotonic() + timeout
    while not check():
        assert time.monotonic() < deadline, what
        time.sleep(0.1)


@pytest.fixture
def view(binary, env):
    return ViewDriver(binary, env.root)


def press(x11, window, keys):
    x11.xdotool("windowfocus", "--sync", str(window))
    x11.xdotool("key", "--clearmodifiers", keys)


def test_find_bar_counts_the_current_match_and_follows_it(launch, platform, view, x11):
    platform.page("/login", PAGE)
    program = launch(view.env)
    view.wait_js("return location.pathname", "/login")
    press(x11, program.window, "ctrl+f")
    wait_until(lambda: view.run_js("@find")["focus"], "the search entry has no focus")
    x11.xdotool("type", "--delay", "30", "factuur")
    # (keys, the place shown, the paragraph of the selected match)
    steps = [
        (None, "1 of 3", "first"),
        ("F3", "2 of 3", "second"),
        ("Return", "3 of 3", "third"),
        ("F3", "1 of 3", "first"),  # wraps around
        ("shift+F3", "3 of 3", "third"),  # and back
        ("shift+Return", "2 of 3", "second"),
    ]
    for keys, place, paragraph in steps:
        if keys:
            press(x11, program.window, keys)
        wait_until(lambda: view.run_js("@find")["count"] == place, f"after {keys}: {view.run_js('@find')}")
        view.wait_js(SELECTED, f"{paragraph}:Factuur" if paragraph != "third" else "third:factuur", 10)
    # A new text starts at the top again, whatever match was current.
    press(x11, program.window, "BackSpace")
    wait_until(lambda: view.run_js("@find")["count"] == "1 of 3", f"{view.run_js('@find')}")
    view.wait_js(SELECTED, "first:Factuu", 10)


def test_find_bar_controls_have_names(a11y, launch, platform, view, x11):
    platform.page("/login", PAGE)
    program = launch(dict(view.env, **a11y.program_env))
    view.wait_js("return location.pathname", "/login")
    press(x11, program.window, "ctrl+f")
    nodes = a11y.wait_nodes(lambda nodes: any(n["role"] == "push button" and n["showing"] for n in nodes),
                            "the find bar's button is not shown")
    controls = [n for n in nodes if n["showing"] and n["role"] in ("push button", "text", "entry", "toggle button")]
    assert controls and all(n["name"] for n in controls), controls
    assert {"Close the search bar", "Find in page"} <= {n["name"] for n in controls}, controls
