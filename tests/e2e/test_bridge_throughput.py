"""Many calls in flight at once by each transport: every promise settles once, with
its own answer, however the host groups its replies."""
import pytest

from test_bridge_hardening import HANDLER_ONLY, WATCH_IDS

# 10,000 calls at once: even ones echo their number, odd ones name a command that does
# not exist and are refused with a text that carries the number. A callback that throws,
# registered between them, must not keep the replies around it from their pages.
FLOOD = """
const internals = window.__BRIDGE_INTERNALS__;
const n = 10000;
let settled = 0;
const thrower = internals.transformCallback(() => { throw new Error('page callback failed'); }, true);
const calls = [];
for (let i = 0; i < n; i++) {
  if (i === n / 2) internals.ipc({cmd: 'test_reply', callback: thrower, error: thrower, payload: {value: -1}, options: {}});
  const call = i % 2 ? internals.invoke('nosuch_' + i) : internals.invoke('test_reply', {value: i});
  calls.push(call.then((v) => { settled++; return {ok: v}; }, (e) => { settled++; return {error: e}; }));
}
const results = await Promise.all(calls);
await new Promise((r) => setTimeout(r, 300));  // room for a second answer to show up
const wrong = results.filter((r, i) => JSON.stringify(r) !==
  JSON.stringify(i % 2 ? {error: 'Command nosuch_' + i + ' not found'} : {ok: i})).length;
return {settled, wrong, leftCallbacks: internals.callbacks.size};
"""


@pytest.mark.parametrize("transport", ["scheme", "handler"])
def test_ten_thousand_calls_in_flight_settle_once_with_their_own_answer(host, platform, transport):
    if transport == "handler":
        platform.page("/login", headers=HANDLER_ONLY)
    program = host()
    platform.wait_for_page(1)
    platform.run_js(WATCH_IDS % "[]")
    result = platform.run_js(FLOOD, timeout=300)
    assert result == {"settled": 10000, "wrong": 0, "leftCallbacks": 0}
    # No reply reached a callback that had gone (a second answer would warn).
    seen = [s for s in platform.run_js("return window.seen;") if "ipc scheme failed" not in s]
    assert seen == []
    assert program.proc.poll() is None
