#!/usr/bin/env python3
"""After changing a family's src/families/<name>/commands.txt: writes the members it
declares into the page API's reference (docs/page-api.md, the family's command table)
and declarations (docs/page-api.d.ts), between the marks of that family:

    <!-- begin members of <name>: generated from src/families/<name>/commands.txt ... -->
    <!-- end members of <name> -->
    // begin members of <name>: generated from src/families/<name>/commands.txt ...
    // end members of <name>

and the methods that its `Class#method(...)` lines declare, in a table of their own and
inside the class's body:

    <!-- begin methods of <Class>: generated from src/families/<name>/commands.txt ... -->
    <!-- end methods of <Class> -->
      // begin methods of <Class>: generated from src/families/<name>/commands.txt ...
      // end methods of <Class>

Everything outside the marks is written by hand. A family whose commands.txt declares
members needs both pairs of marks, a class with methods there both pairs of its own;
one that declares none has none. The format of
commands.txt: cmake/family_commands.cmake (which makes the members themselves).

    scripts/update-page-api-docs.py            rewrites the two files
    scripts/update-page-api-docs.py --check    only says whether they are up to date
    --root DIR                                  a tree other than this one (src/, docs/)
"""
import argparse
import os
import re
import sys

COMMAND = "scripts/update-page-api-docs.py"


class DeclarationError(Exception):
    pass


def read_members(path):
    """The members a commands.txt declares: [{"name", "command", "signature", "params",
    "args", "returns", "answer"}], in the order of its lines. Commands without a member
    are left out."""
    members = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cols = re.split(r"  +", line.strip())
            where = f"{path}:{number}"
            if len(cols) == 2 and cols[1] == "-":
                continue
            if len(cols) != 5:
                raise DeclarationError(f"{where}: expected 5 columns separated by two or more spaces: {line}")
            command, signature, args, returns, answer = cols
            if signature == "-":
                continue
            cls = None
            c = re.fullmatch(r"([A-Z]\w*)#(.*)", signature)
            if c:
                cls, signature = c.groups()
            m = re.fullmatch(r"([A-Za-z_]\w*)\((.*)\)", signature)
            if not m:
                raise DeclarationError(f"{where}: the member is not a signature `name(param: type, ...)`: {signature}")
            params = []
            for param in filter(None, (p.strip() for p in m.group(2).split(","))):
                p = re.fullmatch(r"(\.\.\.)?([A-Za-z_]\w*)\??: .+", param)
                if not p:
                    raise DeclarationError(f"{where}: not a parameter `name: type`: {param}")
                params.append((p.group(1) or "") + p.group(2))
            members.append({"name": m.group(1), "class": cls, "command": None if command == "-" else command,
                            "signature": signature, "params": params, "args": None if args == "-" else args,
                            "returns": returns, "answer": answer})
    return members


def shown_args(member):
    """The args as the reference shows them: as written for a namespace member; for a
    class's method, only the keys that do not take a field of the instance (`{label:
    this.label, value: title}` is `{value}`), since the section says what every method
    sends of its instance."""
    args = member["args"]
    if not args or not member["class"]:
        return args
    keys = [item.split(":")[0].strip() for item in args[1:-1].split(",")
            if not re.fullmatch(r"\w+: this\.\w+", item.strip())]
    return "{" + ", ".join(keys) + "}" if keys else None


def reference_rows(family, members):
    rows = ["| name | command | answer |", "|---|---|---|"]
    for m in members:
        call = "-"
        if m["command"]:
            args = shown_args(m)
            # The bar escaped: inside a table it would end the cell, code span or not.
            call = f"`plugin:{family}\\|{m['command']}`" + (f" `{args}`" if args else "")
        rows.append(f"| `{m['name']}({', '.join(m['params'])})` | {call} | {m['answer']} |")
    return rows


def declaration_lines(members):
    return [f"    function {m['signature']}: {m['returns']};" for m in members]


def method_lines(members):
    return [f"      {m['signature']}: {m['returns']};" for m in members]


def replace_block(text, begin, end, lines, where):
    """text with the lines between the line that starts with `begin` and the one that
    starts with `end` replaced; the marks keep their own lines."""
    pattern = re.compile(r"^([ \t]*)(" + re.escape(begin) + r"[^\n]*\n)(.*?)^([ \t]*" + re.escape(end) + r")",
                         re.S | re.M)
    found = pattern.findall(text)
    if len(found) != 1:
        raise DeclarationError(f"{where}: expected one pair of marks `{begin} ...` and `{end}`, found {len(found)}")
    return pattern.sub(lambda m: m.group(1) + m.group(2) + "".join(l + "\n" for l in lines) + m.group(4), text)


def regenerate(root):
    """{relative path: (old text, new text)} of the reference and the declarations."""
    families_dir = os.path.join(root, "src", "families")
    docs = {name: open(os.path.join(root, "docs", name), encoding="utf-8").read()
            for name in ("page-api.md", "page-api.d.ts")}
    md, dts = docs["page-api.md"], docs["page-api.d.ts"]
    declared = set()
    classes = set()
    for family in sorted(os.listdir(families_dir)):
        path = os.path.join(families_dir, family, "commands.txt")
        if not os.path.isfile(path):
            continue
        lines = read_members(path)
        members = [m for m in lines if not m["class"]]
        if members:
            declared.add(family)
            md = replace_block(md, f"<!-- begin members of {family}:", f"<!-- end members of {family} -->",
                               reference_rows(family, members), "docs/page-api.md")
            dts = replace_block(dts, f"// begin members of {family}:", f"// end members of {family}",
                                declaration_lines(members), "docs/page-api.d.ts")
        for cls in dict.fromkeys(m["class"] for m in lines if m["class"]):
            methods = [m for m in lines if m["class"] == cls]
            classes.add(cls)
            md = replace_block(md, f"<!-- begin methods of {cls}:", f"<!-- end methods of {cls} -->",
                               reference_rows(family, methods), "docs/page-api.md")
            dts = replace_block(dts, f"// begin methods of {cls}:", f"// end methods of {cls}",
                                method_lines(methods), "docs/page-api.d.ts")
    for name, text in (("docs/page-api.md", md), ("docs/page-api.d.ts", dts)):
        for family in re.findall(r"begin members of (\w+):", text):
            if family not in declared:
                raise DeclarationError(f"{name}: marks of {family}, whose commands.txt declares no member")
        for cls in re.findall(r"begin methods of (\w+):", text):
            if cls not in classes:
                raise DeclarationError(f"{name}: marks of the class {cls}, which no commands.txt gives a method")
    return {"docs/page-api.md": (docs["page-api.md"], md), "docs/page-api.d.ts": (docs["page-api.d.ts"], dts)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="change nothing; fail when a file is out of date")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    options = parser.parse_args()
    try:
        files = regenerate(options.root)
    except (DeclarationError, OSError) as e:
        print(e, file=sys.stderr)
        return 1
    stale = [name for name, (old, new) in files.items() if old != new]
    if options.check:
        for name in stale:
            print(f"{name} is out of date with src/families/*/commands.txt: run {COMMAND}", file=sys.stderr)
        return 1 if stale else 0
    for name in stale:
        with open(os.path.join(options.root, name), "w", encoding="utf-8") as f:
            f.write(files[name][1])
        print(f"updated {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
