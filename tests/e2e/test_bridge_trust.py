"""The bridge's trust boundary in the real program: a call is judged by the frame that
made it, runs once, settles the same way by both transports, and is bounded before the
host works on it. Some tests drive the test host (tests/host), which holds calls open."""
import json
import re
import time

import pytest

from conftest import MAIN_TITLE

# Blocks the ipc scheme, so that every call of the page goes through the message handler.
HANDLER_ONLY = {"Content-Security-Policy": "connect-src 'self'"}

CALL = """
const internals = window.__BRIDGE_INTERNALS__;
const call = (cmd, args) => internals.invoke(cmd, args).then((v) => ({ok: v}), (e) => ({error: e}));
const within = (promise, ms) => Promise.race([promise, new Promise((r) => setTimeout(() => r('no answer'), ms))]);
"""


def keys_in_memory(pid, names=rb"invokeKey|ownKey"):
    """The invoke keys of the platform's pages that the program holds, read from its
    memory: what an attacker who leaked the key would hold. `names` are the constants of
    the transport script that hold them (ownSchemeKey: the scheme key)."""
    pattern = re.compile(rb'const (?:' + names + rb') = "([^"\\]{20})";')
    keys = set()
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as mem:
        for line in maps:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            if not fields[1].startswith("rw") or end - start > 1 << 30:
                continue
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except (OSError, OverflowError, ValueError):
                continue
            keys.update(m.group(1).decode() for m in pattern.finditer(data))
    return keys


# A page that tries to read the keys that its bridge sends: by replacing the built-ins
# that the bridge uses, by getters on Object.prototype, and by listening on the window
# (every quoted text of 20 characters counts). It makes a call by the scheme (with
# headers of its own), then blocks the scheme so that a call goes through the message
# handler.
STEAL = CALL + r"""
const stolen = new Set();
const keep = (v) => { if (typeof v === 'string' && v.length === 20) stolen.add(v); };
const look = (o) => {
  try {
    if (typeof o === 'string') {
      for (const m of o.matchAll(/"([^"]{20})"/g)) keep(m[1]);
    } else if (o && typeof o === 'object') {
      keep(o['Bridge-Invoke-Key']);
      keep(o['Bridge-Scheme-Key']);
      keep(o.__BRIDGE_INVOKE_KEY__);
      if (o.headers && o.headers !== o) look(o.headers);
    }
  } catch (e) {}
};
const entries = Object.entries;
Object.entries = function (o) { look(o); return entries(o); };
const stringify = JSON.stringify;
JSON.stringify = function (...args) { look(args[0]); const text = stringify(...args); look(text); return text; };
for (const name of ['signal', 'toJSON', 'mode', 'bubbles', '__BRIDGE_TO_IPC_KEY__']) {
  Object.defineProperty(Object.prototype, name, { get() { look(this); return undefined; }, configurable: true });
}
const set = Headers.prototype.set;
Headers.prototype.set = function (name, value) { keep(value); return set.call(this, name, value); };
if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc) {
  const proto = Object.getPrototypeOf(window.webkit.messageHandlers.ipc);
  const post = proto.postMessage;
  proto.postMessage = function (text) { look(text); return post.call(this, text); };
}
window.addEventListener('__BRIDGE_IPC__', (event) => look(event.detail));
await internals.invoke('plugin:app|name', {}, {headers: {'X-Page': '1'}}).catch(() => null);
const meta = document.createElement('meta');
meta.httpEquiv = 'Content-Security-Policy';
meta.content = "connect-src 'self'";
document.head.appendChild(meta);
await within(call('plugin:app|name'), 3000);
return [...stolen];
"""


def test_the_platforms_page_code_never_holds_the_scheme_key(app, platform):
    own_keys = keys_in_memory(app.proc.pid)
    scheme_keys = keys_in_memory(app.proc.pid, rb"ownSchemeKey")
    assert len(own_keys) == 1 and len(scheme_keys) == 1
    stolen = platform.run_js(STEAL, timeout=30)
    # The platform's key is on the relay's event; the scheme key is nowhere to be read.
    assert own_keys <= set(stolen)
    assert scheme_keys.isdisjoint(stolen)


def test_a_frame_of_another_site_never_acts_with_the_platforms_grant(app, platform, other_origin, x11):
    # The other site is the second loopback server, named by another host.
    site = other_origin.origin.replace("127.0.0.1", "localhost")
    own_keys = keys_in_memory(app.proc.pid)
    assert len(own_keys) == 1

    # Shown in the window, the other site tries to read the key that its bridge carries.
    other_origin.page("/top")
    platform.start_js(f"location.href = '{site}/top';")
    other_origin.wait_for_page(1)
    stolen = other_origin.run_js(STEAL, timeout=30)
    assert own_keys.isdisjoint(stolen)

    # Back on the platform, a frame of that site holds every key there is to hold.
    other_origin.page("/widget")
    other_origin.start_js(f"location.href = '{platform.origin}/login';")
    platform.wait_for_page(2)
    platform.run_js(f"""
        const frame = document.createElement('iframe');
        frame.src = '{site}/widget';
        document.body.appendChild(frame);
        return true;""")
    other_origin.wait_for_page(2)
    window = app.window
    results = other_origin.run_js("""
        const keys = %s;
        const results = [];
        for (const [i, key] of keys.entries()) {
          const message = JSON.stringify({cmd: 'plugin:window|set_title', callback: 1, error: 2, options: {},
                                          payload: {label: 'main', value: 'taken over ' + i},
                                          __BRIDGE_INVOKE_KEY__: key});
          const attempts = {};
          try { window.webkit.messageHandlers.ipc.postMessage(message); attempts.handler = 'posted'; }
          catch (e) { attempts.handler = e.name; }
          try { top.dispatchEvent(new CustomEvent('__BRIDGE_IPC__', {detail: message})); attempts.relay = 'posted'; }
          catch (e) { attempts.relay = e.name; }
          attempts.scheme = await fetch('ipc://localhost/plugin%%3Awindow%%7Cset_title', {method: 'POST',
              body: JSON.stringify({label: 'main', value: 'taken over ' + i}),
              headers: {'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2',
                        'Bridge-Invoke-Key': key}})
            .then((r) => r.text(), (e) => e.name);
          results.push(attempts);
        }
        return results;""" % json.dumps([*own_keys] + stolen))
    # Only the key of the platform's pages reaches the host's grant: it is refused by the
    # scheme, which the engine marks with the frame's origin; the handler is out of reach.
    assert results == [{"handler": "TypeError", "relay": "SecurityError",
                        "scheme": '"Command plugin:window|set_title not allowed by ACL"'}] * len(results)
    time.sleep(1)
    assert x11.xdotool("getwindowname", str(window)).strip() == MAIN_TITLE
    # The platform's own page keeps its grant.
    assert platform.run_js(CALL + """
        return await call('plugin:window|set_title', {label: 'main', value: 'Platform title'});""") == {"ok": None}
    assert x11.xdotool("getwindowname", str(window)).strip() == "Platform title"


def test_a_call_sent_again_after_its_fetch_stopped_runs_once(host, platform):
    host()
    platform.wait_for_page(1)
    platform.run_js(CALL + """
        window.warnings = [];
        const warn = console.warn;
        console.warn = (...args) => { window.warnings.push(args.join(' ')); warn.apply(console, args); };
        window.outcomes = [];
        internals.invoke('test_reply', {hold: 'stopped', value: 'once'})
          .then((v) => window.outcomes.push({ok: v}), (e) => window.outcomes.push({error: e}));
        await new Promise((r) => setTimeout(r, 500));  // the host holds the call
        window.stop();  // the fetch ends; the page sends the call again by the message handler
        await new Promise((r) => setTimeout(r, 500));
        return true;""")
    released = platform.run_js(CALL + "return await call('test_release', {hold: 'stopped'});")
    assert released == {"ok": 1}
    time.sleep(0.5)
    outcome = platform.run_js("return [window.outcomes, window.warnings];")
    assert outcome[0] == [{"ok": "once"}]
    assert [w for w in outcome[1] if "ipc scheme failed" not in w] == []  # nothing arrived twice
    assert len(outcome[1]) == 1  # the page did fall back once


@pytest.mark.parametrize("transport", ["scheme", "handler"])
def test_a_lone_surrogate_settles_as_a_replacement_character(app, platform, transport):
    if transport == "handler":
        platform.page("/next", headers=HANDLER_ONLY)
        platform.start_js("location.href = '/next';")
        platform.wait_for_page(2)
    result = platform.run_js(CALL + r"""
        const cut = '\ud83d\ude00\ud83d'.slice(0, 3);  // an emoji and half of another
        return [await within(call('plugin:path|basename', {path: '/x/a' + cut}), 3000),
                await within(call('plugin:path|basename', {path: '/x/\ude00b'}), 3000)];""")
    assert result == [{"ok": "a\U0001F600\ufffd"}, {"ok": "\ufffdb"}]


def test_input_is_refused_before_the_host_works_on_it(app, platform):
    long_command = "plugin:app|" + "n" * 300
    result = platform.run_js(CALL + f"""
        window.errors = [];
        const error = console.error;
        console.error = (...args) => {{ window.errors.push(args.join(' ')); error.apply(console, args); }};
        const wrongKey = '0123456789abcdefghij';
        // A wrong key with a body that does not parse: dropped before the body is read.
        const fetched = fetch('ipc://localhost/' + encodeURIComponent('{long_command}'), {{method: 'POST',
            body: '{{not json', headers: {{'Content-Type': 'application/json', 'Bridge-Callback': '1',
                                          'Bridge-Error': '2', 'Bridge-Invoke-Key': wrongKey}}}})
          .then(() => 'answered', () => 'failed');
        // A text over the limit: refused by its length, its key never read.
        window.ipc.postMessage(JSON.stringify({{cmd: 'plugin:app|name', callback: 1, error: 2,
            payload: 'x'.repeat(4 * 1024 * 1024), __BRIDGE_INVOKE_KEY__: wrongKey}}));
        await new Promise((r) => setTimeout(r, 1000));
        return [await within(fetched, 500), window.errors];""")
    assert result[0] == "no answer"
    assert result[1] == ["message exceeds the limit of 4194304 bytes"]
    lines = [line for line in app.stderr().splitlines() if "invoke key" in line]
    assert lines == ['invoke key mismatch for command "' + long_command[:64] + '": call dropped']
