#!/usr/bin/python3
"""A tiny GTK drag source for the tests: a window at the top-left corner of the screen
whose whole area can be dragged, offering the given file paths as a uri list or, with
--text, a plain text. Prints "ready" once it is on screen; a test then drives a real
XDND drag from it with xdotool. Prints "drag-end" when the drag has ended."""
import argparse
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--text")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()

    window = Gtk.Window(title="drag source")
    window.set_default_size(160, 120)
    window.move(0, 0)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    window.add(area)

    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    if args.text is not None:
        area.drag_source_add_text_targets()
    else:
        area.drag_source_add_uri_targets()

    def on_get(widget, context, data, info, time):
        if args.text is not None:
            data.set_text(args.text, -1)
        else:
            data.set_uris([GLib.filename_to_uri(p, None) for p in args.paths])

    area.connect("drag-data-get", on_get)
    area.connect("drag-end", lambda *a: print("drag-end", flush=True))
    # "map-event", not "map": "map" is GTK's request, and a press that reaches the server
    # before the window is viewable lands on the root window and starts no drag.
    def on_mapped(*_):
        print("ready", flush=True)
        return False

    window.connect("map-event", on_mapped)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
