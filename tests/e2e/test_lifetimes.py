"""Nothing outlives what it belongs to: worker replies after the main loop, pages
restored from the back/forward cache, images decoded for a document that has gone, and
close requests that a page kept or never answered. These drive the test host
(tests/host), whose test_work command answers from a worker of the program's pool."""
import glob
import os
import re
import time

import pytest

from conftest import still_open


# What a fault leaves on standard error: a sanitizer report, or a GLib critical.
FAULT_TEXT = re.compile(r"AddressSanitizer|LeakSanitizer|runtime error:|CRITICAL")

CALL = """
const internals = window.__BRIDGE_INTERNALS__;
const call = (cmd, args) => internals.invoke(cmd, args).then((v) => ({ok: v}), (e) => ({error: e}));
"""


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


# ---- images decoded for a document that has gone ----------------------------------------

def big_png(side=4096):
    """A blank side x side RGBA PNG, padded with a text chunk to well over the size that
    the host decodes on a worker."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = zlib.compress(b"\0" * (side * (side * 4 + 1)), 9)
    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    padding = b"Comment\0" + b"x" * 200_000
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"tEXt", padding) + chunk(b"IDAT", rows)
            + chunk(b"IEND", b""))


def test_an_image_decoded_for_a_reloaded_document_is_not_the_next_documents(host, platform):
    """Two 4096 x 4096 decodes wait behind busy workers while the page reloads; when they
    finish, the new document must not hold them (128 MiB it never asked for)."""
    platform.routes["/big.png"] = (200, {"Content-Type": "image/png"}, big_png())
    host()
    platform.wait_for_page(1)
    platform.run_js(CALL + """
        const bytes = new Uint8Array(await (await fetch('/big.png')).arrayBuffer());
        for (let i = 0; i < 4; i++) call('test_work', {delayMs: 1500});  // every worker busy
        window.__BRIDGE__.image.Image.fromBytes(bytes);
        window.__BRIDGE__.image.Image.fromBytes(bytes);
        return true;""")
    time.sleep(0.3)  # both calls have reached the host
    platform.start_js("location.reload()")
    platform.wait_for_page(2)
    found = platform.run_js(CALL + """
        await new Promise((r) => setTimeout(r, 3000));  // the workers have decoded both by now
        const mine = (await call('plugin:image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1})).ok;
        const found = [];
        for (let rid = 1; rid < mine; rid++) {
          const size = await call('plugin:image|size', {rid});
          if (size.ok) found.push(size.ok);
        }
        return {mine, found};""", timeout=30)
    assert found["mine"] >= 1
    assert found["found"] == []


# ---- close requests ----------------------------------------------------------------------

HOLD_CLOSE = """
window.heard = 0;
const target = {target: {kind: 'Window', label: 'main'}};
window.holdClose = (handler) => window.__BRIDGE__.event.listen('bridge://close-requested', handler, target);
window.unlistenClose = await window.holdClose(%s);
return true;
"""


def test_a_kept_close_request_does_not_close_the_window_when_the_page_listens_again(app, platform, x11):
    platform.run_js(HOLD_CLOSE % "() => { window.heard++; }")
    x11.close(app.window)
    wait_js(platform, "return window.heard === 1")
    time.sleep(0.5)
    # A route change seconds later: the page takes its listener away and adds it again.
    platform.run_js("await window.unlistenClose(); window.unlistenClose = await window.holdClose(() => {}); return 1")
    assert still_open(app, 2)
    # The page still holds the window against the next request.
    x11.close(app.window)
    assert still_open(app, 1)
    assert platform.run_js("return window.heard") == 1


def test_a_page_that_hangs_on_a_close_request_does_not_hold_the_window_against_a_later_one(app, platform, x11):
    platform.run_js(HOLD_CLOSE % "() => { for (;;) {} }")
    first = time.monotonic()
    x11.close(app.window)
    time.sleep(1)
    x11.close(app.window)  # the page has had too little time to answer
    assert still_open(app, 1)
    time.sleep(max(0.0, first + 3.5 - time.monotonic()))
    x11.close(app.window)
    assert app.wait() == 0


# Holds the window with a listener that never answers, says so, and reloads 2 s later.
RELOADING_HOLD = """<script>
addEventListener('load', async () => {
  await window.__BRIDGE__.event.listen('bridge://close-requested', () => new Promise(() => {}),
                                       {target: {kind: 'Window', label: 'main'}});
  await fetch('/listening', {method: 'POST'});
  setTimeout(() => location.reload(), 2000);
});
</script>"""


def test_a_page_that_keeps_reloading_does_not_hold_the_window_past_the_bound(launch, platform, x11):
    """The 3 s that a page has to answer run from the user's request: a new document
    (the page reloads every 2 s) does not start them again."""
    platform.page("/login", body=RELOADING_HOLD)
    app = launch()
    platform.wait_request("/listening", 1, timeout=30)
    first = time.monotonic()
    x11.close(app.window)
    # The user asks again each time the next document holds the window.
    for listening in range(2, 12):
        platform.wait_request("/listening", listening, timeout=30)
        x11.close(app.window)
        if not still_open(app, 1):
            break
    # Closed by a later request of the user, each document before having held it.
    assert app.proc.poll() == 0
    assert time.monotonic() - first >= 3


# ---- pages restored from the back/forward cache -------------------------------------------

# Blocks the ipc scheme, so that every call of the page goes through the message handler.
HANDLER_ONLY = {"Content-Security-Policy": "connect-src 'self'"}
RESTORED_TEXT = "the call was dropped: the page was left and then restored from the back/forward cache"


@pytest.mark.parametrize("transport", ["scheme", "handler"])
def test_a_page_restored_from_the_back_forward_cache_keeps_a_working_bridge(host, platform, transport):
    """A pending call and a listener, the page left and restored from the cache: the call
    rejects with a clear text and runs no second time, and the listener hears again."""
    headers = HANDLER_ONLY if transport == "handler" else {}
    platform.page("/login", headers=headers)
    platform.page("/other", headers=headers)
    host()
    platform.wait_for_page(1)
    platform.run_js(CALL + """
        window.shows = [];
        addEventListener('pageshow', (e) => window.shows.push(e.persisted));
        window.heard = [];
        await window.__BRIDGE__.event.listen('ping', (e) => window.heard.push(e.payload));
        window.outcome = null;
        call('test_reply', {value: 'late', hold: 'held'}).then((r) => { window.outcome = r; });
        return true;""")
    time.sleep(0.3)  # the call has reached the host
    platform.start_js("location.href = '/other'")
    platform.wait_for_page(2)
    platform.run_js("return true")
    platform.start_js("history.back()")
    wait_js(platform, "return window.shows.length === 1", page=0)
    assert platform.run_js("return window.shows", page=0) == [True]  # restored, not loaded again
    assert wait_js(platform, "return window.outcome", page=0) == {"error": RESTORED_TEXT}
    heard = platform.run_js("""
        for (let i = 0; i < 50 && window.heard.length === 0; i++) {
          await window.__BRIDGE__.event.emit('ping', i);
          await new Promise((r) => setTimeout(r, 100));
        }
        return window.heard.length > 0;""", page=0)
    assert heard
    if transport == "handler":
        # The command ran once: the host holds that one call, no resend of it. (By the
        # scheme, leaving the page cancels the fetch and the page sends the call again
        # before it is left; that resend is the host's to join with the first.)
        assert platform.run_js(CALL + "return await call('test_release', {hold: 'held'})", page=0) == {"ok": 1}
