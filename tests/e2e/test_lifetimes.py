"""Nothing outlives what it belongs to: worker replies after the main loop, pages
restored from the back/forward cache, images decoded for a document that has gone, and
close requests that a page kept or never answered. These drive the test host
(tests/host), whose test_work command answers from a worker of the program's pool."""
import glob
import os
import re
import time

import pytest

from conftest import SANITIZED, Program

# What a fault leaves on standard error: a sanitizer report, or a GLib critical.
FAULT_TEXT = re.compile(r"AddressSanitizer|LeakSanitizer|runtime error:|CRITICAL")

CALL = """
const internals = window.__BRIDGE_INTERNALS__;
const call = (cmd, args) => internals.invoke(cmd, args).then((v) => ({ok: v}), (e) => ({error: e}));
"""


@pytest.fixture
def host(binary, env, x11):
    """Starts the test host; every one started is stopped after the test."""
    path = os.path.join(os.path.dirname(binary), "talvero-desktop-test-host")
    started = []

    def start():
        program = Program(path, env, x11)
        started.append(program)
        return program

    yield start
    for program in started:
        program.stop()


def sanitizer_reports(pid):
    """Reports that a sanitizer build wrote for this process (make test-sanitize sends
    them to files named after the process id)."""
    reports = []
    for variable in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        match = re.search(r"log_path=([^:]+)", os.environ.get(variable, ""))
        if match:
            reports += glob.glob(f"{match.group(1)}.{pid}*")
    return reports


def wait_js(platform, code, timeout=20, page=-1):
    deadline = time.monotonic() + timeout
    while not (value := platform.run_js(code, page=page)):
        assert time.monotonic() < deadline, f"{code!r} stayed {value!r}"
        time.sleep(0.05)
    return value


# ---- quitting while workers answer -------------------------------------------------------

RUNS = 20


def test_quit_through_the_tray_with_a_thousand_worker_calls_in_flight(host, platform, tray_host):
    """Each run: 1000 calls answered from the worker pool, the tray's Quit while they are
    in flight. Replies that finish on a worker after the main loop has returned must not
    run GTK or WebKit code there, and no worker may outlive the windows."""
    for run in range(RUNS):
        tray_host.wait_no_items()
        pages = platform.page_count()
        program = host()
        platform.wait_for_page(pages + 1)
        item = tray_host.wait_item()
        platform.run_js(CALL + """
            window.answered = 0;
            for (let i = 0; i < 1000; i++) call('test_work', {value: i, delayMs: 30}).then(() => window.answered++);
            return true;""")
        wait_js(platform, "return window.answered >= 20")
        item.click("Quit Talvero")
        status = program.wait(60)
        stderr = program.stderr()
        assert status == 0, f"run {run}: status {status}\n{stderr}"
        assert not FAULT_TEXT.search(stderr), f"run {run}:\n{stderr}"
        assert not sanitizer_reports(program.proc.pid), f"run {run}: {sanitizer_reports(program.proc.pid)}"
        program.stop()
