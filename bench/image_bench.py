#!/usr/bin/python3
"""Time of `image|rgba` for a 512 x 512 image (1 MiB of RGBA) against a plain 1 MiB `fetch`
of the same bytes from the test platform, in the same page, by each transport (the ipc
scheme, and the message handler on a page whose policy blocks the scheme). Then the
program's resident memory over ten reloads of a page that makes 10,000 images each time,
against the same ten reloads of a page that makes none: what the page's freed images
leave behind. Prints figures and their ratio; asserts nothing.

    bench/image_bench.py --binary build/test/talvero-desktop --origin http://127.0.0.1:38417
"""
import argparse
import statistics
from urllib.parse import urlsplit

from benchlib import Launched, Session
from conftest import resident_kib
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


MAKE_IMAGES = """
const made = await Promise.all(Array.from({length: %d},
    () => window.__BRIDGE__.image.Image.new(new Uint8Array(4), 1, 1)));
return made.length;
"""


def memory_over_reloads(session, binary, platform, images, rounds=10):
    """The program's resident memory in KiB after each round of making `images` images
    and reloading the page."""
    pages = platform.page_count()
    program = Launched(session, [binary])
    sizes = []
    try:
        platform.wait_for_page(pages + 1, timeout=120)
        for round_number in range(rounds):
            platform.run_js(MAKE_IMAGES % images, timeout=300)
            platform.start_js("location.reload();")
            platform.wait_for_page(pages + round_number + 2, timeout=60)
            sizes.append(resident_kib(program))
    finally:
        program.stop()
    return sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("--calls", type=int, default=30)
    parser.add_argument("--images", type=int, default=10000)
    parser.add_argument("--reloads", type=int, default=10)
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
        platform.page("/login")
        with_images = memory_over_reloads(session, args.binary, platform, args.images, args.reloads)
        floor = memory_over_reloads(session, args.binary, platform, 0, args.reloads)
    finally:
        platform.close()
        session.close()

    print(f"image|rgba of {SIZE} x {SIZE} (1 MiB) against a 1 MiB fetch, median of {args.calls} calls")
    print(f"{'transport':<16} {'rgba ms':>9} {'fetch ms':>9} {'ratio':>7}")
    for transport, rgba, fetch in rows:
        ratio = rgba / fetch if fetch else float("inf")
        print(f"{transport:<16} {rgba:>9.1f} {fetch:>9.1f} {ratio:>7.2f}")
    print(f"\nresident memory of the program after each of {args.reloads} reloads, making {args.images} images a page"
          " against making none")
    print(f"{'reload':>6} {'images MiB':>11} {'none MiB':>9} {'ratio':>7}")
    for number, (kib, floor_kib) in enumerate(zip(with_images, floor), 1):
        print(f"{number:>6} {kib / 1024:>11.0f} {floor_kib / 1024:>9.0f} {kib / floor_kib:>7.2f}")


if __name__ == "__main__":
    main()
