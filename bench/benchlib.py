"""Shared pieces of the benchmarks: a private display and session bus, programs started
in their own session with a fresh home, and the resources of a whole process tree."""
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from conftest import Environment  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class Session:
    """One Xvfb display and one private D-Bus session bus for a whole benchmark run."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            self.display = ":" + f.readline().strip()
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus_address = self.bus.stdout.readline().strip()

    def close(self):
        self.bus.terminate()
        self.xvfb.terminate()
        self.bus.wait(10)
        self.xvfb.wait(10)


class Launched:
    """A program started in a session of its own, with a fresh home folder; every
    process it starts (the engine's web and network processes) stays in that session.
    With own_bus, it gets a session bus of its own: the program runs once per bus, so a
    second copy on the shared bus would hand over to the first and end."""

    def __init__(self, session, argv, extra_env=None, own_bus=False):
        self.home = tempfile.TemporaryDirectory()
        self.bus = None
        bus_address = session.bus_address
        if own_bus:
            self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            bus_address = self.bus.stdout.readline().strip()
        env = Environment(self.home.name, session.display, bus_address).vars
        env.update(extra_env or {})
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)

    def tree(self):
        """Pids of the processes in the program's session."""
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                stat = _stat_fields(entry)
                if stat and int(stat[3]) == self.proc.pid:
                    pids.append(int(entry))
        return pids

    def pss_kib(self, field="Pss"):
        """Proportional set size of the whole tree, in KiB. Library pages count shared
        with every process that maps them, other programs' included; "Pss_Anon" is the
        part that only the tree itself holds."""
        total = 0
        for pid in self.tree():
            try:
                with open(f"/proc/{pid}/smaps_rollup") as f:
                    for line in f:
                        if line.startswith(field + ":"):
                            total += int(line.split()[1])
            except (FileNotFoundError, ProcessLookupError):
                pass
        return total

    def cpu_seconds(self):
        """User and system time of the whole tree, reaped children included."""
        ticks = 0
        for pid in self.tree():
            stat = _stat_fields(str(pid))
            if stat:
                ticks += sum(int(v) for v in stat[11:15])
        return ticks / CLOCK_TICKS

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
            self.proc.wait(10)
        except ProcessLookupError:
            pass
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)  # helper processes left behind
        except ProcessLookupError:
            pass
        if self.bus:
            self.bus.terminate()
            self.bus.wait(10)
        self.home.cleanup()


def _stat_fields(pid):
    """Fields of /proc/PID/stat after the command name: state, ppid, pgrp, session, ..."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return text[text.rindex(")") + 2:].split()
