#!/usr/bin/python3
"""Latency of one desktop notification through the real program: from the page's
`new Notification(...)` to the stand-in notification server receiving Notify, one
notification at a time. The floor is a bare D-Bus client in its own process doing the
same exchange (new connection, Notify, close), measured against the same server in the
same run. Prints figures; asserts nothing.

    bench/notification_bench.py --binary build/test/talvero-desktop --origin http://127.0.0.1:38417
"""
import argparse
import statistics
import subprocess
import time
from urllib.parse import urlsplit

from benchlib import Launched, Session
from notification_server import NotificationServer
from platform_server import PlatformServer

# Sends one notification and returns when it was sent, in ms since the epoch.
PAGE_SEND = """
const sent = performance.timeOrigin + performance.now();
new Notification(%(title)s);
return sent;
"""

# The floor: one new connection per notification, Notify, wait for the reply, close.
# Reads titles on stdin and prints the send time (ms since the epoch) of each.
FLOOR_CLIENT = r"""
import sys, time
from gi.repository import Gio, GLib
flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
for line in sys.stdin:
    sent = time.time() * 1000
    connection = Gio.DBusConnection.new_for_address_sync(sys.argv[1], flags, None, None)
    connection.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         GLib.Variant("(susssasa{sv}i)", ("floor", 0, "floor", line.strip(), "", [], {}, -1)),
                         GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
    connection.close_sync(None)
    print(sent, flush=True)
"""


def received_ms(server, count):
    """Arrival time of call number `count` (the latest), in ms since the epoch."""
    return server.wait_calls(count, timeout=30)[-1]["received"] * 1000


def page_latencies(platform, server, n, warmup):
    latencies = []
    for i in range(warmup + n):
        before = len(server.calls())  # the call may arrive before run_js returns
        sent = platform.run_js(PAGE_SEND % {"title": repr(f"page {i}")})
        latency = received_ms(server, before + 1) - sent
        if i >= warmup:
            latencies.append(latency)
    return latencies


def floor_latencies(address, server, n, warmup):
    client = subprocess.Popen(["/usr/bin/python3", "-c", FLOOR_CLIENT, address], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    latencies = []
    try:
        for i in range(warmup + n):
            before = len(server.calls())
            client.stdin.write(f"floor {i}\n")
            client.stdin.flush()
            sent = float(client.stdout.readline())
            latency = received_ms(server, before + 1) - sent
            if i >= warmup:
                latencies.append(latency)
    finally:
        client.stdin.close()
        client.wait(10)
    return latencies


def summary(latencies):
    ordered = sorted(latencies)
    return statistics.median(ordered), ordered[max(0, int(len(ordered) * 0.95) - 1)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("-n", type=int, default=100)
    parser.add_argument("--warmup", type=int, default=5)
    args = parser.parse_args()

    session = Session()
    platform = PlatformServer(urlsplit(args.origin).port)
    server = NotificationServer(session.bus_address)
    try:
        program = Launched(session, [args.binary])
        try:
            platform.wait_for_page(1, timeout=60)
            time.sleep(1)  # let the start-up permission query and the page settle
            ours = page_latencies(platform, server, args.n, args.warmup)
        finally:
            program.stop()
        floor = floor_latencies(session.bus_address, server, args.n, args.warmup)
    finally:
        server.close()
        platform.close()
        session.close()

    ours_median, ours_p95 = summary(ours)
    floor_median, floor_p95 = summary(floor)
    print(f"Notification, page call to Notify received by the server, {args.n} one after the other")
    print(f"{'':<28} {'median ms':>10} {'p95 ms':>8}")
    print(f"{'talvero-desktop (page)':<28} {ours_median:>10.1f} {ours_p95:>8.1f}")
    print(f"{'floor (bare D-Bus client)':<28} {floor_median:>10.1f} {floor_p95:>8.1f}")
    print(f"ratio to the floor: median {ours_median / floor_median:.1f}x, p95 {ours_p95 / floor_p95:.1f}x")


if __name__ == "__main__":
    main()
