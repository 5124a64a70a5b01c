#!/usr/bin/python3
"""Compiles every source of the pure core (the `talvero_core` library) with clang++ as well,
syntax only, with the flags of the build's own compile commands: the fuzz build compiles
the core with clang, and a construct that g++ takes and clang refuses would otherwise
show up only there.

A source is checked again only when it or a header it includes (as the build's own
dependency records list them) changed since it last passed.

    compile_core.py BUILD_DIR"""
import concurrent.futures
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys

CACHE = "compile_core_with_clang.json"


def clang_command(args, clang):
    # The compiler may come behind a launcher (ccache): everything up to it goes.
    while args and not os.path.basename(args[0]).startswith(("g++", "c++", "clang++")):
        args = args[1:]
    out, skip = [clang, "-fsyntax-only"], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg != "-c" and not arg.startswith("-fdiagnostics-color"):
            out.append(arg)
    return out


def output_of(args):
    return args[args.index("-o") + 1] if "-o" in args else ""


def recorded_dependencies(build):
    """The headers and sources of each object, as ninja recorded them when it compiled it."""
    text = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True).stdout
    deps, current = {}, None
    for line in text.splitlines():
        if line and not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = []
        elif line.strip() and current is not None:
            deps[current].append(line.strip())
    return deps


def fingerprint(command, directory, dependencies):
    digest = hashlib.sha256("\0".join(command).encode())
    for path in sorted(dependencies):
        try:
            st = os.stat(os.path.join(directory, path))
            digest.update(f"{path}\0{st.st_mtime_ns}\0{st.st_size}\0".encode())
        except OSError:
            digest.update(f"{path}\0missing\0".encode())
    return digest.hexdigest()


def main():
    build = os.path.abspath(sys.argv[1])
    clang = shutil.which("clang++")
    if not clang:
        sys.exit("compile_core.py: clang++ is missing (scripts/install-deps.sh installs it)")
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    deps = recorded_dependencies(build)
    jobs = []
    for entry in entries:
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        output = output_of(args)
        if "/talvero_core.dir/" not in "/" + output:
            continue
        command = clang_command(args, clang)
        # Without a record (never built) the fingerprint changes every time: always checked.
        key = fingerprint(command, entry["directory"], deps.get(output, [entry["file"], os.urandom(8).hex()]))
        jobs.append((output, entry, command, key))
    if not jobs:
        sys.exit("compile_core.py: no source of talvero_core in the compile commands")

    cache_path = os.path.join(build, CACHE)
    try:
        with open(cache_path) as f:
            passed = json.load(f)
    except (OSError, ValueError):
        passed = {}
    todo = [job for job in jobs if passed.get(job[0]) != job[3]]

    def run(job):
        output, entry, command, key = job
        result = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
        return job, result.returncode, result.stderr

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        for (output, entry, _, key), status, errors in pool.map(run, todo):
            if status == 0:
                passed[output] = key
            else:
                failures += 1
                passed.pop(output, None)
                print(f"clang++ refuses {entry['file']}:\n{errors}")
    with open(cache_path + ".tmp", "w") as f:
        json.dump(passed, f)
    os.replace(cache_path + ".tmp", cache_path)
    print(f"{len(jobs) - failures} of {len(jobs)} core sources compile with clang++ "
          f"({len(todo)} checked, the others unchanged since they passed)")
    sys.exit(1 if failures else 0)


main()
