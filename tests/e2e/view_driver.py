"""Runs JavaScript in whatever page the program's main web view shows, including the
program's own pages, which load no test driver: through the GTK module
talvero_view_driver.so (built next to the binary), loaded with GTK_MODULES."""
import json
import os
import socket
import time

from platform_server import PageError


ATTEMPT_SECONDS = 5


class ViewDriver:
    def __init__(self, binary, root):
        self.module = os.path.join(os.path.dirname(os.path.abspath(binary)), "talvero_view_driver.so")
        self.socket_path = os.path.join(root, "view-driver.sock")

    @property
    def env(self):
        """The variables that load the module into a program."""
        return {"GTK_MODULES": self.module, "TALVERO_VIEW_DRIVER": self.socket_path}

    def run_js(self, code, timeout=20):
        """Runs `code` (the body of an async function) in the page; returns its JSON result."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                    s.settimeout(max(1, deadline - time.monotonic()))
                    s.connect(self.socket_path)
                    s.sendall(code.encode())
                    s.shutdown(socket.SHUT_WR)
                    reply = b""
                    while chunk := s.recv(65536):
                        reply += chunk
                break
            except (FileNotFoundError, ConnectionRefusedError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        message = json.loads(reply)
        if "error" in message:
            raise PageError(message["error"])
        return message["result"]

    def wait_js(self, code, expected, timeout=30):
        """Runs `code` until it returns `expected` (page loads in between are fine). A
        script that the engine is given while the main frame's document is replaced can
        stay unanswered for good (seen for the engine's PDF viewer, about one navigation
        in ten on a loaded machine: the next script answers at once), so each try has a
        few seconds."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                result = self.run_js(code, timeout=min(ATTEMPT_SECONDS, max(1, deadline - time.monotonic())))
            except (PageError, socket.timeout):
                result = None  # the page changed under the script
            if result == expected:
                return result
            assert time.monotonic() < deadline, f"{code!r} gave {result!r}, not {expected!r}"
            time.sleep(0.2)
