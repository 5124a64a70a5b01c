#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder above its own.

The folders of src/ form layers, from the bottom up:

    util <- settings <- bridge <- families <- runtime <- app

and inside runtime/: web/ (windows, web views, the bridge's host side) <- gtk/ (the
GTK side of the families, acting on those windows) <- the application object. A file
may include headers of its own layer and of the layers below it, never of one above. Includes that name no file under src/ (generated headers, the test host's
own) are not judged. A folder that is not in the list is an error, so that a new
folder gets its place in the order before it gets code.
"""
import pathlib
import re
import sys

LAYERS = ["util", "settings", "bridge", "families", "runtime/web", "runtime/gtk", "runtime", "app"]
# Folders that hold no C++ (page scripts waiting for their families' folders).
WITHOUT_CODE = {"services"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = (".cpp", ".hpp", ".in")


def layer_of(relative: pathlib.PurePath):
    folders = relative.parts[:-1]
    for depth in (2, 1):
        folder = "/".join(folders[:depth])
        if len(folders) >= depth and folder in LAYERS:
            return LAYERS.index(folder)
    return None


def main(src: pathlib.Path) -> int:
    faults = []
    for path in sorted(src.rglob("*")):
        if not path.is_file() or not path.name.endswith(SOURCES):
            continue
        relative = path.relative_to(src)
        own = layer_of(relative)
        if own is None:
            if relative.parts[0] not in WITHOUT_CODE or len(relative.parts) == 1:
                faults.append(f"{relative}: not in a layer folder ({', '.join(LAYERS)})")
            continue
        text = path.read_text(encoding="utf-8")
        for match in INCLUDE.finditer(text):
            target = pathlib.PurePath(match.group(1))
            if not (src / target).is_file():
                continue
            theirs = layer_of(target)
            if theirs is None or theirs > own:
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{relative}:{line}: includes {target}, which is above {LAYERS[own]}/")
    for fault in faults:
        print(fault)
    if faults:
        print(f"includes run one way: {' <- '.join(LAYERS)}")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: check_include_layers.py SRC_DIR")
    sys.exit(main(pathlib.Path(sys.argv[1])))
