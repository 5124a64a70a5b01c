"""Shared fixtures: one Xvfb display and one private D-Bus session bus for the run,
a fresh loopback test platform, home folder and stand-in opener programs per test,
and a launcher for the real program.

The run may be split over parallel pytest workers (run.py): each worker then has a
network namespace of its own, so that its test platform can listen on the origin's port
on its own 127.0.0.1, a mount namespace with an X socket folder of its own, and its own
display and bus like any run."""
import fcntl
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
from urllib.parse import urlsplit

import pytest

from platform_server import PlatformServer
from x11 import X11

HERE = os.path.dirname(os.path.abspath(__file__))

MAIN_TITLE = "Talvero - Belgian Invoicing"


def pytest_addoption(parser):
    parser.addoption("--binary", required=True, help="the program built with the loopback origin")
    parser.addoption("--origin", required=True, help="the origin the program was built with")
    parser.addoption("--display-server", choices=("x11", "wayland"), default="x11",
                     help="run the program under Xvfb (x11) or a headless weston (wayland)")


# Set by run.py for processes that it starts in network namespaces of their own, and for
# those whose mount namespace is their own as well, where each puts a fresh tmpfs on the
# X socket folder: there its X server's socket file is its alone (see run.py).
OWN_NETWORK = "TALVERO_E2E_OWN_NETWORK"
OWN_X_SOCKETS = "TALVERO_E2E_OWN_X_SOCKETS"
X_SOCKETS = "/tmp/.X11-unix"
MOUNT_X_SOCKETS = ["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", X_SOCKETS]
# Where the X server writes the keymap it compiles at start, in a file named after its
# display: every worker's server is :0, so servers starting at once in workers that
# shared this folder overwrote and removed each other's file and one of them stopped
# ("XKB: Failed to compile keymap"). Each worker puts a fresh tmpfs on it as well.
XKB_OUTPUT = "/var/lib/xkb"
MOUNT_XKB_OUTPUT = ["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", XKB_OUTPUT]


def bring_up_loopback():
    """Brings up the loopback interface of a fresh network namespace (it starts down)."""
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH22x", b"lo", 0)
        flags = struct.unpack_from("16sH", fcntl.ioctl(s, siocgifflags, request))[1]
        if not flags & iff_up:
            fcntl.ioctl(s, siocsifflags, struct.pack("16sH22x", b"lo", flags | iff_up))


def check_own_namespaces(config):
    """Called first by pytest_configure: parallel workers need run.py's namespaces; a
    process inside them brings its loopback interface up and puts its own tmpfs on the
    X socket folder."""
    worker = os.environ.get("PYTEST_XDIST_WORKER")
    controller = not worker and (getattr(config.option, "numprocesses", None) or getattr(config.option, "tx", None))
    if (worker or controller) and not (os.environ.get(OWN_NETWORK) and os.environ.get(OWN_X_SOCKETS)):
        # Workers in one network namespace would all listen on the origin's one port, and
        # the X servers of workers that share the X socket folder take each other's files.
        pytest.exit("parallel workers need namespaces of their own: start them with run.py", 4)
    if controller:
        return
    if os.environ.get(OWN_NETWORK):
        bring_up_loopback()
    if os.environ.get(OWN_X_SOCKETS):
        subprocess.run(MOUNT_X_SOCKETS, check=True)
        if os.path.isdir(XKB_OUTPUT):
            subprocess.run(MOUNT_XKB_OUTPUT, check=True)


@pytest.fixture(scope="session")
def origin(request):
    return request.config.getoption("--origin")


@pytest.fixture(scope="session")
def binary(request):
    return request.config.getoption("--binary")


@pytest.fixture(scope="session")
def display(request, tmp_path_factory):
    if request.config.getoption("--display-server") == "wayland":
        # No X server at all in a Wayland run (nor one whose socket file in /tmp could
        # clash with the X11 run's while both start).
        yield ""
        return
    read_fd, write_fd = os.pipe()
    # -noreset: by default the server resets whenever its last client leaves, which here
    # is between any two tests (and after every short-lived xdotool or xprop), and a reset
    # drops every client that is still connecting or has just connected: a program or
    # window manager started at that moment exits at once with status 1.
    log_path = tmp_path_factory.mktemp("xvfb") / "xvfb.log"
    with open(log_path, "wb") as log:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=log)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    assert number, "Xvfb did not start: " + log_path.read_text(errors="replace")
    yield ":" + number
    xvfb.terminate()
    try:
        xvfb.wait(10)
    except subprocess.TimeoutExpired:
        # Seen once under heavy load, cause unknown: say where the server was.
        where = process_whereabouts(xvfb.pid)
        xvfb.kill()
        xvfb.wait()
        raise AssertionError(f"Xvfb did not end within 10 s of SIGTERM ({where}); its output: "
                             + log_path.read_text(errors="replace"))


def process_whereabouts(pid):
    """A process's state, the kernel function it waits in and its kernel stack, as far as
    /proc shows them."""
    facts = []
    for name in ("stat", "wchan", "stack"):
        try:
            with open(f"/proc/{pid}/{name}") as f:
                facts.append(f"{name}: {f.read().strip()}")
        except OSError as e:
            facts.append(f"{name}: {e.strerror}")
    return "; ".join(facts)


@pytest.fixture(scope="session")
def session_bus(tmp_path_factory):
    # A session bus that starts no services of the machine's own: every peer a test needs
    # is a stand-in that the test starts. Above all no accessibility bus, which the engine
    # would otherwise hand to its sandboxed web process through a proxy, and which the
    # machine's launcher keeps in one place for every test process at once.
    config = tmp_path_factory.mktemp("bus") / "session.conf"
    config.write_text("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
    bus = subprocess.Popen(["dbus-daemon", "--config-file", str(config), "--nofork", "--print-address"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    assert address, "dbus-daemon did not start"
    yield address
    bus.terminate()
    bus.wait(10)


@pytest.fixture(scope="session")
def x11(display):
    return X11(display)


@pytest.fixture
def window_manager(x11, tmp_path):
    """A real EWMH window manager (openbox) on the test display, for this test only."""
    wm = x11.start_window_manager(tmp_path)
    yield
    wm.terminate()
    wm.wait(10)


@pytest.fixture
def platform(origin):
    port = urlsplit(origin).port
    server = PlatformServer(port)
    yield server
    server.close()


@pytest.fixture
def other_origin():
    """A second loopback origin: the same host on a free port (never a port that the
    test platform of a parallel run may hold)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    server = PlatformServer(port)
    yield server
    server.close()


OPENER_STUB = """#!/bin/sh
# Records how it was called, one argument a line, then exits.
log="$TALVERO_TEST_RECORD/$(basename "$0").$$"
for a in "$@"; do printf '%s\\n' "$a"; done > "$log.tmp" && mv "$log.tmp" "$log"
"""


class Environment:
    """A fresh home, runtime folder and PATH with recording opener stand-ins."""

    def __init__(self, root, display, bus, runtime_dir=None):
        self.root = root
        self.home = os.path.join(root, "home")
        # An existing short folder where `root` is deep: the engine makes sockets in the
        # runtime folder, and a socket's path holds at most 107 bytes.
        self.runtime_dir = runtime_dir or os.path.join(root, "runtime")
        self.record_dir = os.path.join(root, "record")
        self.stub_dir = os.path.join(root, "bin")
        for d in (self.home, self.record_dir, self.stub_dir):
            os.makedirs(d, mode=0o700)
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        for name in ("xdg-open", "gio", "gnome-open", "kde-open", "wslview"):
            self.add_stub(name)
        self.vars = {
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "DISPLAY": display,
            "DBUS_SESSION_BUS_ADDRESS": bus,
            "PATH": self.stub_dir + ":/usr/local/bin:/usr/bin:/bin",
            "TALVERO_TEST_RECORD": self.record_dir,
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        }
        # A sanitizer build reads its settings from these (make test-sanitize).
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.vars[name] = os.environ[name]

    def add_stub(self, name, script=OPENER_STUB):
        """Puts a stand-in program `name` (a shell script) into the stand-ins folder."""
        path = os.path.join(self.stub_dir, name)
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, 0o755)

    def only_stubs_on_path(self):
        """Leaves the stand-ins the only programs on PATH, besides the few tools they use,
        so that removing a stand-in leaves that program missing. For programs launched
        after this call."""
        tools = os.path.join(self.root, "tools")
        os.makedirs(tools, exist_ok=True)
        for tool in ("basename", "mv", "cut", "readlink"):
            os.symlink(shutil.which(tool, path="/usr/bin:/bin"), os.path.join(tools, tool))
        self.vars["PATH"] = self.stub_dir + ":" + tools

    @property
    def data_folder(self):
        return os.path.join(self.home, ".local", "share", "com.talvero.desktop")

    def opener_calls(self, name):
        """Argument lists of the recorded calls of one opener stand-in."""
        calls = []
        for entry in sorted(os.listdir(self.record_dir)):
            if entry.startswith(name + ".") and not entry.endswith(".tmp"):
                with open(os.path.join(self.record_dir, entry)) as f:
                    calls.append(f.read().splitlines())
        return calls

    def wait_opener_calls(self, name, expected, timeout=10):
        """Waits until the recorded calls of one opener stand-in are `expected`."""
        deadline = time.monotonic() + timeout
        while (calls := self.opener_calls(name)) != expected:
            assert time.monotonic() < deadline, f"{name} calls: {calls!r} instead of {expected!r}"
            time.sleep(0.05)


@pytest.fixture
def env(tmp_path, display, session_bus):
    # The runtime folder not under tmp_path, whose path grows with the test's name and,
    # under parallel workers, the worker's: the engine's proxy socket for the
    # accessibility bus, runtime/webkitgtk/a11y-proxy-XXXXXX, would not fit.
    runtime_dir = tempfile.mkdtemp(prefix="talvero-runtime-")
    yield Environment(str(tmp_path), display, session_bus, runtime_dir)
    shutil.rmtree(runtime_dir, ignore_errors=True)


class Program:
    def __init__(self, binary, env, x11, extra_env=None, title=MAIN_TITLE):
        self.env = env
        self.x11 = x11
        self.title = title  # the window's title in the program's language
        self.stderr_path = os.path.join(env.root, f"stderr.{time.monotonic_ns()}")
        # A value of None in extra_env removes that variable.
        variables = {k: v for k, v in dict(env.vars, **(extra_env or {})).items() if v is not None}
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([binary], env=variables, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
        self._window = None

    @property
    def window(self):
        if self._window is None:
            self._window = self.x11.find_window(self.title, pid=self.proc.pid)
        return self._window

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait(self, timeout=20):
        return self.proc.wait(timeout)

    def stop(self):
        """Ends the program as the end of a session does (SIGTERM to it alone: it quits
        through its main loop and stops the engine's processes itself), then whatever is
        left of its process group."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()


@pytest.fixture
def launch(binary, env, x11, request):
    """Starts the real program; every program started is stopped after the test."""
    started = []

    def start(extra_env=None):
        program = Program(binary, env, x11, extra_env)
        started.append(program)
        return program

    yield start
    for program in started:
        program.stop()
    wayland = request.config.getoption("--display-server") == "wayland"
    complaints = [line for program in started for line in glib_complaints(program.stderr(), wayland)]
    if complaints:
        pytest.fail("GLib criticals or warnings on the program's standard error:\n" + "\n".join(complaints),
                    pytrace=False)


# A GLib log line of level critical or warning, from any log domain:
# "(talvero-desktop:123): Gtk-CRITICAL **: 10:00:00.000: ..." or "** (prog:123): WARNING **: ...".
GLIB_COMPLAINT = re.compile(r"^(\*\* )?\([^()]*:\d+\): ([\w.+-]*-)?(CRITICAL|WARNING) \*\*")

# Understood lines of the engine and the toolkit's libraries, each a text that the line
# contains; everything else is a fault of the program.
GLIB_COMPLAINTS_ALLOWED = [
    # The engine's web process looks for the accessibility bus, which the test session lacks.
    "Can't connect to a11y bus",
    # GTK, for a locale the test asks for that the machine has not generated.
    "Locale not supported by C library",
    # GTK's print dialog looks for printers on the system bus, which the tests have not.
    "Couldn't connect to D-Bus system bus",
    # The indicator libraries, when the program runs on no session bus at all.
    "Unable to get the session bus",
    "Unable to get session bus",
    # The engine's sandboxed web process, when the program runs on a bus it cannot reach.
    "Failed to connect to bus: Could not connect",
    # GTK in the engine's sandboxed web process reads the desktop's settings through the
    # settings portal, which the test bus does not offer.
    "Failed to read portal settings",
]

# Allowed only on lines of the engine's sandboxed web process, which GLib names
# "(process:N)" (its own process namespace hides its name). Both come from the web
# process's bus connection through the engine's bus proxy when the program ends and the
# proxy goes first: the program has nothing to do with either.
WEB_PROCESS_COMPLAINTS_ALLOWED = [
    # Still authenticating when the proxy went (the program ended on its own moments
    # after loading, or was stopped at a test's end: "Broken pipe"). Seen once in 35 runs,
    # and once in 13 runs of the whole suite.
    "Error writing credentials to socket",
    # GIO's socket_source_new, asked to watch the connection's socket after it closed
    # (check_socket fails on a closed socket). Seen once in 13 runs of the whole suite on
    # four workers, at the end of a short test, the program stopped with SIGTERM.
    "Socket check failed",
]
# A line of the sandboxed web process: GLib writes "(process:N): Domain-WARNING **: ..."
# for a message with a log domain and "** (process:N): WARNING **: ..." for one without
# (the credentials text has come in both forms).
WEB_PROCESS_LINE = re.compile(r"^(\*\* )?\(process:\d+\): ")

# Under the headless compositor only: it offers no input seat, so GTK and the engine ask
# for a keyboard and a pointer that are not there; and the indicator library, with no
# tray host to register with, falls back to a status icon, which Wayland cannot show.
GLIB_COMPLAINTS_ALLOWED_WAYLAND = [
    "assertion 'GDK_IS_SEAT (seat)' failed",
    "assertion 'GDK_IS_DEVICE (device)' failed",
    "gtk_widget_get_scale_factor: assertion 'GTK_IS_WIDGET (widget)' failed",
    # GTK in the engine's web process, where the program runs on no session bus at all:
    # no settings portal to read the desktop's settings from.
    "Settings portal not found",
]


def glib_complaints(stderr_text, wayland=False):
    """The lines of a program's standard error that are GLib criticals or warnings,
    less the allowed ones: each one is a fault of the program under test."""
    allowed = GLIB_COMPLAINTS_ALLOWED + (GLIB_COMPLAINTS_ALLOWED_WAYLAND if wayland else [])

    def is_allowed(line):
        if WEB_PROCESS_LINE.match(line) and any(text in line for text in WEB_PROCESS_COMPLAINTS_ALLOWED):
            return True
        return any(text in line for text in allowed)

    return [line for line in stderr_text.splitlines() if GLIB_COMPLAINT.match(line) and not is_allowed(line)]


@pytest.fixture
def host(binary, env, x11):
    """Starts the test host (the program with a few extra page commands, tests/host/);
    every one started is stopped after the test."""
    path = os.path.join(os.path.dirname(binary), "talvero-desktop-test-host")
    started = []

    def start():
        program = Program(path, env, x11)
        started.append(program)
        return program

    yield start
    for program in started:
        program.stop()


def resident_kib(program):
    """The program's resident memory in KiB (its process alone, not the engine's)."""
    with open(f"/proc/{program.proc.pid}/status") as f:
        return int(next(line for line in f if line.startswith("VmRSS:")).split()[1])


def still_open(program, seconds=1.5):
    """Whether the program is still running after `seconds`."""
    try:
        program.proc.wait(seconds)
    except subprocess.TimeoutExpired:
        return True
    return False


def processes():
    """(pid, command name, state, parent pid) of every process, read from /proc."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        yield int(entry), stat[stat.index("(") + 1:stat.rindex(")")], fields[0], int(fields[1])


@pytest.fixture
def app(launch, platform):
    """The program, started, with its login page connected to the test driver."""
    program = launch()
    platform.wait_for_page(1)
    return program


# A sanitizer build is under test (make test-sanitize sets the sanitizer's options).
SANITIZED = "ASAN_OPTIONS" in os.environ

# For tests whose program runs on a bus without any tray watcher, or on no bus at all:
# there the indicator library's fallback cannot be kept away under a sanitizer build
# (see sanitizer_tray_watcher).
without_tray_watcher = pytest.mark.skipif(
    SANITIZED, reason="the indicator library's fallback overreads under the sanitizer's heap")


@pytest.fixture(scope="session", autouse=True)
def sanitizer_tray_watcher(session_bus):
    """Under a sanitizer build (make test-sanitize), a tray host in the background for the
    whole run. Without any watcher the indicator library falls back to a status icon,
    and its code for that reads on past the end of the icon theme's search path array
    until it meets a non-null word: ordinary heaps stop it at once, but the
    sanitizer's heap lets it run into an unmapped page. Tests with their own tray host
    take the watcher name over for their duration."""
    if not SANITIZED:
        yield None
        return
    from tray_host import TrayHost

    host = TrayHost(session_bus, background=True)
    yield host
    host.close()


@pytest.fixture
def tray_host(session_bus):
    """A stand-in for the panel's tray host on the private bus. It owns the watcher name
    from the start, so a program launched afterwards registers its tray icon with it."""
    from tray_host import TrayHost

    host = TrayHost(session_bus)
    yield host
    host.close()


@pytest.fixture
def notification_server(session_bus):
    """A stand-in for the desktop's notification server on the private bus, answering
    every Notify call."""
    from notification_server import NotificationServer

    server = NotificationServer(session_bus)
    yield server
    server.close()


# ---- Wayland ------------------------------------------------------------------------
# `--display-server=wayland` runs the tests under a headless Wayland compositor (weston's
# headless backend) with GDK_BACKEND=wayland and no X11 display at all. Tests that need
# X11 tools (xdotool, xprop, a window manager on the X display) are marked `x11_only`
# and skipped there; a test that reaches for the X11 helpers anyway is skipped at that
# point rather than failing.

def pytest_configure(config):
    check_own_namespaces(config)
    config.addinivalue_line("markers", "x11_only: needs X11 tools; skipped under --display-server=wayland")


def pytest_collection_modifyitems(config, items):
    if config.getoption("--display-server") != "wayland":
        return
    skip = pytest.mark.skip(reason="needs X11 tools")
    for item in items:
        if item.get_closest_marker("x11_only"):
            item.add_marker(skip)


@pytest.fixture(scope="session")
def wayland_display(tmp_path_factory):
    """A headless weston for the run; its socket's absolute path (WAYLAND_DISPLAY)."""
    runtime_dir = tmp_path_factory.mktemp("weston")
    os.chmod(runtime_dir, 0o700)
    log = open(runtime_dir / "weston.log", "wb")
    weston = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=wayland-talvero",
         "--width=1920", "--height=1080", "--idle-time=0"],
        env=dict(os.environ, XDG_RUNTIME_DIR=str(runtime_dir)), stdout=log, stderr=subprocess.STDOUT,
        start_new_session=True)
    socket_path = runtime_dir / "wayland-talvero"
    deadline = time.monotonic() + 20
    while not (socket_path.exists() and (runtime_dir / "wayland-talvero.lock").exists()):
        assert weston.poll() is None and time.monotonic() < deadline, \
            "weston did not start: " + (runtime_dir / "weston.log").read_text(errors="replace")
        time.sleep(0.05)
    yield str(socket_path)
    os.killpg(weston.pid, signal.SIGTERM)
    weston.wait(10)
    log.close()


@pytest.fixture(autouse=True)
def display_server(request, monkeypatch):
    """"x11" or "wayland"; under Wayland, the program's environment names the compositor
    and the X11 helpers skip the test."""
    kind = request.config.getoption("--display-server")
    if kind == "wayland" and "env" in request.fixturenames:
        env = request.getfixturevalue("env")
        env.vars.pop("DISPLAY", None)
        # A socket name inside the program's runtime folder, as a desktop session gives
        # it: the engine's sandbox lets the web process reach only that path (a hard
        # link of the compositor's socket; an absolute WAYLAND_DISPLAY is not bound).
        os.link(request.getfixturevalue("wayland_display"), os.path.join(env.runtime_dir, "wayland-talvero"))
        env.vars["WAYLAND_DISPLAY"] = "wayland-talvero"
        env.vars["GDK_BACKEND"] = "wayland"

        def needs_x11(*_args, **_kwargs):
            pytest.skip("needs X11 tools")

        for name in dir(X11):
            if not name.startswith("_") and callable(getattr(X11, name)):
                monkeypatch.setattr(X11, name, needs_x11)
    return kind
