"""What differs under Wayland (--display-server=wayland): the compositor places the
window, so the window family answers what the desktop lets a client know; and the
page is drawn with the rendering the program chose, and with the engine's own."""
import subprocess

import pytest

from test_tray import tray, wait_js  # noqa: F401 - the tray fixture, shared

pytestmark = pytest.mark.usefixtures("only_under_wayland")


@pytest.fixture
def only_under_wayland(display_server):
    if display_server != "wayland":
        pytest.skip("a Wayland session only")


FACTS = """
const w = window.__BRIDGE__.window.getCurrentWindow();
const [inner, outer, size, monitors, current, title, visible, minimized, onTop] = await Promise.all([
  w.innerPosition(), w.outerPosition(), w.innerSize(), w.availableMonitors(), w.currentMonitor(), w.title(),
  w.isVisible(), w.isMinimized(), w.isAlwaysOnTop()]);
return {inner: [inner.x, inner.y], outer: [outer.x, outer.y], size: [size.width, size.height],
        monitors: monitors.map((m) => [m.size.width, m.size.height]), current: current && [current.size.width,
        current.size.height], title, visible, minimized, onTop};
"""


def test_window_facts_are_what_the_compositor_lets_a_client_know(app, platform):
    facts = platform.run_js(FACTS)
    # A Wayland client never learns where it is: both positions answer the origin.
    assert facts["inner"] == [0, 0] and facts["outer"] == [0, 0]
    assert facts["size"] == [1400, 900]
    assert facts["monitors"] == [[1920, 1080]]
    assert facts["current"] == [1920, 1080]
    assert facts["title"] == "Talvero - Belgian Invoicing"
    assert facts["visible"] is True
    assert facts["minimized"] is False and facts["onTop"] is False


@pytest.mark.parametrize("rendering", [
    {},                                          # the program's choice (no GPU here: acceleration off)
    {"WEBKIT_DISABLE_COMPOSITING_MODE": "0"},    # the user's override: the engine's defaults
])
def test_the_page_is_drawn(launch, platform, rendering):
    """Frames reach the compositor: the page's animation frames run, which the engine
    paces by the compositor's frame callbacks."""
    launch(rendering)
    platform.wait_for_page(1)
    frames = platform.run_js("""
        let n = 0;
        await new Promise((done) => { const tick = () => (++n === 10 ? done() : requestAnimationFrame(tick));
                                      requestAnimationFrame(tick); });
        return {n, visible: document.visibilityState};""")
    assert frames == {"n": 10, "visible": "visible"}


def test_tray_menu_hides_shows_and_quits(tray, platform):
    """The tray's entries act on the window as under X11, read through the page."""
    visible = "return await window.__BRIDGE__.window.getCurrentWindow().isVisible()"
    tray.item.click("Hide to Tray")
    wait_js(platform, visible, False)
    tray.item.click("Show Window")
    wait_js(platform, visible, True)
    tray.item.click("Quit Talvero")
    assert tray.program.wait() == 0


def test_a_close_request_is_held_and_then_let_go(app, platform):
    platform.run_js("""
        window.heard = 0;
        window.stop = await window.__BRIDGE__.event.listen('bridge://close-requested', () => { window.heard += 1; },
                                                           {target: {kind: 'Window', label: 'main'}});
        window.__BRIDGE__.window.getCurrentWindow().close();
        return true;""")
    wait_js(platform, "return window.heard", 1)
    with pytest.raises(subprocess.TimeoutExpired):
        app.proc.wait(1.5)  # held open by the listener
    # The kept request is over; with the listener gone, the next one closes the window.
    platform.start_js("window.stop(); window.__BRIDGE__.window.getCurrentWindow().close();")
    assert app.wait() == 0
