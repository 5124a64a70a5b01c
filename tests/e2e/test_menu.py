"""Menus that pages build: a window menu bar whose accelerators work, and popups, both
driven by real key presses and clicks on the X server."""
import subprocess
import time

BUILD = """
const {Menu, Submenu, MenuItem, CheckMenuItem} = window.__BRIDGE__.menu;
window.events = [];
const heard = (id) => window.events.push(id);
window.paid = await CheckMenuItem.new({id: 'paid', text: 'Paid', checked: false, accelerator: 'Ctrl+K',
                                       action: heard});
const invoice = await Submenu.new({id: 'invoice', text: 'Invoice',
                                   items: [window.paid, {id: 'send', text: 'Send', accelerator: '<Control>j',
                                                         action: heard}]});
window.bar = await Menu.new({id: 'bar', items: [invoice]});
"""


def wait_js(platform, code, expected, timeout=10):
    deadline = time.monotonic() + timeout
    while (value := platform.run_js(code)) != expected:
        assert time.monotonic() < deadline, f"{value!r} instead of {expected!r}"
        time.sleep(0.1)


def test_window_menu_accelerators_reach_the_page_and_toggle_the_check_item(app, platform, x11):
    platform.run_js(BUILD + "await window.bar.setAsWindowMenu(); return true;")
    window = app.window
    wait_js(platform, "return window.innerHeight < 900", True)  # the bar sits above the page
    x11.xdotool("windowfocus", "--sync", str(window))
    x11.xdotool("key", "ctrl+k")
    wait_js(platform, "return window.events", ["paid"])
    assert platform.run_js("return await window.paid.isChecked()") is True
    x11.xdotool("key", "ctrl+k")
    x11.xdotool("key", "ctrl+j")
    wait_js(platform, "return window.events", ["paid", "paid", "send"])
    assert platform.run_js("return await window.paid.isChecked()") is False

    # Closing the menu takes the bar away again.
    platform.run_js("await window.bar.close(); return true;")
    wait_js(platform, "return window.innerHeight", 900)


def test_a_shown_bar_follows_changes_of_its_items_and_their_accelerators(app, platform, x11):
    platform.run_js(BUILD + "await window.bar.setAsWindowMenu(); return true;")
    wait_js(platform, "return window.innerHeight < 900", True)
    platform.run_js("""
const {MenuItem} = window.__BRIDGE__.menu;
const invoice = await window.bar.get('invoice');
await (await invoice.get('send')).setAccelerator('Ctrl+L');
await invoice.append(await MenuItem.new({id: 'archive', text: 'Archive', accelerator: 'Ctrl+M',
                                         action: (id) => window.events.push(id)}));
await invoice.remove(window.paid);
return true;""")
    x11.xdotool("windowfocus", "--sync", str(app.window))
    # The old accelerator and the removed item's are gone; the changed and the new one work.
    for key in ("ctrl+j", "ctrl+k", "ctrl+l", "ctrl+m"):
        x11.xdotool("key", key)
    wait_js(platform, "return window.events", ["send", "archive"])
    # A check item put back follows the state the page gave it while it was away.
    platform.run_js("""
const invoice = await window.bar.get('invoice');
await window.paid.setChecked(true);
await invoice.prepend(window.paid);
return true;""")
    x11.xdotool("key", "ctrl+k")
    wait_js(platform, "return window.events", ["send", "archive", "paid"])
    assert platform.run_js("return await window.paid.isChecked()") is False


def test_popup_shows_a_menu_and_a_click_reaches_the_page(app, platform, x11):
    platform.run_js("""
const {Menu} = window.__BRIDGE__.menu;
window.events = [];
window.context = await Menu.new({items: [{id: 'copy-line', text: 'Copy invoice line',
                                          action: (id) => window.events.push(id)},
                                         {id: 'delete-line', text: 'Delete invoice line', enabled: false}]});
return true;""")
    assert menu_windows(x11, app.window, 200, 150) == []
    platform.run_js("await window.context.popup({x: 200, y: 150}); return true;")
    menu = wait_popup(x11, app.window, 200, 150)
    assert menu["width"] > 50 and menu["height"] > 20
    click_first_item(x11, menu)
    wait_js(platform, "return window.events", ["copy-line"])


def menu_windows(x11, window, x, y):
    """Visible windows at (x, y) of `window` (GTK keeps other small windows off-screen)."""
    info = x11.info(window)
    expected = (info["x"] + x, info["y"] + y)
    found = []
    for wid in x11.xdotool("search", "--onlyvisible", "--name", ".*", check=False).split():
        try:
            place = x11.info(int(wid))
        except subprocess.CalledProcessError:
            continue  # gone meanwhile
        if abs(place["x"] - expected[0]) <= 2 and abs(place["y"] - expected[1]) <= 2:
            found.append(place)
    return found


def wait_popup(x11, window, x, y):
    """The place of the popup menu that a page showed at (x, y) of `window`."""
    deadline = time.monotonic() + 10
    while not (shown := menu_windows(x11, window, x, y)):
        assert time.monotonic() < deadline, "no menu window appeared at the place asked for"
        time.sleep(0.2)
    return shown[0]


def click_first_item(x11, menu):
    x11.xdotool("mousemove", str(menu["x"] + 30), str(menu["y"] + 12), "click", "1")


def test_a_reload_after_accelerators_were_used_takes_the_bar_down_cleanly(app, platform, x11):
    # The bar's accelerator labels watch its accelerator group: tearing the bar down must
    # leave the group alive until they are gone (the harness fails on GLib criticals).
    platform.run_js(BUILD + "await window.bar.setAsWindowMenu(); return true;")
    wait_js(platform, "return window.innerHeight < 900", True)
    x11.xdotool("windowfocus", "--sync", str(app.window))
    x11.xdotool("key", "ctrl+k")
    x11.xdotool("key", "ctrl+j")
    wait_js(platform, "return window.events", ["paid", "send"])
    platform.start_js("location.reload();")
    platform.wait_for_page(2)
    wait_js(platform, "return window.innerHeight", 900)
