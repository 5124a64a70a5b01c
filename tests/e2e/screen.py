"""What the X server shows: the pixels of a part of the screen, read by a short-lived
GDK process (the tests' own process stays free of GTK)."""
import json
import subprocess

GRAB = """
import json, sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
display = Gdk.Display.open(sys.argv[1])
x, y, w, h = map(int, sys.argv[2:6])
pixbuf = Gdk.pixbuf_get_from_window(display.get_default_screen().get_root_window(), x, y, w, h)
data, stride, n = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
print(json.dumps([list(data[r * stride + c * n:r * stride + c * n + 3]) for r in range(h) for c in range(w)]))
"""


def window_origin(x11, window):
    """The window's top-left corner on the screen."""
    shell = x11.xdotool("getwindowgeometry", "--shell", str(window))
    at = dict(line.split("=", 1) for line in shell.split())
    return int(at["X"]), int(at["Y"])


def grab(x11, window, x, y, width, height):
    """The (red, green, blue) pixels of a rectangle in window coordinates, row by row."""
    left, top = window_origin(x11, window)
    out = subprocess.run(["/usr/bin/python3", "-c", GRAB, x11.display, str(left + x), str(top + y), str(width),
                          str(height)], capture_output=True, text=True, check=True).stdout
    return [tuple(p) for p in json.loads(out)]
