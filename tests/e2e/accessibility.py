"""The program as a screen reader sees it: a private accessibility bus for one test
(the session bus of the tests offers none) and a reader of the program's accessibility
tree, which runs in a process of its own per reading (the accessibility library binds
a process to the first bus it meets) with Debian's own python3 and its Atspi module."""
import json
import os
import subprocess
import time

import pytest

BUS_CONFIG = "/usr/share/defaults/at-spi2/accessibility.conf"

READER = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

# The engine's page content is a tree of its own, in its web process: not read here.
SKIP = {"document web", "document frame"}

def walk(node, depth, out):
    try:
        role, name = node.get_role_name(), node.get_name()
        states = node.get_state_set()
        showing = states.contains(Atspi.StateType.SHOWING)
        count = node.get_child_count()
    except Exception:
        return
    out.append({"role": role, "name": name, "depth": depth, "showing": showing})
    if role in SKIP:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            walk(child, depth + 1, out)

Atspi.set_timeout(5000, 15000)
desktop = Atspi.get_desktop(0)
apps = []
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is None:
        continue
    try:
        name = app.get_name()
    except Exception:
        continue
    nodes = []
    if name == sys.argv[1]:
        walk(app, 0, nodes)
    apps.append({"name": name, "nodes": nodes})
print(json.dumps(apps))
"""


class AccessibilityBus:
    def __init__(self, address, env):
        self.address = address
        self.env = env

    @property
    def program_env(self):
        """The variables that make a program speak on this bus."""
        return {"AT_SPI_BUS_ADDRESS": self.address, "NO_AT_BRIDGE": None}

    def read(self, app_name="Talvero"):
        """[{"name": ..., "nodes": [...]}] for every application on the bus; the nodes
        (role, name, depth, showing) only for the applications called `app_name`."""
        variables = {"AT_SPI_BUS_ADDRESS": self.address, "DBUS_SESSION_BUS_ADDRESS": self.env.vars[
            "DBUS_SESSION_BUS_ADDRESS"], "PATH": "/usr/bin:/bin", "HOME": self.env.home}
        done = subprocess.run(["/usr/bin/python3", "-c", READER, app_name], env=variables, capture_output=True,
                              text=True, timeout=60)
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout)

    def nodes(self, app_name="Talvero"):
        return [node for app in self.read(app_name) if app["name"] == app_name for node in app["nodes"]]

    def wait_nodes(self, predicate, what, timeout=30):
        """The program's nodes once `predicate(nodes)` holds."""
        deadline = time.monotonic() + timeout
        while True:
            nodes = self.nodes()
            if predicate(nodes):
                return nodes
            assert time.monotonic() < deadline, f"{what}: {nodes!r}"
            time.sleep(0.3)


@pytest.fixture
def a11y(env):
    """A private accessibility bus, with the registry that it starts on demand."""
    path = os.path.join(env.runtime_dir, "a11y-bus")
    address = "unix:path=" + path
    daemon = subprocess.Popen(
        ["dbus-daemon", "--config-file", BUS_CONFIG, "--nofork", "--address", address, "--print-address"],
        # The registry that the bus starts finds the bus by this variable; no display, so
        # that nothing is written to the test display's root window.
        env={"PATH": "/usr/bin:/bin", "AT_SPI_BUS_ADDRESS": address,
             "DBUS_SESSION_BUS_ADDRESS": env.vars["DBUS_SESSION_BUS_ADDRESS"], "HOME": env.home},
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    assert daemon.stdout.readline().strip(), "the accessibility bus did not start"
    yield AccessibilityBus(address, env)
    daemon.terminate()
    daemon.wait(10)
