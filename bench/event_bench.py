#!/usr/bin/python3
"""Events per second from a page's `emit` to its own listener, through the real program:
one event at a time (each awaited at the listener before the next is emitted), and a
burst of 1000 emitted at once. The floor is the cheapest round trip the bridge has, one
`plugin:app|name` call awaited at a time, measured in the same page of the same run.
Prints figures; asserts nothing.

    bench/event_bench.py --binary build/test/talvero-desktop --origin http://127.0.0.1:38417
"""
import argparse
import statistics
from urllib.parse import urlsplit

from benchlib import Launched, Session
from platform_server import PlatformServer

SETUP = """
const event = window.__BRIDGE__.event;
window.benchNext = () => {};
window.benchCount = 0;
await event.listen('bench-one', () => window.benchNext());
await event.listen('bench-burst', () => { window.benchCount += 1; window.benchNext(); });
return true;
"""

ONE_AT_A_TIME = """
const event = window.__BRIDGE__.event;
const start = performance.now();
for (let i = 0; i < %(n)d; i++) {
  const heard = new Promise((resolve) => { window.benchNext = resolve; });
  await Promise.all([event.emit('bench-one', i), heard]);
}
return performance.now() - start;
"""

BURST = """
const event = window.__BRIDGE__.event;
window.benchCount = 0;
const all = new Promise((resolve) => {
  window.benchNext = () => { if (window.benchCount === %(n)d) resolve(); };
});
const start = performance.now();
const sent = [];
for (let i = 0; i < %(n)d; i++) sent.push(event.emit('bench-burst', {i}));
await Promise.all([all, ...sent]);
return performance.now() - start;
"""

FLOOR = """
const invoke = window.__BRIDGE_INTERNALS__.invoke;
const start = performance.now();
for (let i = 0; i < %(n)d; i++) await invoke('plugin:app|name');
return performance.now() - start;
"""


def rate(platform, script, n, runs):
    """Median events (or calls) per second over `runs` runs."""
    return statistics.median(n / (platform.run_js(script % {"n": n}, timeout=300) / 1000) for _ in range(runs))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sequential", type=int, default=1000)
    parser.add_argument("--burst", type=int, default=1000)
    args = parser.parse_args()

    session = Session()
    platform = PlatformServer(urlsplit(args.origin).port)
    program = None
    try:
        platform.page("/login")
        program = Launched(session, [args.binary])
        platform.wait_for_page(1, timeout=120)
        platform.run_js(SETUP)
        platform.run_js(FLOOR % {"n": 50})  # warm-up
        floor = rate(platform, FLOOR, args.sequential, args.runs)
        one = rate(platform, ONE_AT_A_TIME, args.sequential, args.runs)
        burst = rate(platform, BURST, args.burst, args.runs)
    finally:
        if program:
            program.stop()
        platform.close()
        session.close()

    print(f"events from emit to the page's listener, median of {args.runs} runs")
    print(f"{'mode':<28} {'per second':>11} {'vs floor':>9}")
    print(f"{'floor: app|name, awaited':<28} {floor:>11.0f} {1:>9.2f}")
    print(f"{'one at a time':<28} {one:>11.0f} {one / floor:>9.2f}")
    print(f"{f'burst of {args.burst}':<28} {burst:>11.0f} {burst / floor:>9.2f}")


if __name__ == "__main__":
    main()
