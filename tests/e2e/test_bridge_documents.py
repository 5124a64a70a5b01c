"""A document is judged by its security origin, in the real program."""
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
