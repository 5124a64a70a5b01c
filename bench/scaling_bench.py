#!/usr/bin/python3
"""What one operation costs when few or many of its kind are alive, through the real
program: a change of a shown menu (window menu bar, tray menu) with 100 and 1,000 items,
and with 100 and 10,000 alive: opening a channel (a menu item with its own action),
adding and removing a listener, making and closing an image, and one call among that
many in flight, by each transport. Per operation: the page's clock (operations awaited
one after the other) and the CPU time of the program's GUI thread. The ratio is large
over small; flat is 1. Prints figures; asserts nothing.

    bench/scaling_bench.py --binary build/test/talvero-desktop --origin http://127.0.0.1:38417
"""
import argparse
import statistics
import time
from urllib.parse import urlsplit

from benchlib import Launched, Session
from platform_server import PlatformServer
from tray_host import TrayHost

HELPERS = """
const B = window.__BRIDGE__;
const invoke = window.__BRIDGE_INTERNALS__.invoke;
// Makes n things, 500 in flight at a time.
const many = async (n, make) => {
  const made = [];
  for (let i = 0; i < n; i += 500)
    made.push(...await Promise.all(Array.from({length: Math.min(500, n - i)}, (_, j) => make(i + j))));
  return made;
};
// The mean time of k operations, each awaited (the page's clock is too coarse to time
// one alone).
const timed = async (k, op) => {
  const start = performance.now();
  for (let i = 0; i < k; i++) await op(i);
  return (performance.now() - start) / k;
};
"""

# Each case: (name, the size counted, setup script, measured script). The setup makes
# `n` things; the measured script does `k` operations and answers the ms of one.
CASES = [
    ("menu bar: set_text", "items", """
const {Menu, Submenu, MenuItem} = B.menu;
window.items = await many(%(n)d, (i) => MenuItem.new({id: 'i' + i, text: 'Item ' + i}));
window.sub = await Submenu.new({id: 'big', text: 'Big', items: window.items});
await (await Menu.new({items: [window.sub]})).setAsWindowMenu();
""", """
return await timed(%(k)d, (i) => window.items[(i * 37) %% %(n)d].setText('Changed ' + i));
"""),
    ("menu bar: append", "items", """
const {Menu, Submenu, MenuItem} = B.menu;
window.sub = await Submenu.new({id: 'big', text: 'Big', items: await many(%(n)d, (i) => MenuItem.new({text: 'I' + i}))});
await (await Menu.new({items: [window.sub]})).setAsWindowMenu();
window.extra = await many(%(k)d, (i) => MenuItem.new({text: 'Extra ' + i}));
""", """
return await timed(%(k)d, (i) => window.sub.append(window.extra[i]));
"""),
    ("tray menu: set_text", "items", """
const {Menu, MenuItem} = B.menu;
window.items = await many(%(n)d, (i) => MenuItem.new({id: 'i' + i, text: 'Item ' + i}));
await B.tray.TrayIcon.new({id: 'bench', menu: await Menu.new({items: window.items})});
""", """
return await timed(%(k)d, (i) => window.items[(i * 37) %% %(n)d].setText('Changed ' + i));
"""),
    ("tray menu: append", "items", """
const {Menu, MenuItem} = B.menu;
window.menu = await Menu.new({items: await many(%(n)d, (i) => MenuItem.new({text: 'I' + i}))});
await B.tray.TrayIcon.new({id: 'bench', menu: window.menu});
window.extra = await many(%(k)d, (i) => MenuItem.new({text: 'Extra ' + i}));
""", """
return await timed(%(k)d, (i) => window.menu.append(window.extra[i]));
"""),
    ("channel open (item + action)", "channels", """
window.items = await many(%(n)d, (i) => B.menu.MenuItem.new({text: 'C' + i, action: () => {}}));
""", """
return await timed(%(k)d, (i) => B.menu.MenuItem.new({text: 'N' + i, action: () => {}}));
"""),
    ("listener add + remove", "listeners", """
window.unlistens = await many(%(n)d, () => B.event.listen('bench-scale', () => {}));
""", """
return await timed(%(k)d, async () => { const unlisten = await B.event.listen('bench-scale', () => {}); await unlisten(); });
"""),
    ("image create + close", "images", """
window.pixel = new Uint8Array([0, 0, 0, 255]);
window.images = await many(%(n)d, () => B.image.Image.new(window.pixel, 1, 1));
""", """
return await timed(%(k)d, async () => { const image = await B.image.Image.new(window.pixel, 1, 1); await image.close(); });
"""),
]

# One call among n in flight: the time of them all over n.
IN_FLIGHT = """
const call = () => invoke('plugin:app|name');
await call();
const start = performance.now();
await Promise.all(Array.from({length: %(n)d}, call));
return (performance.now() - start) / %(n)d;
"""


def medians(runs):
    """For each size: the medians of (ms per operation, GUI-thread µs per operation)."""
    return {n: tuple(statistics.median(r[i] for r in figures) for i in range(2)) for n, figures in runs.items()}


def gui_thread_ns(pid):
    """CPU time of the program's main (GUI) thread so far."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


class Page:
    """The program and its page; `fresh` reloads it, which drops all it held."""

    def __init__(self, session, platform, binary):
        self.platform = platform
        before = platform.page_count()
        for _ in range(3):
            # On a busy machine a start has once ended without the page: start again.
            self.program = Launched(session, [binary])
            deadline = time.monotonic() + 120
            while platform.page_count() <= before and self.program.proc.poll() is None:
                if time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            if platform.page_count() > before:
                return
            self.program.stop()
        raise RuntimeError("the program's page never connected, in three starts")

    def fresh(self):
        before = self.platform.page_count()
        self.platform.start_js("location.reload();")
        self.platform.wait_for_page(before + 1, timeout=120)

    def measure(self, setup, measured, n, k):
        """(ms per operation on the page's clock, GUI-thread CPU µs per operation)"""
        self.fresh()
        self.platform.run_js(HELPERS + (setup % {"n": n, "k": k}) + "return true;", timeout=600)
        before = gui_thread_ns(self.program.proc.pid)
        ms = self.platform.run_js(HELPERS + (measured % {"n": n, "k": k}), timeout=600)
        cpu = (gui_thread_ns(self.program.proc.pid) - before) / 1000 / k
        return ms, cpu

    def stop(self):
        self.program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--ops", type=int, default=200, help="operations timed per run")
    parser.add_argument("--small", type=int, default=100)
    parser.add_argument("--large", type=int, default=10000)
    parser.add_argument("--large-menu", type=int, default=1000)
    args = parser.parse_args()

    session = Session()
    tray_host = TrayHost(session.bus_address)  # the page's tray icons register with it
    platform = PlatformServer(urlsplit(args.origin).port)
    platform.server.handle_error = lambda *_: None  # a reload cuts the page's poll short
    rows = []
    page = None
    try:
        platform.page("/login")
        page = Page(session, platform, args.binary)
        for name, counted, setup, measured in CASES:
            large = args.large_menu if counted == "items" else args.large
            runs = {args.small: [], large: []}
            for _ in range(args.runs):  # small and large in turn, so that a busy spell hits both
                for n in runs:
                    runs[n].append(page.measure(setup, measured, n, args.ops))
            rows.append((name, counted, args.small, large, medians(runs)))
        page.stop()
        page = None
        blocked = {"Content-Security-Policy": "connect-src 'self'"}  # the scheme is blocked: messages
        for transport, headers in (("scheme", {}), ("message handler", blocked)):
            platform.page("/login", headers=headers)
            page = Page(session, platform, args.binary)
            runs = {args.small: [], args.large: []}
            for _ in range(args.runs):
                for n in runs:
                    page.fresh()
                    before = gui_thread_ns(page.program.proc.pid)
                    ms = platform.run_js(HELPERS + IN_FLIGHT % {"n": n}, timeout=600)
                    runs[n].append((ms, (gui_thread_ns(page.program.proc.pid) - before) / 1000 / n))
            rows.append((f"call in flight: {transport}", "calls", args.small, args.large, medians(runs)))
            page.stop()
            page = None
    finally:
        if page:
            page.stop()
        platform.close()
        tray_host.close()
        session.close()

    print(f"cost of one operation with few and with many alive, median of {args.runs} runs "
          f"({args.ops} operations each; calls in flight: all of them)")
    print(f"{'operation':<30} {'alive':<10} {'small':>6} {'ms/op':>7} {'large':>6} {'ms/op':>7} {'ratio':>6}"
          f" {'GUI µs/op small':>16} {'large':>7} {'ratio':>6}")
    for name, counted, small, large, figures in rows:
        (ms_s, cpu_s), (ms_l, cpu_l) = figures[small], figures[large]
        print(f"{name:<30} {counted:<10} {small:>6} {ms_s:>7.3f} {large:>6} {ms_l:>7.3f} {ms_l / ms_s:>6.2f}"
              f" {cpu_s:>16.0f} {cpu_l:>7.0f} {cpu_l / cpu_s:>6.2f}")


if __name__ == "__main__":
    main()
