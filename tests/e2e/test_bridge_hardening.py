"""Calls bound to their document, every call settled, the committed document's origin,
bounded input, and a stress run. These drive the test host, the program built with a
few extra page commands that hold calls open or let them go (tests/host)."""
import json
import time

import pytest

from conftest import resident_kib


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
    # handler before it goes; that copy joins the held call. (A copy that reached the
    # host only after the new document's commit would count as the new document's.)
    released = platform.run_js(CALL + "return await call('test_release', {hold: 'late'});")
    assert released["ok"] >= 2
    time.sleep(0.5)
    seen = platform.run_js("return window.seen;")
    # Nothing of the old page's calls arrived: no callback ran, no "no callback" warning,
    # no failed fetch of channel data. (A blocked scheme warns once that it falls back.)
    assert [s for s in seen if "ipc scheme failed" not in str(s)] == []
    assert program.proc.poll() is None


# Sends `n` calls by the ipc scheme, then blocks the scheme with a content-security
# policy added at run time, so that `n` more calls are refused by the scheme (one
# violation each) and go through the message handler: 2n calls in flight at once,
# half by each transport.
SPLIT = CALL + """
window.violations = 0;
document.addEventListener('securitypolicyviolation', () => { window.violations += 1; });
function callBoth(n, args) {
  const calls = Array.from({length: n}, (_, i) => internals.invoke('test_reply', args(i)));
  const meta = document.createElement('meta');
  meta.httpEquiv = 'Content-Security-Policy';
  meta.content = "connect-src 'self'";
  document.head.appendChild(meta);
  return calls.concat(Array.from({length: n}, (_, i) => internals.invoke('test_reply', args(n + i))));
}
"""


def test_stress_ten_thousand_calls_and_reloads_with_pending_calls(host, platform):
    program = host()
    platform.wait_for_page(1)
    platform.run_js(WATCH_IDS % "[]")
    result = platform.run_js(SPLIT + """
        const values = await Promise.all(callBoth(5000, (i) => ({value: i})));
        return {count: values.length, wrong: values.filter((v, i) => v !== i).length,
                violations: window.violations};""", timeout=300)
    assert result == {"count": 10000, "wrong": 0, "violations": 5000}
    # No call was answered twice (a second answer finds no callback and warns).
    assert [s for s in platform.run_js("return window.seen;") if "ipc scheme failed" not in s] == []

    sizes = [resident_kib(program)]
    for round_number in range(3):
        platform.run_js(SPLIT + f"""
            callBoth(500, (i) => ({{hold: 'reload', value: i, fill: i % 2 ? 20000 : 0}}));
            await new Promise((r) => setTimeout(r, 500));  // let them reach the host
            return true;""", timeout=60)
        # Not in the same script: the reload may take the page before its result is sent.
        platform.start_js("location.reload();")
        platform.wait_for_page(round_number + 2, timeout=60)
        platform.run_js(WATCH_IDS % "[]")
        released = platform.run_js(CALL + "return await call('test_release', {hold: 'reload'});")
        assert released["ok"] >= 1000
        time.sleep(0.5)
        assert platform.run_js("return window.seen;") == []
        sizes.append(resident_kib(program))
    print(f"\nresident memory of the program after 10,000 calls and after each of 3 reloads "
          f"with 1,000 pending calls: {', '.join(f'{s / 1024:.0f} MiB' for s in sizes)}")
    assert program.proc.poll() is None


@pytest.mark.parametrize("transport", ["scheme", "handler"])
def test_a_document_is_judged_by_its_own_origin_while_a_load_is_pending(
        host, platform, other_origin, transport):
    host()
    platform.wait_for_page(1)

    def slow(request):
        time.sleep(5)
        return 204, {}, b""  # no content: the foreign page stays

    platform.routes["/slow"] = slow
    other_origin.page("/elsewhere", headers=HANDLER_ONLY if transport == "handler" else None)
    platform.start_js(f"location.href = '{other_origin.origin}/elsewhere';")
    other_origin.wait_for_page(1)
    # The navigation cancels the driver's own requests, so the job may run again: the
    # first run keeps its answer for a later one.
    result = other_origin.run_js(CALL + f"""
        if (!window.pendingRun) {{
          window.pendingRun = (async () => {{
            location.href = '{platform.origin}/slow';
            await new Promise((r) => setTimeout(r, 1500));  // the platform's page is loading
            return [await call('plugin:app|name'), await call('test_reply', {{value: 1}})];
          }})();
        }}
        return await window.pendingRun;""", timeout=40)
    assert result == [{"error": "Command plugin:app|name not allowed by ACL"}, {"ok": 1}]


# ---- a call runs once, whatever page code sends again ---------------------------------

# The key of the platform's pages, as their own code sees it on the relay event of a
# call that goes through the message handler.
READ_KEY = CALL + """
let key = null;
window.addEventListener('__BRIDGE_IPC__', (event) => { key = JSON.parse(event.detail).__BRIDGE_INVOKE_KEY__; });
await call('plugin:app|name');
return key;
"""

# Sends `test_count` by hand with fixed callback ids and the document's token (without
# it, no reply is delivered into the page), by either transport, then the same call
# again after `others` other calls have been answered. Every run of it answers the next
# count of the process: the count after the first answer tells whether a copy ran. (A
# call sent by hand by the scheme has no body read: the command takes none.)
RESENDS = CALL + """
const key = %s;
const send = {
  handler(callback, error) {
    const answer = new Promise((resolve) => {
      internals.callbacks.set(callback, (value) => resolve({ok: value}));
      internals.callbacks.set(error, (value) => resolve({error: value}));
    });
    window.ipc.postMessage(JSON.stringify({cmd: 'test_count', callback, error, payload: {},
                                           options: {}, __BRIDGE_INVOKE_KEY__: key,
                                           __BRIDGE_DOCUMENT__: internals.documentToken}));
    return answer;
  },
  async scheme(callback, error) {
    const response = await fetch('ipc://localhost/test_count', {method: 'POST', body: '{}',
        headers: {'Content-Type': 'application/json', 'Bridge-Callback': '' + callback,
                  'Bridge-Error': '' + error, 'Bridge-Invoke-Key': key,
                  'Bridge-Document': internals.documentToken}});
    const value = await response.json();
    return response.headers.get('Bridge-Response') === 'ok' ? {ok: value} : {error: value};
  },
};
const results = [];
let id = 70000;
for (const [first, again, others] of %s) {
  id += 2;
  const answers = [await send[first](id, id + 1)];
  await Promise.all(Array.from({length: others}, () => call('plugin:app|name')));
  answers.push(await send[again](id, id + 1), await send[again](id, id + 1));
  const next = (await call('test_count')).ok;
  results.push({answers, ran: next - answers[0].ok});
}
return results;
"""


def test_a_call_sent_again_by_page_code_never_runs_twice(host, platform):
    platform.page("/login", headers=HANDLER_ONLY)
    platform.page("/plain")
    host()
    key = platform.run_js(READ_KEY)
    assert isinstance(key, str) and len(key) == 20
    platform.start_js("location.href = '/plain';")
    platform.wait_for_page(2)
    answered = {"error": "the call has been answered already"}
    # The first call, how it is sent again, and how many other scheme answers pass first
    # (more than the host keeps replies for).
    sequences = [["handler", "handler", 0], ["handler", "scheme", 0], ["scheme", "handler", 0],
                 ["scheme", "scheme", 0], ["scheme", "scheme", 5000], ["scheme", "handler", 5000]]
    results = platform.run_js(RESENDS % (json.dumps(key), json.dumps(sequences)), timeout=120)
    outcome = []
    for result in results:
        rid = result["answers"][0]["ok"]
        outcome.append([{"ok": "rid"} if a == {"ok": rid} else a for a in result["answers"]] + [result["ran"]])
    kept = [{"ok": "rid"}] * 3 + [1]
    assert outcome == [
        [{"ok": "rid"}, answered, answered, 1],
        [{"ok": "rid"}, answered, answered, 1],
        kept,
        kept,
        [{"ok": "rid"}, answered, answered, 1],
        [{"ok": "rid"}, answered, answered, 1],
    ]


# ---- no request body crashes the program ----------------------------------------------

# Sends kinds of body by the ipc scheme: for each [label, command, key header (or null:
# no bridge headers at all), kinds (all when absent)], what the page sees of each kind.
SEND_BODIES = """
const bodies = {
  blob: () => new Blob(['a']),
  'typed blob': () => new Blob(['{}'], {type: 'application/json'}),
  file: () => new File(['{}'], 'a.json', {type: 'application/json'}),
  'form data with a file': () => { const f = new FormData(); f.append('f', new Blob(['a']), 'a.bin'); return f; },
  stream: () => new ReadableStream({start(c) { c.enqueue(new Uint8Array([1])); c.close(); }}),
  empty: () => '',
};
const results = {};
let id = 1000;
for (const [label, command, keyed, kinds] of %s) {
  results[label] = {};
  for (const [kind, body] of Object.entries(bodies)) {
    if (kinds && !kinds.includes(kind)) continue;
    const init = {method: 'POST', body: body(), headers: Object.assign({}, keyed, keyed && {
      'Bridge-Callback': '' + id++, 'Bridge-Error': '' + id++}), duplex: 'half'};
    results[label][kind] = await fetch('ipc://localhost/' + encodeURIComponent(command), init)
      .then(async (r) => [r.status, r.headers.get('Bridge-Response'), await r.text()], (e) => e.name);
  }
}
return results;
"""


def test_no_request_body_crashes_the_program(launch, platform, other_origin):
    platform.page("/login", headers=HANDLER_ONLY)
    platform.page("/plain")
    other_origin.page("/keyed", headers=HANDLER_ONLY)
    other_origin.page("/plain")
    app = launch()
    own_key = platform.run_js(READ_KEY)
    platform.start_js(f"location.href = '{other_origin.origin}/keyed';")
    other_origin.wait_for_page(1)
    remote_key = other_origin.run_js(READ_KEY)
    other_origin.start_js("location.href = '/plain';")
    other_origin.wait_for_page(2)

    def run(page, code):
        try:
            return page.run_js(code, timeout=60)
        finally:
            assert app.proc.poll() is None, f"the program ended with {app.proc.returncode}"

    def send(page, rows):
        return run(page, SEND_BODIES % json.dumps(rows))

    seen = send(other_origin, [
        ["no key", "plugin:app|name", None],
        ["remote, allowed", "open_downloads_folder", {"Bridge-Invoke-Key": remote_key}],
        ["remote, refused", "plugin:app|name", {"Bridge-Invoke-Key": remote_key}],
    ])
    other_origin.start_js(f"location.href = '{platform.origin}/plain';")
    platform.wait_for_page(2)
    # The platform's own page code holds the key that it read on the relay's event, but
    # not the scheme key that only its bridge sends: its bodies are never read.
    seen |= send(platform, [
        ["own, refused", "plugin:window|destroy", {"Bridge-Invoke-Key": own_key}],
        ["own, allowed", "plugin:app|name", {"Bridge-Invoke-Key": own_key}],
        ["own, window", "plugin:window|title", {"Bridge-Invoke-Key": own_key}],
    ])
    # Its bridge's own calls still carry their bodies; a call by hand runs without one.
    own = run(platform, CALL + """
        const byHand = await fetch('ipc://localhost/plugin%3Awindow%7Cset_title', {method: 'POST',
            body: JSON.stringify({value: 'by hand'}), headers: {'Content-Type': 'application/json',
            'Bridge-Callback': '1', 'Bridge-Error': '2', 'Bridge-Invoke-Key': KEY}}).then((r) => r.text());
        // A Blob dressed as an ArrayBuffer, handed to the bridge itself.
        const dressed = new Blob(['{}']);
        Object.setPrototypeOf(dressed, ArrayBuffer.prototype);
        const fromDressed = await call('plugin:app|name', dressed);
        return [await call('plugin:app|name'), await call('plugin:window|title'),
                await call('plugin:window|set_title', {value: 'read'}), byHand, await call('plugin:window|title'),
                fromDressed];
    """.replace("KEY", json.dumps(own_key)))
    name, title = own[0]["ok"], own[1]["ok"]
    assert isinstance(name, str) and isinstance(title, str)
    assert own[2:] == [{"ok": None}, json.dumps("command set_title missing required key value"), {"ok": "read"},
                       {"ok": name}]

    def acl(command):
        return [200, "error", json.dumps(f"Command {command} not allowed by ACL")]

    no_key = [500, None, "missing Bridge-Invoke-Key header"]
    form_data = [500, None, "content type multipart/form-data is not implemented"]
    text = [500, None, "content type text/plain is not implemented"]
    # The engine refuses a stream in the page; every other body is answered by the
    # call's headers, never read: refused by the key, the grant or the content type, or
    # run without arguments.
    kinds = ["blob", "typed blob", "file", "form data with a file", "stream", "empty"]

    def row(answer, form=form_data, empty=text):
        return dict(zip(kinds, [answer] * 3 + [form, "NotSupportedError", empty]))

    assert seen == {
        "no key": row(no_key, no_key, no_key),
        "remote, allowed": row([200, "ok", "null"]),
        "remote, refused": row(acl("plugin:app|name")),
        "own, refused": row(acl("plugin:window|destroy")),
        "own, allowed": row([200, "ok", json.dumps(name)]),
        "own, window": row([200, "ok", json.dumps(title)]),
    }
