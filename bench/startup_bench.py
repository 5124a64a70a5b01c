#!/usr/bin/python3
"""Start-up of the program against a bare WebKitGTK window loading the same login page
from the same loopback platform, under one Xvfb, runs interleaved: time to the page's
load event, time to the first visible text on screen (read from the X server), PSS of
the whole process tree and its CPU time, each with the engine's default rendering and
with the rendering the program chooses. Prints figures; asserts nothing.

    bench/startup_bench.py --binary build/test/talvero-desktop --bare build/test/bench/bare_window \
        --origin http://127.0.0.1:38417
"""
import argparse
import ctypes
import ctypes.util
import statistics
import threading
import time
from urllib.parse import urlsplit

from benchlib import Launched, Session
from platform_server import PlatformServer

TEXT_RGB = (0xC0, 0x10, 0x5A)
LOGIN_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Talvero - Sign in</title>
<style>
html, body { height: 100%%; margin: 0; }
body { display: flex; flex-direction: column; align-items: center; justify-content: center;
       font-family: sans-serif; color: rgb(%d, %d, %d); background: #fff; }
h1 { font-size: 56px; margin: 0 0 12px; }
input, button { display: block; width: 280px; margin: 6px; font-size: 16px; }
</style></head>
<body><h1>Talvero</h1><p>Sign in to your invoicing workspace</p>
<form><input type="email" placeholder="E-mail"><input type="password" placeholder="Password">
<button type="button">Sign in</button></form>
<script>addEventListener('load', () => fetch('/__loaded', { method: 'POST', keepalive: true }));</script>
</body></html>""" % TEXT_RGB

# The login text sits in the middle of the centred window: watch a box around the
# screen's centre (a whole-screen grab from Xvfb costs far more than the wait itself).
WATCH_BOX = (1920 // 2 - 240, 1080 // 2 - 160, 480, 320)
POLL_SECONDS = 0.02
# Memory grows for a few seconds after the page shows; it counts once it holds still.
SETTLE_STEP_SECONDS = 0.5
SETTLE_STEPS = 4
SETTLE_MIB = 1.0
SETTLE_TIMEOUT_SECONDS = 20


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Reads pixels of the root window, which on Xvfb without a compositor holds what
    every mapped window shows."""

    def __init__(self, display):
        xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XGetImage.restype = ctypes.POINTER(XImage)
        xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        xlib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.xlib = xlib
        self.dpy = xlib.XOpenDisplay(display.encode())
        self.root = xlib.XDefaultRootWindow(self.dpy)
        r, g, b = TEXT_RGB
        self.pixel = bytes((b, g, r))  # 32-bit ZPixmap, least significant byte first

    def shows_text(self):
        x, y, w, h = WATCH_BOX
        image = self.xlib.XGetImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return False
        try:
            data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
        finally:
            self.xlib.XDestroyImage(image)
        at = data.find(self.pixel)
        while at >= 0 and at % 4:
            at = data.find(self.pixel, at + 1)
        return at >= 0


def measure(session, screen, platform, argv, extra_env, timeout=90):
    """One start: seconds to the load event and to the first text; then, once memory
    holds still, PSS and its anonymous part in MiB and CPU seconds of the process tree."""
    loaded = threading.Event()
    platform.routes["/__loaded"] = lambda request: (loaded.set(), (204, {}, b""))[1]
    while screen.shows_text():  # the previous program's window must be gone
        time.sleep(POLL_SECONDS)
    start = time.monotonic()
    program = Launched(session, argv, extra_env)
    load_at = text_at = None
    try:
        while load_at is None or text_at is None:
            now = time.monotonic()
            if now - start > timeout:
                raise TimeoutError(f"{argv[0]}: no {'load event' if load_at is None else 'text'} in {timeout} s")
            if load_at is None and loaded.is_set():
                load_at = now
            if text_at is None and screen.shows_text():
                text_at = time.monotonic()
            time.sleep(POLL_SECONDS)
        readings = [program.pss_kib() / 1024]
        settle_until = time.monotonic() + SETTLE_TIMEOUT_SECONDS
        while (len(readings) <= SETTLE_STEPS or max(readings[-SETTLE_STEPS:]) - min(readings[-SETTLE_STEPS:]) > SETTLE_MIB) \
                and time.monotonic() < settle_until:
            time.sleep(SETTLE_STEP_SECONDS)
            readings.append(program.pss_kib() / 1024)
        return (load_at - start, text_at - start, readings[-1], program.pss_kib("Pss_Anon") / 1024,
                program.cpu_seconds())
    finally:
        program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    url = args.origin + "/login?desktop=1"
    # The engine's own variable, set to "0", is a user choice that changes nothing in
    # the engine: the program then leaves the engine's default rendering alone.
    keep_default = {"WEBKIT_DISABLE_COMPOSITING_MODE": "0"}
    configs = [
        ("bare window", "engine default", [args.bare, url], {}),
        ("bare window", "acceleration off", [args.bare, url, "--no-acceleration"], {}),
        ("Talvero", "engine default", [args.binary], keep_default),
        ("Talvero", "its policy", [args.binary], {}),
    ]
    session = Session()
    platform = PlatformServer(urlsplit(args.origin).port)
    platform.routes["/login"] = (200, {"Content-Type": "text/html; charset=utf-8"}, LOGIN_PAGE)
    screen = Screen(session.display)
    samples = {i: [] for i in range(len(configs))}
    try:
        for _ in range(args.runs):
            for i, (_, _, argv, env) in enumerate(configs):
                samples[i].append(measure(session, screen, platform, argv, env))
    finally:
        platform.close()
        session.close()

    medians = {i: [statistics.median(s[k] for s in samples[i]) for k in range(5)] for i in samples}
    print(f"Start-up to the login page, median of {args.runs} interleaved runs")
    print(f"{'program':<12} {'rendering':<17} {'load ms':>8} {'text ms':>8} {'PSS MiB':>8} {'anon MiB':>9} {'CPU s':>6}")
    for i, (program, mode, _, _) in enumerate(configs):
        load, text, pss, anon, cpu = medians[i]
        print(f"{program:<12} {mode:<17} {load * 1000:>8.0f} {text * 1000:>8.0f} {pss:>8.0f} {anon:>9.0f} {cpu:>6.2f}")
    bare_default, bare_off, ours_default, ours = (medians[i] for i in range(4))

    def ratios(a, b):
        return ", ".join(f"{name} {x / y:.2f}" for name, x, y in zip(("load", "text", "PSS", "anon", "CPU"), a, b))

    print()
    print("ratios (Talvero / bare window)")
    print(f"  engine default: {ratios(ours_default, bare_default)}")
    print(f"  its policy / acceleration off: {ratios(ours, bare_off)}")
    print(f"  its policy, text / the faster bare mode: {ours[1] / min(bare_default[1], bare_off[1]):.2f}")


if __name__ == "__main__":
    main()
