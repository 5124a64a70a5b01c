#!/usr/bin/python3
"""Runs the end-to-end tests: split over parallel pytest workers where each worker can
have a network namespace of its own, else in one process.

    run.py [--workers N] PYTEST_ARGUMENTS...

The platform's origin, port included, is compiled into the program under test, so every
worker's test platform listens on that one port: each worker runs in a network namespace
of its own, with its own 127.0.0.1 (`unshare --net` as root, inside a user namespace
otherwise). Each worker starts its own display, bus and data folders (conftest.py). When
namespaces cannot be made (no unshare, user namespaces switched off) or python3-xdist is
missing, or N is 1, the tests run in one process as before. N defaults to
TALVERO_E2E_WORKERS, else one more than the number of processors, at most 4."""
import os
import subprocess
import sys

from conftest import OWN_NETWORK


def namespace_prefix():
    """The command that starts a program in a network namespace of its own, or None."""
    prefix = ["unshare", "--net", "--"]
    if os.geteuid() != 0:
        prefix[1:1] = ["--user", "--map-root-user"]
    try:
        made = subprocess.run(prefix + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        made = False
    return prefix if made else None


def default_workers():
    if "TALVERO_E2E_WORKERS" in os.environ:
        return int(os.environ["TALVERO_E2E_WORKERS"])
    return min(4, (os.cpu_count() or 1) + 1)


def main(argv):
    workers = default_workers()
    if argv[:1] == ["--workers"]:
        workers, argv = int(argv[1]), argv[2:]
    command = [sys.executable, "-m", "pytest"]
    reason = None
    prefix = namespace_prefix() if workers > 1 else None
    try:
        import xdist  # noqa: F401
    except ImportError:
        reason = "python3-xdist is not installed"
    if workers <= 1:
        reason = "one worker asked for"
    elif prefix is None and reason is None:
        reason = "no network namespace can be made here"
    if reason is None:
        python = " ".join(prefix + [sys.executable])
        command += ["-p", "xdist", "--dist", "load", "--tx", f"{workers}*popen//python={python}"]
        os.environ[OWN_NETWORK] = "1"
        print(f"end-to-end tests: {workers} workers, each in a network namespace of its own", flush=True)
    else:
        print(f"end-to-end tests: one process ({reason})", flush=True)
    return subprocess.call(command + argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
