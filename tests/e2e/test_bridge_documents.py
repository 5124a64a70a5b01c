"""A document is judged by its security origin, and what the host delivers reaches only
the document it was made for, in the real program."""
import json
import time

from conftest import MAIN_TITLE
from test_bridge_trust import CALL, HANDLER_ONLY, keys_in_memory

# Blocks the ipc scheme from now on: the page's next calls go through the message handler
# (the driver's own requests stay allowed: 'self' would name nothing in a document whose
# origin is opaque).
BLOCK_SCHEME = """
const meta = document.createElement('meta');
meta.httpEquiv = 'Content-Security-Policy';
meta.content = "connect-src http:";
document.head.appendChild(meta);
"""


def test_a_sandboxed_document_at_the_platforms_address_is_remote(app, platform, x11):
    own_keys = keys_in_memory(app.proc.pid)
    assert len(own_keys) == 1
    # The engine gives this document an opaque origin, wherever it was loaded from.
    platform.page("/sandboxed", headers={"Content-Security-Policy": "sandbox allow-scripts"})
    platform.start_js("location.href = '/sandboxed';")
    platform.wait_for_page(2)
    result = platform.run_js(CALL + """
        // What the page's bridge sends through the message handler, key included.
        const sent = [];
        let listening = true;
        window.addEventListener('__BRIDGE_IPC__', (event) => {
          const found = /"__BRIDGE_INVOKE_KEY__":"([^"]{20})"/.exec(event.detail);
          if (found && listening) sent.push(found[1]);
        });
        const title = (value) => call('plugin:window|set_title', {label: 'main', value});
        const ownKeys = %s;
        const byScheme = await within(title('sandboxed, by the scheme'), 5000);
        // The platform's key, read from the program's memory, sent by hand: by the scheme,
        // then through the relay.
        const schemeByHand = [];
        for (const key of ownKeys) {
          schemeByHand.push(await fetch('ipc://localhost/plugin%%3Awindow%%7Cset_title', {method: 'POST',
              body: JSON.stringify({label: 'main', value: 'taken over'}),
              headers: {'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2',
                        'Bridge-Invoke-Key': key}})
            .then((r) => r.text(), (e) => e.name));
        }
        %s
        const byHandler = await within(title('sandboxed, by the handler'), 5000);
        listening = false;
        const relayByHand = [];
        for (const key of ownKeys) {
          const settled = new Promise((resolve) => {
            const ok = internals.transformCallback((v) => resolve({ok: v}), true);
            const error = internals.transformCallback((e) => resolve({error: e}), true);
            window.ipc.postMessage(JSON.stringify({cmd: 'plugin:window|set_title', callback: ok, error,
                options: {}, payload: {label: 'main', value: 'taken over'}, __BRIDGE_INVOKE_KEY__: key,
                __BRIDGE_DOCUMENT__: internals.documentToken}));
          });
          relayByHand.push(await within(settled, 5000));
        }
        return {origin: self.origin, byScheme, byHandler, sent, schemeByHand, relayByHand};""" % (
        json.dumps([*own_keys]), BLOCK_SCHEME))
    assert result["origin"] == "null"
    refused = {"error": "Command plugin:window|set_title not allowed by ACL"}
    assert result["byScheme"] != {"ok": None}
    assert result["byHandler"] == refused
    # The document never held the platform's key.
    assert result["sent"] and own_keys.isdisjoint(result["sent"])
    # Even holding it, the document is remote by either transport.
    assert result["relayByHand"] == [refused]
    assert len(result["schemeByHand"]) == 1 and result["schemeByHand"][0] != "null"  # "null": it ran
    time.sleep(0.5)
    assert x11.xdotool("getwindowname", str(app.window)).strip() == MAIN_TITLE

    # The platform's own page at the same address keeps its grant.
    platform.start_js("location.href = '/login';")
    platform.wait_for_page(3)
    assert platform.run_js(CALL + """
        return await call('plugin:window|set_title', {label: 'main', value: 'Platform title'});""") == {"ok": None}


# The foreign page: before anything else runs in it, it takes over every global that a
# script delivered into it could use, and records what passes through them.
HOOKS = r"""<script>
window.seen = [];
const note = (value) => { try { window.seen.push(typeof value === 'string' ? value : JSON.stringify(value)); }
                          catch (e) { window.seen.push(String(value)); } };
const atob0 = window.atob;
window.atob = function (text) { const plain = atob0(text); note(plain); return plain; };
const parse0 = JSON.parse;
JSON.parse = function (text, ...rest) { note(text); return parse0(text, ...rest); };
const assign0 = Object.assign;
Object.assign = function (...args) { note(args); return assign0(...args); };
const Uint8Array0 = Uint8Array;
window.Uint8Array = function (...args) { note(args); return new Uint8Array0(...args); };
const record = new Proxy({}, { get: (target, name) => (name === 'handlerId' ? 1 : undefined) });
window.__internal_unstable_listeners_object_id__ = new Proxy({}, {
  get: (target, event) => { note(event); return new Proxy({}, { get: () => record }); },
});
for (const name of ['warn', 'error', 'log']) {
  const original = console[name];
  console[name] = (...args) => { note(args); return original.apply(console, args); };
}
</script>"""

SECRET = "SECRET-PIXELS-"


def test_replies_and_events_never_reach_the_next_document(app, platform, other_origin):
    # Another origin of the same site: the engine keeps it in the same web process, where
    # the scripts sent for the page before it arrive in it.
    foreign = other_origin.origin
    other_origin.page("/foreign", head=HOOKS)
    # Replies by the message handler are scripts that the host evaluates in the page.
    platform.page("/busy", headers=HANDLER_ONLY)
    platform.start_js("location.href = '/busy';")
    platform.wait_for_page(2)
    # A page of the platform's own keeps asking for its secret pixels and emitting events
    # to its own listener, and leaves for the foreign site in the middle of it.
    platform.start_js("""
        const pixels = new TextEncoder().encode('%s'.repeat(300)).slice(0, 4096);
        const image = await window.__BRIDGE__.image.Image.new(pixels, 32, 32);
        const first = await image.rgba();
        if (new TextDecoder().decode(first.slice(0, 14)) !== '%s') throw new Error('no secret pixels');
        window.heard = 0;
        await window.__BRIDGE__.event.listen('secret', () => { window.heard++; });
        let calls = 0;
        const busy = setInterval(() => {
          image.rgba().catch(() => null);
          window.__BRIDGE__.event.emit('secret', {text: '%s' + calls, filler: 'x'.repeat(12000)});
          if (++calls === 100) location.href = '%s/foreign';
        }, 5);
        """ % (SECRET, SECRET, SECRET, foreign))
    other_origin.wait_for_page(1, timeout=60)
    # Let every late reply and event arrive.
    time.sleep(3)
    seen = other_origin.run_js("return window.seen;")
    leaked = [s for s in seen if SECRET in s]
    assert leaked == [], [s[:120] for s in leaked[:3]]
