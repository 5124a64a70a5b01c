#!/usr/bin/python3
"""Runs the end-to-end tests: split over parallel pytest workers where each worker can
have a network namespace of its own, else in one process.

    run.py [--workers N] PYTEST_ARGUMENTS...

The platform's origin, port included, is compiled into the program under test, so every
worker's test platform listens on that one port: each worker runs in a network namespace
of its own, with its own 127.0.0.1 (`unshare --net` as root, inside a user namespace
otherwise). Each worker starts its own display, bus and data folders (conftest.py). With
N = 1 (or without python3-xdist) the tests run in one process, inside a namespace of its
own too, so that another run on the same port can go beside it. Where no namespace can be
made (no unshare, user namespaces switched off) they run in one process in the machine's
own network, one such run at a time for a port. N defaults to TALVERO_E2E_WORKERS, else
one more than the number of processors, at most 4."""
import fcntl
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
    # One worker until each has an X socket folder of its own: workers share /tmp, and an
    # X server starting in another network namespace takes over the socket file of a
    # display that a first worker already serves, which the engine's sandboxed web
    # process (it reaches the display only through that file) then cannot open.
    return 1


def port_of(argv):
    """The port of the --origin=... argument (the lock's name), else 0."""
    for argument in argv:
        if argument.startswith("--origin="):
            _, _, rest = argument.partition("://")
            host, _, port = rest.partition(":")
            return int(port or 80)
    return 0


def main(argv):
    workers = default_workers()
    if argv[:1] == ["--workers"]:
        workers, argv = int(argv[1]), argv[2:]
    try:
        import xdist  # noqa: F401
    except ImportError:
        workers = 1
    prefix = namespace_prefix()
    command = [sys.executable, "-m", "pytest"]
    if prefix and workers > 1:
        python = " ".join(prefix + [sys.executable])
        command += ["-p", "xdist", "--dist", "load", "--tx", f"{workers}*popen//python={python}"]
        os.environ[OWN_NETWORK] = "1"
        print(f"end-to-end tests: {workers} workers, each in a network namespace of its own", flush=True)
    elif prefix:
        command = prefix + command
        os.environ[OWN_NETWORK] = "1"
        print("end-to-end tests: one process, in a network namespace of its own", flush=True)
    else:
        # In the machine's own network only one run can listen on the port: wait for it.
        lock = open(f"/tmp/talvero-e2e-{port_of(argv)}.lock", "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
        print("end-to-end tests: one process (no network namespace can be made here)", flush=True)
    return subprocess.call(command + argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
