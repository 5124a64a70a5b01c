"""Tray icons that a page makes: further items on the bus beside the program's own, with
the page's image and menu, gone with the page."""
import os
import time

import gi
import pytest

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

OWN_LABELS = ["Show Window", "Hide to Tray", "Quit Talvero"]

MAKE = """
const {Image} = window.__BRIDGE__.image;
const {Menu} = window.__BRIDGE__.menu;
const {TrayIcon} = window.__BRIDGE__.tray;
window.events = [];
const pixels = new Uint8Array(16 * 16 * 4).map((_, i) => (i % 4 === 3 ? 255 : (i * 7) % 256));
const icon = await Image.new(pixels, 16, 16);
const menu = await Menu.new({items: [{id: 'remind', text: 'Remind me', action: (id) => window.events.push(id)},
                                     {id: 'snooze', text: 'Snooze', checked: true,
                                      action: (id) => window.events.push(id)}]});
window.trayMenu = menu;
window.tray = await TrayIcon.new({id: 'reminders', icon, menu, tooltip: 'Reminders', title: '3'});
return [window.tray.id, Array.from(pixels)];
"""


def wait_for(condition, what, timeout=10):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.1)


@pytest.fixture
def page_tray(tray_host, app, platform):
    """The program's own item and the page's item, once both are on the bus."""
    own = tray_host.wait_item()
    tray_id, pixels = platform.run_js(MAKE)
    assert tray_id == "reminders"
    own_item, page_item = tray_host.wait_items(2)
    assert own_item.path == own.path
    return own_item, page_item, bytes(pixels)


def test_page_tray_icon_shows_the_page_image_and_menu_and_clicks_reach_the_page(page_tray, platform):
    own, item, pixels = page_tray
    props = item.properties()
    assert props["Status"] == "Active"
    assert props["Title"] == "Reminders"
    assert props.get("XAyatanaLabel") == "3"
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(os.path.join(props["IconThemePath"], props["IconName"] + ".png"))
    stride = pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    assert (pixbuf.get_width(), pixbuf.get_height()) == (16, 16)
    assert b"".join(data[row * stride:row * stride + 64] for row in range(16)) == pixels

    assert item.labels() == ["Remind me", "Snooze"]
    item.click("Remind me")
    item.click("Snooze")
    wait_for(lambda: platform.run_js("return window.events") == ["remind", "snooze"], "menu clicks never arrived")
    # The program's own icon is untouched.
    assert own.labels() == OWN_LABELS


def test_pages_reach_only_their_own_tray_icons(page_tray, platform):
    own, item, _ = page_tray
    result = platform.run_js("""
const {TrayIcon} = window.__BRIDGE__.tray;
const settle = (p) => p.then((v) => ({ok: v}), (e) => ({error: String(e)}));
const found = await TrayIcon.getById('reminders');
return [found && found.rid === window.tray.rid, await TrayIcon.getById('tray-1'),
        await settle(TrayIcon.new({id: 'reminders'})), await TrayIcon.removeById('tray-1'),
        await settle(window.tray.setIconAsTemplate(true)), await settle(window.tray.setShowMenuOnLeftClick(true))];
""")
    assert result == [True, None, {"error": 'a tray icon with the id "reminders" exists already'}, False,
                      {"ok": None}, {"ok": None}]
    assert platform.run_js("return await window.__BRIDGE__.tray.TrayIcon.removeById('reminders')") is True
    wait_for(lambda: not item.exported(), "the removed tray icon is still on the bus")
    assert own.labels() == OWN_LABELS


def test_a_reload_takes_the_page_tray_icon_off_the_bus(page_tray, platform):
    own, item, _ = page_tray
    platform.start_js("location.reload();")
    platform.wait_for_page(2)
    wait_for(lambda: not item.exported(), "the page's tray icon outlived its page")
    assert own.exported() and own.labels() == OWN_LABELS


STREAM = """
const {invoke, Channel} = window.__BRIDGE__.core;
window.stream = [];
const channel = new Channel((id) => window.stream.push(id));
window.streamChannel = channel.id;
// Three items share one channel: their activations are one numbered stream.
window.streamRids = [];
for (const [n, size] of [10, 9000, 20].entries()) {
  const item = await invoke('plugin:menu|new',
                            {kind: 'MenuItem', options: {id: String(n).repeat(size), text: 'Part ' + n}, handler: channel});
  window.streamRids.push(item.rid);
}
const menu = await invoke('plugin:menu|new', {kind: 'Menu', options: {items: window.streamRids}});
window.streamRids.push(menu.rid);
await window.__BRIDGE__.tray.TrayIcon.new({id: 'stream', menu: menu.rid});
"""


def test_a_channel_streams_small_and_fetched_messages_in_order_then_ends(tray_host, app, platform):
    tray_host.wait_item()
    platform.run_js(STREAM)
    _own, item = tray_host.wait_items(2)
    for part in ("Part 0", "Part 1", "Part 2"):
        item.click(part)  # 10 bytes inline, 9000 fetched from the channel-data store, 20 inline
    wait_for(lambda: platform.run_js("return window.stream.length") == 3, "the channel's messages never arrived")
    assert platform.run_js("return window.stream") == ["0" * 10, "1" * 9000, "2" * 20]
    # Letting every holder go ends the stream; the page's callback goes with it.
    platform.run_js("""
for (const rid of window.streamRids) await window.__BRIDGE__.core.invoke('plugin:resources|close', {rid});
await window.__BRIDGE__.tray.TrayIcon.removeById('stream');
""")
    wait_for(lambda: not item.exported(), "the removed tray icon is still on the bus")
    # A callback that is gone makes runCallback warn; a live one would keep index 99 for later.
    probe = """
const warned = [];
const warn = console.warn;
console.warn = (text) => warned.push(text);
window.__BRIDGE_INTERNALS__.runCallback(window.streamChannel, {index: 99, message: 'late'});
console.warn = warn;
return warned.length;
"""
    wait_for(lambda: platform.run_js(probe) == 1, "the channel's callback outlived its end marker")
    assert platform.run_js("return window.stream.length") == 3


def test_a_shown_tray_menu_changes_item_by_item(page_tray, platform):
    """Changes reach the exported menu as changes of the entries they touch: the others
    keep their entries (a menu made anew would give every entry a new id)."""
    _own, item, _ = page_tray
    before = dict((props["label"], entry_id) for entry_id, props in item.menu_entries())
    platform.run_js("""
const {MenuItem} = window.__BRIDGE__.menu;
const [remind, snooze] = await window.trayMenu.items();
await remind.setText('Remind me later');
await snooze.setChecked(false);
await snooze.setEnabled(false);
await window.trayMenu.append(await MenuItem.new({id: 'stop', text: 'Stop', action: (id) => window.events.push(id)}));
return true;""")

    def entries():
        return [(entry_id, props.get("label"), props.get("enabled", True), props.get("toggle-state"))
                for entry_id, props in item.menu_entries()]

    expected_kept = [(before["Remind me"], "Remind me later", True, None),
                     (before["Snooze"], "Snooze", False, 0)]
    wait_for(lambda: entries()[:2] == expected_kept and len(entries()) == 3,
             f"the exported menu did not follow in place: {entries()!r}")
    stop_id = entries()[2][0]
    assert stop_id not in before.values()
    item.click("Stop")
    wait_for(lambda: platform.run_js("return window.events") == ["stop"], "the new entry's click never arrived")

    platform.run_js("await window.trayMenu.removeAt(0); return true;")
    wait_for(lambda: [e[0] for e in entries()] == [before["Snooze"], stop_id],
             f"removing the first entry touched the others: {entries()!r}")
