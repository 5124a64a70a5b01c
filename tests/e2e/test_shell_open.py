"""Links and shell.open calls handed to the desktop's opener programs (recording
stand-ins on PATH)."""
import os
import time
from collections import Counter

import pytest

from conftest import processes

PATTERN = r"^((mailto:\w+)|(tel:\+?\w+)|(https?://\w+))[^\p{Cc}\p{Zl}\p{Zp}]+$"
VALIDATION_ERROR = "Scoped command argument at position 0 was found, but failed regex validation " + PATTERN
MISSING_PROGRAM = "Scoped shell IO error: No such file or directory (os error 2)"

LINKS = """
<p><a id="site" href="https://talvero.example/invoices/7" target="_blank">invoice in a new window</a></p>
<p><a id="mail" href="mailto:info@talvero.example" target="_blank">mail</a></p>
<p><a id="tel" href="tel:0032470123456" target="_blank">call</a></p>
<p><a href="https://talvero.example/nested" target="_blank"><b><span id="nested">nested</span></b></a></p>
<p><a id="upper" href="HTTPS://upper.example/x" target="_blank">upper-case scheme</a></p>
<p><a id="self" href="https://self.example/" target="_self">same window</a></p>
<p><a id="capitals" href="https://capitals.example/" target="_BLANK">capitals</a></p>
<p><a id="ftp" href="ftp://files.example/x" target="_blank">ftp</a></p>
<p><a id="js" href="javascript:void(0)" target="_blank">script</a></p>
<p><span id="outside">outside any link</span></p>
<script>
  // A link inside a caught link: the nearest link decides.
  const inner = document.createElement('a');
  inner.id = 'inner';
  inner.href = '/inner';
  inner.textContent = 'inner';
  document.querySelector('a[href$="nested"]').appendChild(inner);
  // Records whether the desktop's handler cancelled each click, then keeps the page
  // where it is whatever the link.
  window.cancelled = {};
  document.addEventListener('click', (e) => {
    window.cancelled[e.target.id] = e.defaultPrevented;
    e.preventDefault();
  });
</script>
"""

SETTLE = """
const settle = (promise) => promise.then((v) => ({ok: v === undefined ? 'undefined' : v}), (e) => ({error: e}));
const shell = window.__BRIDGE__.shell;
"""


def open_call(platform, path, with_=None):
    args = repr(path) if with_ is None else f"{path!r}, {with_!r}"
    return platform.run_js(SETTLE + f"return await settle(shell.open({args}));")


@pytest.fixture
def links_page(launch, platform):
    platform.page("/login", LINKS)
    program = launch()
    platform.wait_for_page(1)
    return program


def test_clicked_new_window_link_opens_in_xdg_open(links_page, platform, x11, env):
    x, y = platform.run_js("""
        const r = document.getElementById('site').getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""")
    x11.click(links_page.window, x, y)
    env.wait_opener_calls("xdg-open", [["https://talvero.example/invoices/7"]])
    assert platform.run_js("return [location.pathname, window.cancelled.site]") == ["/login", True]
    time.sleep(0.5)
    assert platform.page_count() == 1


def test_which_clicks_are_caught(links_page, platform, env):
    clicks = {  # element id -> caught
        "mail": True, "tel": True, "nested": True, "upper": True,
        "self": False, "capitals": False, "ftp": False, "js": False, "inner": False, "outside": False,
    }
    cancelled = platform.run_js(f"""
        for (const id of {list(clicks)!r}) {{
          document.getElementById(id).dispatchEvent(new MouseEvent('click', {{bubbles: true, cancelable: true}}));
        }}
        // Modifier keys make no difference.
        document.getElementById('mail').dispatchEvent(
            new MouseEvent('click', {{bubbles: true, cancelable: true, ctrlKey: true, shiftKey: true}}));
        return window.cancelled;""")
    assert cancelled == clicks
    # Clicks that no user made: the first caught one opens, and the others, inside the
    # window of that start, open nothing.
    calls = settled_starts(env, "xdg-open")
    assert len(calls) == 1 and calls[0] in [["mailto:info@talvero.example"], ["tel:0032470123456"],
                                            ["https://talvero.example/nested"], ["https://upper.example/x"]], calls


def test_open_calls_and_their_answers(app, platform, env):
    env.add_stub("google-chrome")
    pwned = os.path.join(env.root, "pwned")
    hostile = f"https://x.y/$(touch {pwned});touch {pwned}`touch {pwned}`|touch {pwned} &"
    # No click of the user asks for these: one start in each window of the openers' bound.
    assert open_call(platform, hostile) == {"ok": "undefined"}
    time.sleep(2.1)
    assert open_call(platform, "https://talvero.example/a", "Google Chrome") == {"ok": "undefined"}
    time.sleep(2.1)
    assert open_call(platform, "https://talvero.example/b", "FIREFOX") == {"error": MISSING_PROGRAM}
    assert open_call(platform, "https://talvero.example/c", "Bash") == {
        "error": "invalid args `with` for command `open`: unknown program Bash"}
    for rejected in ("https://a", "tel:+", "HTTPS://talvero.example", "file:///etc/passwd",
                     "https://a\nb", "tel:0032470123456\r\n", "mailto:a@b.be\u001b[2J", "sms:+32470123456"):
        assert open_call(platform, rejected) == {"error": VALIDATION_ERROR}, rejected

    # The hostile target reaches the opener as one literal argument, and nothing ran it.
    env.wait_opener_calls("xdg-open", [[hostile]])
    env.wait_opener_calls("google-chrome", [["https://talvero.example/a"]])
    assert not os.path.exists(pwned)
    assert env.opener_calls("gio") == []


def test_page_api_member_and_refused_commands(app, platform):
    shape = platform.run_js("""
        const d = Object.getOwnPropertyDescriptor(window.__BRIDGE__, 'shell');
        return [d.writable, d.enumerable, d.configurable, d.value === window.__BRIDGE_PLUGIN_SHELL__,
                Object.keys(d.value).sort()];""")
    assert shape == [False, False, False, True, ["Child", "Command", "EventEmitter", "open"]]
    refused = platform.run_js(SETTLE + """
        const cmd = shell.Command.create('sh', ['-c', 'true']);
        return [await settle(cmd.execute()), await settle(cmd.spawn()),
                await settle(new shell.Child(1).write('x')), await settle(new shell.Child(1).kill())];""")
    assert refused == [{"error": f"Command plugin:shell|{c} not allowed by ACL"}
                       for c in ("execute", "spawn", "stdin_write", "kill")]


def test_default_list_falls_back_to_gio_then_fails(launch, platform, env):
    env.only_stubs_on_path()
    launch()
    platform.wait_for_page(1)
    target = "https://talvero.example/fallback"
    os.remove(os.path.join(env.stub_dir, "xdg-open"))
    assert open_call(platform, target) == {"ok": "undefined"}
    env.wait_opener_calls("gio", [["open", target]])
    for name in ("gio", "gnome-open", "kde-open"):
        os.remove(os.path.join(env.stub_dir, name))
    # Another target, once the window of the last start has passed: inside it, the call
    # would be held back (and answered null).
    time.sleep(2.1)
    assert open_call(platform, target + "/2") == {"error": MISSING_PROGRAM}
    assert env.opener_calls("wslview") == []  # not under the Windows Subsystem for Linux


# Records its session, its standard streams, then stays a moment so that it can be seen.
PROBE_STUB = """#!/bin/sh
sid=$(cut -d' ' -f6 /proc/$$/stat)
fds="$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)"
printf '%s\\n%s\\n%s\\n' "$sid" "$fds" "$1" > "$TALVERO_TEST_RECORD/probe.$$.tmp"
mv "$TALVERO_TEST_RECORD/probe.$$.tmp" "$TALVERO_TEST_RECORD/xdg-open.$$"
"""


def zombies_of(pid):
    return [child for child, _name, state, parent in processes() if state == "Z" and parent == pid]


def test_opener_runs_detached_and_is_reaped(launch, platform, env):
    env.add_stub("xdg-open", PROBE_STUB)
    program = launch()
    platform.wait_for_page(1)
    program_session = os.getsid(program.proc.pid)
    for n in range(3):
        assert open_call(platform, f"https://talvero.example/{n}") == {"ok": "undefined"}
        time.sleep(2.1)  # past the window of the start
    deadline = time.monotonic() + 10
    while len(calls := env.opener_calls("xdg-open")) < 3:
        assert time.monotonic() < deadline, calls
        time.sleep(0.05)
    for session, streams, target in calls:
        assert int(session) != program_session
        assert streams == "/dev/null /dev/null /dev/null"
    assert sorted(c[2] for c in calls) == [f"https://talvero.example/{n}" for n in range(3)]
    # The openers have ended; none is left as a zombie of the program.
    deadline = time.monotonic() + 10
    while zombies := zombies_of(program.proc.pid):
        assert time.monotonic() < deadline, zombies
        time.sleep(0.1)



BURST = """
const t0 = performance.now();
const answers = await Promise.all(Array.from({length: %d}, () => %s));
return {answers: [...new Set(answers.map((a) => JSON.stringify(a)))], seconds: (performance.now() - t0) / 1000};
"""


def settled_starts(env, name, at_least=1):
    """The recorded calls of an opener stand-in, once at least `at_least` have come and
    no more came for a second."""
    deadline = time.monotonic() + 20
    while len(calls := env.opener_calls(name)) < at_least:
        assert time.monotonic() < deadline, calls
        time.sleep(0.05)
    while True:
        time.sleep(1)
        if (more := env.opener_calls(name)) == calls:
            return calls
        calls = more


def test_repeated_calls_start_one_opener_per_target_in_a_window(app, platform, other_origin, env):
    # shell.open from the platform's page: 300 calls for one target, answered as always.
    target = "https://talvero.example/again"
    burst = platform.run_js(SETTLE + BURST % (300, f"settle(shell.open({target!r}))"))
    assert burst["answers"] == ['{"ok":"undefined"}']
    # One start, and one more for each window of 2 s that the burst outlasted (a loaded machine).
    starts = settled_starts(env, "xdg-open")
    assert set(map(tuple, starts)) == {(target,)}
    assert 1 <= len(starts) <= 1 + int(burst["seconds"] // 2), (len(starts), burst["seconds"])
    # Without a click, another target waits for the window of the last start; once it
    # has passed, that target opens, and then the first one again.
    time.sleep(2.1)
    assert open_call(platform, "https://talvero.example/other") == {"ok": "undefined"}
    time.sleep(2.1)
    assert open_call(platform, target) == {"ok": "undefined"}
    calls = settled_starts(env, "xdg-open", len(starts) + 2)
    assert Counter(map(tuple, calls)) == {(target,): len(starts) + 1, ("https://talvero.example/other",): 1}

    # open_downloads_folder, which every page may call, from a page of another site.
    other_origin.page("/elsewhere")
    platform.start_js(f"location.href = '{other_origin.origin}/elsewhere';")
    other_origin.wait_for_page(1)
    time.sleep(2.1)
    burst = other_origin.run_js(BURST % (300, "window.__BRIDGE_INTERNALS__.invoke('open_downloads_folder')"))
    assert burst["answers"] == ["null"]
    folder = (env.home + "/Downloads",)
    folder_starts = Counter(map(tuple, settled_starts(env, "xdg-open", len(calls) + 1)))[folder]
    assert 1 <= folder_starts <= 1 + int(burst["seconds"] // 2), (folder_starts, burst["seconds"])
