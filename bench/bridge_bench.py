#!/usr/bin/python3
"""Throughput and latency of one trivial page call through the real program, by each
transport, against the engine's floor for that transport: a bare WebKitGTK window whose
host does nothing but answer (bench/floor_scheme.c, bench/floor_message.c). All four run
at once under one Xvfb and are measured in turn, run after run: 2000 calls one after the
other, and 1000 in flight at once. Prints medians and ratios; asserts nothing.

    bench/bridge_bench.py --binary build/test/talvero-desktop --floors build/test/bench \\
        --origin http://127.0.0.1:38417
"""
import argparse
import os
import statistics
from urllib.parse import urlsplit

from benchlib import Launched, Session
from platform_server import PlatformServer

OURS = "const call = () => window.__BRIDGE_INTERNALS__.invoke('plugin:app|name');"

# The page half of each floor: one call is one message, or one fetch.
FLOOR_MESSAGE = """
if (!window.__floorCall) {
  const pending = new Map();
  let next = 0;
  window.__floorReply = (id, value) => { const resolve = pending.get(id); pending.delete(id); resolve(value); };
  window.__floorCall = () => new Promise((resolve) => {
    const id = ++next;
    pending.set(id, resolve);
    window.webkit.messageHandlers.floor.postMessage(String(id));
  });
}
const call = window.__floorCall;
"""
FLOOR_SCHEME = """
const call = () => fetch('floor://localhost/name', { method: 'POST', body: '{}' }).then((r) => r.json());
"""

SEQUENTIAL = """
%(setup)s
if (await call() !== 'Talvero') throw new Error('wrong answer');  // warm-up
const start = performance.now();
for (let i = 0; i < %(n)d; i++) await call();
return { total: performance.now() - start };
"""

IN_FLIGHT = """
%(setup)s
if (await call() !== 'Talvero') throw new Error('wrong answer');
const latencies = [];
const start = performance.now();
const answers = await Promise.all(Array.from({ length: %(n)d }, () => {
  const t = performance.now();
  return call().then((v) => { latencies.push(performance.now() - t); return v; });
}));
if (answers.some((v) => v !== 'Talvero')) throw new Error('wrong answer');
return { total: performance.now() - start, latencies };
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--floors", required=True, help="folder of the built floor programs")
    parser.add_argument("--origin", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sequential", type=int, default=2000)
    parser.add_argument("--in-flight", type=int, default=1000)
    args = parser.parse_args()

    session = Session()
    platform = PlatformServer(urlsplit(args.origin).port)
    floor_url = args.origin + "/floor"
    platform.page("/floor")
    blocked = {"Content-Type": "text/html; charset=utf-8", "Content-Security-Policy": "connect-src 'self'"}
    # (transport, program, argv, page route headers for the program's /login, call setup)
    subjects = [
        ("scheme", "floor", [os.path.join(args.floors, "floor_scheme"), floor_url], None, FLOOR_SCHEME),
        ("scheme", "Talvero", [args.binary], {}, OURS),
        ("message handler", "floor", [os.path.join(args.floors, "floor_message"), floor_url], None, FLOOR_MESSAGE),
        ("message handler", "Talvero", [args.binary], blocked, OURS),  # a page whose policy blocks the scheme
    ]
    programs, pages = [], []
    seq = {i: [] for i in range(len(subjects))}
    par = {i: [] for i in range(len(subjects))}
    try:
        for _, _, argv, login_headers, _ in subjects:
            if login_headers is not None:
                platform.page("/login", headers=login_headers)
            before = platform.page_count()
            programs.append(Launched(session, argv, own_bus=True))
            platform.wait_for_page(before + 1, timeout=120)
            pages.append(before)
        for _ in range(args.runs):
            for i, subject in enumerate(subjects):
                result = platform.run_js(SEQUENTIAL % {"setup": subject[4], "n": args.sequential}, 300, pages[i])
                seq[i].append(result["total"] / args.sequential)
            for i, subject in enumerate(subjects):
                result = platform.run_js(IN_FLIGHT % {"setup": subject[4], "n": args.in_flight}, 300, pages[i])
                latencies = sorted(result["latencies"])
                par[i].append((args.in_flight / (result["total"] / 1000), statistics.mean(latencies),
                               latencies[int(len(latencies) * 0.95) - 1]))
    finally:
        for program in programs:
            program.stop()
        platform.close()
        session.close()

    print(f"plugin:app|name ('Talvero') against the engine's floor, median of {args.runs} interleaved runs")
    print(f"{'transport':<16} {'program':<8} {'sequential ms':>13} {'calls/s':>8} "
          f"{f'{args.in_flight} in flight calls/s':>24} {'mean ms':>8} {'p95 ms':>7}")
    medians = {}
    for i, (transport, program, _, _, _) in enumerate(subjects):
        latency = statistics.median(seq[i])
        rate, mean, p95 = (statistics.median(r[k] for r in par[i]) for k in range(3))
        medians[i] = (latency, rate)
        print(f"{transport:<16} {program:<8} {latency:>13.3f} {1000 / latency:>8.0f} {rate:>24.0f} {mean:>8.1f} {p95:>7.0f}")
    print()
    print("Talvero / floor: sequential latency (goal <= 1.15), calls/s in flight (goal >= 1)")
    for floor, ours in ((0, 1), (2, 3)):
        print(f"  {subjects[ours][0]:<16} latency {medians[ours][0] / medians[floor][0]:.2f}, "
              f"in flight {medians[ours][1] / medians[floor][1]:.2f}")


if __name__ == "__main__":
    main()
