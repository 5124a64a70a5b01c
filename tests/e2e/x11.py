"""Window facts and user actions through the X server, as a desktop would see them."""
import ctypes
import ctypes.util
import os
import re
import subprocess
import time


def _run(*args, env=None, check=True):
    return subprocess.run(args, env=env, check=check, capture_output=True, text=True, timeout=60).stdout


class X11:
    def __init__(self, display):
        self.display = display
        self.env = {"DISPLAY": display, "PATH": "/usr/bin:/bin"}

    def start_window_manager(self, home, timeout=15):
        """Starts openbox on this display with `home` as its home folder and returns it
        once it manages the screen. Its output goes to home/openbox.log; openbox also
        logs into home/.cache/openbox/openbox.log, and a failure shows both."""
        log = os.path.join(home, "openbox.log")
        env = dict(self.env, HOME=str(home))
        with open(log, "wb") as out:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=out, start_new_session=True)
        deadline = time.monotonic() + timeout
        while "window id #" not in _run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", env=self.env, check=False):
            if wm.poll() is not None or time.monotonic() > deadline:
                own_log = os.path.join(home, ".cache", "openbox", "openbox.log")
                texts = [open(f, errors="replace").read() if os.path.exists(f) else "" for f in (log, own_log)]
                if wm.poll() is None:
                    wm.kill()
                    wm.wait()
                raise RuntimeError(f"openbox did not start (status {wm.returncode}): {texts[0]!r}, its log {texts[1]!r}")
            time.sleep(0.1)
        return wm

    def xdotool(self, *args, check=True):
        return _run("xdotool", *args, env=self.env, check=check)

    def find_window(self, title, pid=None, timeout=30):
        """The id of the visible top-level window with exactly this title."""
        deadline = time.monotonic() + timeout
        pattern = "^" + re.escape(title) + "$"
        while time.monotonic() < deadline:
            args = ["search", "--onlyvisible", "--name", pattern]
            if pid:
                args[1:1] = ["--all", "--pid", str(pid)]
            ids = self.xdotool(*args, check=False).split()
            if ids:
                return int(ids[0])
            time.sleep(0.1)
        raise TimeoutError(f"no window titled {title!r}")

    def info(self, window):
        """Position, size and map state, from xwininfo."""
        text = _run("xwininfo", "-id", str(window), env=self.env)
        pick = lambda key: re.search(key + r":\s+(\S+)", text).group(1)
        return {
            "x": int(pick("Absolute upper-left X")),
            "y": int(pick("Absolute upper-left Y")),
            "width": int(pick("Width")),
            "height": int(pick("Height")),
            "map_state": pick("Map State"),
        }

    def wait_map_state(self, window, state, timeout=10):
        deadline = time.monotonic() + timeout
        while self.info(window)["map_state"] != state:
            if time.monotonic() > deadline:
                raise TimeoutError(f"window {window} never became {state}")
            time.sleep(0.05)

    def normal_hints(self, window):
        return self.property(window, "WM_NORMAL_HINTS")

    def property(self, window, name):
        """xprop's line for one property of `window` (it says "not found" when unset)."""
        return _run("xprop", "-id", str(window), name, env=self.env, check=False)

    def screen_size(self):
        text = _run("xdpyinfo", env=self.env)
        w, h = re.search(r"dimensions:\s+(\d+)x(\d+)", text).groups()
        return int(w), int(h)

    def click(self, window, x, y, button=1):
        """A real pointer click at window-relative coordinates."""
        self.xdotool("mousemove", "--window", str(window), str(x), str(y), "click", str(button))

    def type_text(self, window, text):
        self.xdotool("type", "--window", str(window), "--delay", "20", text)

    def close(self, window):
        """Asks the window to close as a window manager's close button does
        (a WM_DELETE_WINDOW client message)."""
        xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5)]

        class XEvent(ctypes.Union):
            _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

        dpy = xlib.XOpenDisplay(self.display.encode())
        assert dpy, "cannot open the X display"
        try:
            event = XEvent()
            event.client.type = 33  # ClientMessage
            event.client.window = window
            event.client.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            event.client.format = 32
            event.client.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            event.client.data[1] = 0  # CurrentTime
            xlib.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
            xlib.XFlush(dpy)
        finally:
            xlib.XCloseDisplay(dpy)
