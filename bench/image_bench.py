#!/usr/bin/python3
"""Time of `image|rgba` for a 512 x 512 image (1 MiB of RGBA) against a plain 1 MiB `fetch`
of the same bytes from the test platform, in the same page, by each transport (the ipc
scheme, and the message handler on a page whose policy blocks the scheme). Prints
figures and their ratio; asserts nothing.

    bench/image_bench.py --binary build/test/talvero-desktop --origin http://127.0.0.1:38417
"""
import argparse
import statistics
from urllib.parse import urlsplit

from benchlib import Launched, Session
from platform_server import PlatformServer

SIZE = 512
PIXELS = bytes((i * 31) % 256 for i in range(SIZE * SIZE * 4))

MEASURE = """
const pixels = new Uint8Array(await (await fetch('/pixels.bin')).arrayBuffer());
const image = await window.__BRIDGE__.image.Image.new(pixels, %(size)d, %(size)d);
await image.rgba();  // warm-up, and the fallback decision on a blocked page
const timings = {rgba: [], fetch: []};
for (let i = 0; i < %(n)d; i++) {
  let t = performance.now();
  const got = await image.rgba();
  timings.rgba.push(performance.now() - t);
  t = performance.now();
  const fetched = new Uint8Array(await (await fetch('/pixels.bin?' + i)).arrayBuffer());
  timings.fetch.push(performance.now() - t);
  if (got.length !== fetched.length) throw new Error('sizes differ');
}
return timings;
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("--calls", type=int, default=30)
    args = parser.parse_args()

    session = Session()
    platform = PlatformServer(urlsplit(args.origin).port)
    platform.routes["/pixels.bin"] = (200, {"Content-Type": "application/octet-stream"}, PIXELS)
    rows = []
    try:
        for transport, headers in (("scheme", {}), ("message handler", {"Content-Security-Policy": "connect-src 'self'"})):
            platform.page("/login", headers=headers)
            pages_before = platform.page_count()
            program = Launched(session, [args.binary])
            try:
                platform.wait_for_page(pages_before + 1, timeout=120)
                timings = platform.run_js(MEASURE % {"size": SIZE, "n": args.calls}, timeout=600)
            finally:
                program.stop()
            rgba, fetch = statistics.median(timings["rgba"]), statistics.median(timings["fetch"])
            rows.append((transport, rgba, fetch))
    finally:
        platform.close()
        session.close()

    print(f"image|rgba of {SIZE} x {SIZE} (1 MiB) against a 1 MiB fetch, median of {args.calls} calls")
    print(f"{'transport':<16} {'rgba ms':>9} {'fetch ms':>9} {'ratio':>7}")
    for transport, rgba, fetch in rows:
        ratio = rgba / fetch if fetch else float("inf")
        print(f"{transport:<16} {rgba:>9.1f} {fetch:>9.1f} {ratio:>7.2f}")


if __name__ == "__main__":
    main()
