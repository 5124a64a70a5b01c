"""Calls bound to their document, every call settled, the committed document's origin,
bounded input, and a stress run. These drive the test host, the program built with a
few extra page commands that hold calls open or let them go (tests/host)."""
import os
import time

import pytest

from conftest import Program

# Blocks the ipc scheme, so that every call of the page goes through the message handler.
HANDLER_ONLY = {"Content-Security-Policy": "connect-src 'self'"}

CALL = """
const internals = window.__BRIDGE_INTERNALS__;
const call = (cmd, args) => internals.invoke(cmd, args).then((v) => ({ok: v}), (e) => ({error: e}));
"""

# Records console warnings and errors, and what reaches the given callback ids.
WATCH_IDS = """
window.seen = [];
for (const level of ['warn', 'error']) {
  const original = console[level];
  console[level] = (...args) => { window.seen.push(level + ': ' + args.join(' ')); original.apply(console, args); };
}
for (const id of %s) window.__BRIDGE_INTERNALS__.callbacks.set(id, (v) => window.seen.push(['callback', id, v]));
return true;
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


def start_on(platform, host, transport):
    if transport == "handler":
        platform.page("/login", headers=HANDLER_ONLY)
    program = host()
    platform.wait_for_page(1)
    # The first call decides the page's transport (a blocked scheme falls back).
    assert platform.run_js(CALL + "return await call('plugin:app|name');") == {"ok": "Talvero"}
    return program


@pytest.mark.parametrize("transport", ["scheme", "handler"])
def test_calls_settle_and_late_replies_stay_with_their_document(host, platform, transport):
    program = start_on(platform, host, transport)
    limit_text = {"scheme": "request body exceeds the limit of 4194304 bytes",
                  "handler": "message exceeds the limit of 4194304 bytes"}[transport]
    results = platform.run_js(CALL + """
        return [await call('test_drop'), await call('test_drop', {delayMs: 200}),
                await call('test_reply', {value: 'x'.repeat(5 * 1024 * 1024)}),
                await call('test_reply', {value: [1, 2]}),
                await call('test_reply', {value: 'big', fill: 20000}).then((r) => r.ok.value)];""")
    assert results == [{"error": "the command ended without a reply"}] * 2 + [
        {"error": limit_text}, {"ok": [1, 2]}, "big"]

    # Two calls held by the host, one small and one large enough for the channel-data
    # store, with ids that the next page will also listen on.
    platform.run_js("""
        const internals = window.__BRIDGE_INTERNALS__;
        for (const [id, fill] of [[1111, 0], [3333, 20000]]) {
          internals.ipc({cmd: 'test_reply', callback: id, error: id + 1, options: {},
                         payload: {hold: 'late', value: 'meant for the old page', fill}});
        }
        return true;""")
    time.sleep(0.5)  # let both calls reach the host
    platform.start_js("location.reload();")
    platform.wait_for_page(2)
    platform.run_js(WATCH_IDS % "[1111, 1112, 3333, 3334]")
    # A scheme call that the reload cancels is sent again by the old page's message
    # handler before it goes, so the host may hold each call twice.
    released = platform.run_js(CALL + "return await call('test_release', {hold: 'late'});")
    assert released["ok"] >= 2
    time.sleep(0.5)
    seen = platform.run_js("return window.seen;")
    # Nothing of the old page's calls arrived: no callback ran, no "no callback" warning,
    # no failed fetch of channel data. (A blocked scheme warns once that it falls back.)
    assert [s for s in seen if "ipc scheme failed" not in str(s)] == []
    assert program.proc.poll() is None
