"""The tray icon as the desktop's panel sees it: registration, image, menu, and what the
menu entries do to the window, the page and the process."""
import os
import stat
import time

import gi
import pytest

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

from conftest import HERE  # noqa: E402

ICON_RGBA = os.path.join(HERE, "..", "..", "icons", "icon-32x32.rgba")
FORM = '<p><input id="field" type="text" autocomplete="off"></p>'
FIELD_VALUE = "return document.getElementById('field').value"
TYPED = "Facture 2024-17"


class Tray:
    def __init__(self, program, item):
        self.program, self.item = program, item

    def icon_folder(self):
        return self.item.properties()["IconThemePath"]


@pytest.fixture
def tray(tray_host, launch, platform):
    platform.page("/login", FORM)
    program = launch()
    platform.wait_for_page(1)
    try:
        item = tray_host.wait_item()
    except TimeoutError as e:
        raise TimeoutError(f"{e}; the program's standard error:\n{program.stderr()}") from None
    return Tray(program, item)


def wait_js(platform, code, expected, timeout=5):
    deadline = time.monotonic() + timeout
    while (value := platform.run_js(code)) != expected:
        assert time.monotonic() < deadline, f"{value!r} instead of {expected!r}"
        time.sleep(0.05)


def rgba(pixbuf):
    """A pixbuf's pixels without row padding."""
    width, stride, pixels = pixbuf.get_width(), pixbuf.get_rowstride(), pixbuf.get_pixels()
    return b"".join(pixels[row * stride:row * stride + width * 4] for row in range(pixbuf.get_height()))


def bus_pid(tray_host, service):
    (pid,) = tray_host.connection.call_sync(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        GLib.Variant("(s)", (service,)), GLib.VariantType("(u)"), 0, 5000, None).unpack()
    return pid


def test_indicator_registers_with_the_default_icon(tray, tray_host, env):
    assert bus_pid(tray_host, tray.item.service) == tray.program.proc.pid
    props = tray.item.properties()
    assert props["Status"] == "Active"
    assert props.get("XAyatanaLabel", "") == ""  # no text beside the icon

    # The image is a PNG in a folder of the user's own inside the runtime folder.
    folder = props["IconThemePath"]
    assert os.path.dirname(folder) == env.runtime_dir
    info = os.stat(folder)
    assert stat.S_IMODE(info.st_mode) == 0o700 and info.st_uid == os.getuid()
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(os.path.join(folder, props["IconName"] + ".png"))
    assert (pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_has_alpha()) == (32, 32, True)
    with open(ICON_RGBA, "rb") as f:
        assert rgba(pixbuf) == f.read()


def test_menu_has_exactly_the_three_plain_entries_in_order(tray):
    entries = tray.item.menu_entries()
    assert [props.get("label") for _id, props in entries] == ["Show Window", "Hide to Tray", "Quit Talvero"]
    for _id, props in entries:
        assert props.get("visible", True) and props.get("enabled", True)
        assert props.get("type", "standard") == "standard"  # no separators
        assert "children-display" not in props             # no submenus
        assert "toggle-type" not in props and "icon-name" not in props and "icon-data" not in props


@pytest.mark.x11_only
def test_hide_to_tray_and_show_window_keep_the_page_and_its_form(tray, tray_host, platform, x11):
    window = tray.program.window
    assert platform.run_js("const f = document.getElementById('field'); f.focus(); "
                           "return document.activeElement === f")
    x11.type_text(window, TYPED)
    wait_js(platform, FIELD_VALUE, TYPED)

    # Repeats are harmless: "Show Window" on a visible window, "Hide to Tray" on a hidden one.
    tray.item.click("Show Window")
    tray.item.click("Hide to Tray")
    x11.wait_map_state(window, "IsUnMapped")
    tray.item.click("Hide to Tray")
    assert tray.program.proc.poll() is None
    assert tray_host.items() == [(tray.item.service, tray.item.path)]
    assert platform.run_js(FIELD_VALUE) == TYPED  # the page runs on while hidden

    tray.item.click("Show Window")
    x11.wait_map_state(window, "IsViewable")
    wait_js(platform, "return document.hasFocus()", True)  # focused again
    assert int(x11.xdotool("getwindowfocus", "-f")) == window
    assert platform.run_js(FIELD_VALUE) == TYPED
    assert platform.page_count() == 1  # the same page: nothing was loaded again
    assert len(platform.requests_to("/login")) == 1


@pytest.mark.x11_only
@pytest.mark.parametrize("ending", ["quit", "quit while hidden", "close window"])
def test_program_ends_with_status_0_and_takes_its_tray_icon_along(tray, tray_host, x11, ending):
    folder = tray.icon_folder()
    window = tray.program.window
    if ending == "quit while hidden":
        tray.item.click("Hide to Tray")
        x11.wait_map_state(window, "IsUnMapped")
    if ending.startswith("quit"):
        tray.item.click("Quit Talvero")
    else:
        x11.close(window)
    assert tray.program.wait() == 0
    tray_host.wait_no_items()
    assert not os.path.exists(folder)
