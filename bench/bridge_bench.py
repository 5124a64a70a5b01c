#!/usr/bin/python3
"""Throughput and latency of one trivial page call ("plugin:app|name") through the real
program: by the ipc scheme and by the message handler, one call at a time and 1000 in
flight. Prints figures; asserts nothing.

    bench/bridge_bench.py --binary build/test/talvero-desktop --origin http://127.0.0.1:38417
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
from urllib.parse import urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from conftest import Environment, Program  # noqa: E402
from platform_server import PlatformServer  # noqa: E402
from x11 import X11  # noqa: E402

SEQUENTIAL = """
const invoke = window.__BRIDGE_INTERNALS__.invoke;
await invoke('plugin:app|name');  // warm-up, and the fallback decision on a blocked page
const latencies = [];
const start = performance.now();
for (let i = 0; i < %(n)d; i++) {
  const t = performance.now();
  await invoke('plugin:app|name');
  latencies.push(performance.now() - t);
}
return {total: performance.now() - start, latencies};
"""

IN_FLIGHT = """
const invoke = window.__BRIDGE_INTERNALS__.invoke;
await invoke('plugin:app|name');
const latencies = [];
const start = performance.now();
await Promise.all(Array.from({length: %(n)d}, () => {
  const t = performance.now();
  return invoke('plugin:app|name').then(() => latencies.push(performance.now() - t));
}));
return {total: performance.now() - start, latencies};
"""


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        return xvfb, ":" + f.readline().strip()


def measure(platform, script, n, runs):
    """Median over runs of: calls per second, mean latency and 95th percentile latency
    (ms). Pages see time in whole milliseconds, so a sequential call's mean latency is
    taken from the total time, and the percentile only means something in flight."""
    rates, means, p95s = [], [], []
    for _ in range(runs):
        result = platform.run_js(script % {"n": n}, timeout=300)
        lat = sorted(result["latencies"])
        rates.append(n / (result["total"] / 1000))
        means.append(statistics.mean(lat))
        p95s.append(lat[int(len(lat) * 0.95) - 1])
    return statistics.median(rates), statistics.median(means), statistics.median(p95s)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sequential", type=int, default=2000)
    parser.add_argument("--in-flight", type=int, default=1000)
    args = parser.parse_args()

    xvfb, display = start_xvfb()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    platform = PlatformServer(urlsplit(args.origin).port)
    x11 = X11(display)
    rows = []
    try:
        for transport, headers in (("scheme", {}), ("message handler", {"Content-Security-Policy": "connect-src 'self'"})):
            platform.page("/login", headers=headers)
            pages_before = platform.page_count()
            with tempfile.TemporaryDirectory() as root:
                program = Program(args.binary, Environment(root, display, address), x11)
                try:
                    platform.wait_for_page(pages_before + 1, timeout=60)
                    seq = measure(platform, SEQUENTIAL, args.sequential, args.runs)
                    par = measure(platform, IN_FLIGHT, args.in_flight, args.runs)
                finally:
                    program.stop()
            rows.append((transport, "sequential", seq[0], 1000 / seq[0], None))
            rows.append((transport, f"{args.in_flight} in flight", *par))
    finally:
        platform.close()
        bus.terminate()
        xvfb.terminate()

    print(f"plugin:app|name through the real program, median of {args.runs} runs")
    print(f"{'transport':<16} {'mode':<14} {'calls/s':>9} {'mean ms':>9} {'p95 ms':>8}")
    for transport, mode, rate, mean, p95 in rows:
        p95_text = "-" if p95 is None else f"{p95:.0f}"
        print(f"{transport:<16} {mode:<14} {rate:>9.0f} {mean:>9.2f} {p95_text:>8}")


if __name__ == "__main__":
    main()
