#!/usr/bin/env python3
"""Fails when a source file reaches a folder above its own, sits in the wrong namespace, or
is in a cycle of includes inside its folder.

The folders of src/ form layers, from the bottom up:

    util <- settings <- bridge <- families <- runtime <- app

and inside runtime/: web/ (windows, web views, the bridge's host side) <- gtk/ (the
GTK side of the families, acting on those windows) <- the application object. Checked:

- includes: a file may include headers of its own layer and of the layers below it,
  never of one above, in either form (`#include "x/y.hpp"`, `#include <x/y.hpp>`).
  Includes that name no file under src/ (generated headers, system headers, the test
  host's own) are not judged.
- namespaces: every `namespace talvero...` a file opens is its folder's (talvero::util,
  talvero::settings, talvero::bridge, talvero::families, talvero::runtime for runtime/
  and its folders, talvero::app) or one inside it; anonymous namespaces are free.
- cycles: inside one folder no two files include each other, directly or through other
  files of that folder (a .hpp and its .cpp count as one unit), so that each folder
  reads from its base files up and any of its files can be understood without the ones
  that use it.
- extern data: a file may declare `extern` only data that its own layer or one below
  defines (`extern "C"` and `extern char** environ` aside). Data embedded at build time
  is defined by the layer of the files it embeds (read from the talvero_embed_* calls of
  the CMakeLists.txt next to SRC_DIR, when there is one), and the embedding must put it
  in that layer's namespace; any other data by the layer of its namespace. Inside
  runtime/ the namespace does not tell web/ from gtk/, so there it is taken as web/'s.

A folder that is not in the list is an error, so that a new folder gets its place in
the order before it gets code; finding no source file at all is an error too.
"""
import pathlib
import re
import sys

LAYERS = ["util", "settings", "bridge", "families", "runtime/web", "runtime/gtk", "runtime", "app"]
# The namespace of each layer's files; the first layer with a namespace is the one
# whose data that namespace is taken to hold.
NAMESPACE = {layer: "talvero::" + layer.split("/")[0] for layer in LAYERS}
# Folders that hold no C++ (none: every page script lives in its layer's folder).
WITHOUT_CODE = set()
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)
SOURCES = (".cpp", ".hpp", ".in")
# A stripped file's namespaces, braces and extern declarations, in order.
TOKEN = re.compile(
    r"\bnamespace\s+([A-Za-z_][\w:]*)?\s*\{"  # a namespace opened (group 1: its name)
    r"|\bextern\s+(?!\"C\"|\"C\+\+\"|template\b)([^;{}]*);"  # an extern declaration
    r"|[{}]"
)
ENVIRON = re.compile(r"^char\s*\*\s*\*\s*environ$")
EMBED = re.compile(r"\btalvero_embed_(texts|bytes)\s*\(([^)]*)\)")
SET = re.compile(r"^\s*set\s*\(\s*(\w+)\s+([^)]*)\)", re.MULTILINE)


def layer_of(relative: pathlib.PurePath):
    folders = relative.parts[:-1]
    for depth in (2, 1):
        folder = "/".join(folders[:depth])
        if len(folders) >= depth and folder in LAYERS:
            return LAYERS.index(folder)
    return None


def layer_of_namespace(namespace: str):
    for index, layer in enumerate(LAYERS):
        own = NAMESPACE[layer]
        if namespace == own or namespace.startswith(own + "::"):
            return index
    return None


def strip(text: str) -> str:
    """Blanks comments and string and character literals, keeping every newline."""
    blank = lambda m: re.sub(r"[^\n]", " ", m.group(0))
    keep_quotes = lambda m: m.group(0)[0] + re.sub(r"[^\n]", " ", m.group(0)[1:-1]) + m.group(0)[-1]
    text = re.sub(r'R"([^(\s]*)\((?:.|\n)*?\)\1"', blank, text)
    return re.sub(
        r'//[^\n]*|/\*(?:.|\n)*?\*/|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'',
        lambda m: keep_quotes(m) if m.group(0)[0] in "\"'" else blank(m),
        text,
    )


def embedded_data(cmake: pathlib.Path, src: pathlib.Path, faults: list):
    """name -> (defining layer index, namespace) of every talvero_embed_* call in `cmake`."""
    if not cmake.is_file():
        return {}
    text = re.sub(r"#[^\n]*", "", cmake.read_text(encoding="utf-8"))
    variables = {"CMAKE_SOURCE_DIR": [str(src.parent)], "CMAKE_BINARY_DIR": ["<build>"]}

    def expand(token: str) -> list:
        for _ in range(8):
            match = re.search(r"\$\{(\w+)\}", token)
            if not match:
                break
            token = token.replace(match.group(0), "+".join(variables.get(match.group(1), [""])))
        return [part for part in token.split("+") if part]

    data = {}
    for match in re.finditer(SET.pattern + "|" + EMBED.pattern, text, re.MULTILINE):
        if match.group(1):
            variables[match.group(1)] = [p for t in match.group(2).split() for p in expand(t)]
            continue
        args = match.group(4).split()
        if len(args) < 4:
            continue
        namespace, pairs = args[1], args[2:]
        for name, files in zip(pairs[0::2], pairs[1::2]):
            layers = []
            for file in expand(files):
                path = pathlib.Path(file)
                if path.is_relative_to(src):
                    layers.append(layer_of(path.relative_to(src)))
            layers = [layer for layer in layers if layer is not None]
            layer = max(layers) if layers else layer_of_namespace(namespace)
            if layer is None:
                faults.append(f"{cmake.name}: embeds {name} in {namespace}, which belongs to no layer")
            elif namespace != NAMESPACE[LAYERS[layer]]:
                faults.append(
                    f"{cmake.name}: embeds {name} in {namespace}, but its files are {LAYERS[layer]}/'s, "
                    f"whose namespace is {NAMESPACE[LAYERS[layer]]}")
            data[name] = (layer, namespace)
    return data


def check_file(src: pathlib.Path, relative: pathlib.PurePath, own: int, embedded: dict, faults: list):
    text = (src / relative).read_text(encoding="utf-8")
    line_of = lambda at: text.count("\n", 0, at) + 1
    for match in INCLUDE.finditer(text):
        target = pathlib.PurePath(match.group(1) or match.group(2))
        if not (src / target).is_file():
            continue
        theirs = layer_of(target)
        if theirs is None or theirs > own:
            faults.append(f"{relative}:{line_of(match.start())}: includes {target}, which is above {LAYERS[own]}/")

    expected = NAMESPACE[LAYERS[own]]
    stack = []  # (name or None, brace depth at which it closes)
    depth = 0
    for match in TOKEN.finditer(strip(text)):
        token = match.group(0)
        if token == "{":
            depth += 1
        elif token == "}":
            depth -= 1
            while stack and stack[-1][1] > depth:
                stack.pop()
        elif token.startswith("namespace"):
            name = match.group(1)
            depth += 1
            if name and not name.startswith("talvero") and not stack:
                stack.append((name, depth))
                continue
            if name:
                outer = "::".join(n for n, _ in stack if n)
                full = f"{outer}::{name}" if outer else name
                if full.startswith("talvero") and not (full == expected or full.startswith(expected + "::")):
                    faults.append(f"{relative}:{line_of(match.start())}: opens namespace {full}, but "
                                  f"files of {LAYERS[own]}/ are in {expected}")
            stack.append((name, depth))
        else:
            declaration = " ".join(match.group(2).split())
            if ENVIRON.match(declaration) or "(" in declaration:
                continue  # the C library's environment; a function
            name = re.findall(r"\w+", re.sub(r"\[.*$|=.*$", "", declaration))[-1]
            namespace = "::".join(n for n, _ in stack if n)
            where = f"{relative}:{line_of(match.start())}: declares extern {name}"
            theirs = embedded[name][0] if name in embedded else layer_of_namespace(namespace)
            if theirs is None:
                faults.append(f"{where} in {namespace or 'the global namespace'}, which belongs to no layer")
                continue
            if theirs > own:
                faults.append(f"{where}, which {LAYERS[theirs]}/ defines, above {LAYERS[own]}/")


def unit_of(relative: pathlib.PurePath) -> str:
    """A file and its header are one unit: "bridge/dispatcher" for both of its files."""
    return str(relative.with_suffix("")) if relative.suffix in (".hpp", ".cpp") else str(relative)


def include_cycles(src: pathlib.Path, files: list, faults: list):
    """Reports every cycle of includes among the units of one folder."""
    edges = {}  # unit -> {unit it includes: (file, line) of the first such include}
    for relative in files:
        text = (src / relative).read_text(encoding="utf-8")
        own = unit_of(relative)
        for match in INCLUDE.finditer(text):
            target = pathlib.PurePath(match.group(1) or match.group(2))
            if not (src / target).is_file() or target.parent != relative.parent:
                continue
            theirs = unit_of(target)
            if theirs != own:
                edges.setdefault(own, {}).setdefault(theirs, (relative, text.count("\n", 0, match.start()) + 1))
    # Tarjan's strongly connected components, iteratively: a component of two or more
    # units is a cycle.
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    for root in sorted(edges):
        if root in index:
            continue
        work = [(root, iter(sorted(edges.get(root, {}))))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            unit, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = len(index)
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, {})))))
                elif child in on_stack:
                    low[unit] = min(low[unit], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[unit])
            if low[unit] == index[unit]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == unit:
                        break
                if len(component) > 1:
                    components.append(sorted(component))
    for component in sorted(components):
        members = set(component)
        # One include of the cycle per unit, in the cycle's order from its first unit.
        path, unit = [], component[0]
        while unit not in path:
            path.append(unit)
            unit = min(u for u in edges[unit] if u in members)
        path = path[path.index(unit):] + [unit]
        file, line = edges[path[0]][path[1]]
        faults.append(f"{file}:{line}: includes form a cycle inside {file.parent}/: {' -> '.join(path)}")


def main(src: pathlib.Path) -> int:
    faults = []
    embedded = embedded_data(src.parent / "CMakeLists.txt", src, faults)
    files = 0
    by_folder = {}
    for path in sorted(src.rglob("*")):
        if not path.is_file() or not path.name.endswith(SOURCES):
            continue
        files += 1
        relative = path.relative_to(src)
        own = layer_of(relative)
        if own is None:
            if relative.parts[0] not in WITHOUT_CODE or len(relative.parts) == 1:
                faults.append(f"{relative}: not in a layer folder ({', '.join(LAYERS)})")
            continue
        check_file(src, relative, own, embedded, faults)
        by_folder.setdefault(relative.parent, []).append(relative)
    for folder in sorted(by_folder):
        include_cycles(src, by_folder[folder], faults)
    if files == 0:
        faults.append(f"{src}: no source files ({', '.join(SOURCES)}), so nothing was checked")
    for fault in faults:
        print(fault)
    if faults:
        print(f"folders run one way: {' <- '.join(LAYERS)}; each in its own namespace, "
              "its files without cycles")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: check_include_layers.py SRC_DIR")
    sys.exit(main(pathlib.Path(sys.argv[1]).resolve()))
