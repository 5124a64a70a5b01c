#!/usr/bin/python3
"""Runs the end-to-end tests: split over parallel pytest workers where each worker can
have namespaces of its own, else in one process.

    run.py [--workers N] PYTEST_ARGUMENTS...

The platform's origin, port included, is compiled into the program under test, so every
worker's test platform listens on that one port: each worker runs in a network namespace
of its own, with its own 127.0.0.1 (`unshare --net` as root, inside a user namespace
otherwise). Each worker starts its own display, bus and data folders (conftest.py).

An X server's socket is both an abstract one, which is per network namespace, and a file
in /tmp/.X11-unix, which is not: a second X server in another network namespace would
take over the file of a display a first one serves (and remove it when it ends), and the
engine's sandboxed web process reaches the display only through that file. So each worker
also runs in a mount namespace of its own with a fresh tmpfs on /tmp/.X11-unix (/tmp
itself stays shared), and its X server is alone there; and one on /var/lib/xkb, where
each server, :0 in every worker, writes the keymap it compiles under its display's name.

Where the mount namespace cannot be had, the tests run in one process, in a network
namespace of its own if one can be made, so that another run on the same port can go
beside it. Where no namespace can be made at all (no unshare, user namespaces switched
off) they run in one process in the machine's own network, one such run at a time for a
port. N defaults to TALVERO_E2E_WORKERS, else two for each processor this process may
use, at most 4: a test spends much of its time waiting on the program, its web process
and the test platform (on 2 processors the end-to-end tests took 3 min 48 s with two
workers, a third of the processors' time idle, and under 3 min with four, none idle)."""
import fcntl
import os
import subprocess
import sys

from conftest import MOUNT_X_SOCKETS, OWN_NETWORK, OWN_X_SOCKETS, X_SOCKETS


def works(command):
    try:
        return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


def namespace_prefix():
    """The command that starts a program in namespaces of its own, and whether they give
    it an X socket folder of its own; (None, False) where none can be made."""
    user = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
    if os.geteuid() == 0 and not os.path.isdir(X_SOCKETS):
        # What an X server does first: the folder is the mount point.
        os.makedirs(X_SOCKETS, exist_ok=True)
        os.chmod(X_SOCKETS, 0o1777)
    with_mount = ["unshare"] + user + ["--mount", "--net", "--"]
    if works(with_mount + MOUNT_X_SOCKETS):
        return with_mount, True
    network_only = ["unshare"] + user + ["--net", "--"]
    if works(network_only + ["true"]):
        return network_only, False
    return None, False


def default_workers():
    if "TALVERO_E2E_WORKERS" in os.environ:
        return int(os.environ["TALVERO_E2E_WORKERS"])
    return max(1, min(2 * len(os.sched_getaffinity(0)), 4))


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
    prefix, own_x_sockets = namespace_prefix()
    if not own_x_sockets:
        # Workers would share the X socket folder (see above).
        workers = 1
    command = [sys.executable, "-m", "pytest"]
    if prefix:
        os.environ[OWN_NETWORK] = "1"
        if own_x_sockets:
            os.environ[OWN_X_SOCKETS] = "1"
    if prefix and workers > 1:
        python = " ".join(prefix + [sys.executable])
        command += ["-p", "xdist", "--dist", "load", "--tx", f"{workers}*popen//python={python}"]
        print(f"end-to-end tests: {workers} workers, each in namespaces of its own", flush=True)
    elif prefix:
        command = prefix + command
        print("end-to-end tests: one process, in namespaces of its own"
              + ("" if own_x_sockets else " (network only: the X socket folder is shared)"), flush=True)
    else:
        # In the machine's own network only one run can listen on the port: wait for it.
        lock = open(f"/tmp/talvero-e2e-{port_of(argv)}.lock", "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
        print("end-to-end tests: one process (no network namespace can be made here)", flush=True)
    return subprocess.call(command + argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
