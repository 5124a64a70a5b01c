"""A page that makes and drops thousands of images, menus, items and tray icons, some
closed one by one and the rest with a reload: afterwards none of them answers, the
program's own tray is intact and the program quits cleanly. Under `make test-sanitize`
the program runs with leak checking on, so anything the churn leaked fails the run."""
import os

from test_page_tray import OWN_LABELS, wait_for
from tray_host import TrayItem

HERE = os.path.dirname(os.path.abspath(__file__))

CHURN = """
const {Image} = window.__BRIDGE__.image;
const {Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem} = window.__BRIDGE__.menu;
const {TrayIcon} = window.__BRIDGE__.tray;
const pixels = new Uint8Array(16 * 16 * 4).fill(200);
const kept = [];
for (let i = 0; i < %(rounds)d; i++) {
  const icon = await Image.new(pixels, 16, 16);
  const item = await MenuItem.new({id: 'item' + i, text: 'Item', accelerator: 'Ctrl+K', action: () => {}});
  const check = await CheckMenuItem.new({text: 'Check', checked: true, action: () => {}});
  const withIcon = await IconMenuItem.new({text: 'Icon', icon});
  const separator = await PredefinedMenuItem.new({item: 'separator'});
  const sub = await Submenu.new({text: 'More', items: [check, withIcon]});
  const menu = await Menu.new({items: [item, separator, sub]});
  const objects = [icon, item, check, withIcon, separator, sub, menu];
  if (i %% %(tray_every)d < 2) {  // a tray icon in two rounds of every ten
    objects.push(await TrayIcon.new({id: 'churn' + i, icon, menu, tooltip: 'Churn'}));
  }
  // Every other round is closed at once; the rest waits for the reload.
  if (i %% 2 === 0) {
    for (const object of objects.reverse()) await object.close();
  } else {
    kept.push(...objects.map((o) => o.rid));
  }
}
window.keptRids = kept;
return kept.length;
"""

STILL_THERE = """
const settle = (p) => p.then(() => 'answered', (e) => String(e));
return await settle(window.__BRIDGE__.image.Image.new(new Uint8Array(4), 1, 1).then((i) => i.size()));
"""


def test_thousands_of_page_objects_come_and_go_and_the_program_quits_cleanly(tray_host, launch, platform):
    extra = {}
    asan = os.environ.get("ASAN_OPTIONS")
    if asan:  # a sanitizer build: check this run for leaks
        extra["ASAN_OPTIONS"] = asan.replace("detect_leaks=0", "detect_leaks=1")
        extra["LSAN_OPTIONS"] = "suppressions=" + os.path.join(HERE, "..", "sanitize", "lsan.supp") + \
                                ":print_suppressions=0"
    program = launch(extra)
    platform.wait_for_page(1)
    own = tray_host.wait_item()
    rounds, tray_every = 2000, 10
    kept = platform.run_js(CHURN % {"rounds": rounds, "tray_every": tray_every}, timeout=600)
    assert kept == (rounds // 2) * 7 + rounds // tray_every
    def live():
        return [item for item in map(lambda i: TrayItem(tray_host, *i), tray_host.items()) if item.exported()]

    # The program's own and the page's kept ones; the last few register with the tray host
    # after the page has its answer.
    wait_for(lambda: len(live()) == 1 + rounds // tray_every, "a kept tray icon never registered", timeout=60)
    platform.start_js("location.reload();")
    platform.wait_for_page(2)
    wait_for(lambda: len(live()) == 1, "the reloaded page's tray icons stayed on the bus", timeout=60)
    assert platform.run_js(STILL_THERE) == "answered"
    (item,) = live()
    assert item.path == own.path and item.labels() == OWN_LABELS
    item.click("Quit Talvero")
    assert program.wait(60) == 0
