"""Images that pages hold: decoding through the host and the pixels coming back as bytes
by either transport."""
import hashlib

import gi
import pytest

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

from conftest import SANITIZED  # noqa: E402

SIZE = 512


def png_and_pixels(size=SIZE):
    """An opaque gradient PNG and its RGBA pixels as the decoder gives them."""
    data = bytearray()
    for y in range(size):
        for x in range(size):
            data += bytes((x % 256, y % 256, (x * y) % 256, 255 - (x + y) % 200))
    pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(data)), GdkPixbuf.Colorspace.RGB, True, 8,
                                             size, size, size * 4)
    ok, png = pixbuf.save_to_bufferv("png", [], [])
    assert ok
    return bytes(png), bytes(data)


FETCH_AND_DECODE = """
const bytes = new Uint8Array(await (await fetch('/picture.png')).arrayBuffer());
const image = await window.__BRIDGE__.image.Image.fromBytes(bytes);
const rgba = await image.rgba();
const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', rgba));
return {size: await image.size(), length: rgba.length, isBytes: rgba instanceof Uint8Array,
        sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('')};
"""

SETTLE = """
const settle = (p) => p.then((v) => ({ok: v}), (e) => ({error: String(e)}));
const Image = window.__BRIDGE__.image.Image;
"""


@pytest.mark.parametrize("transport", ["scheme", "message handler"])
def test_rgba_of_a_512_png_is_its_decoded_pixels(launch, platform, transport):
    png, pixels = png_and_pixels()
    platform.routes["/picture.png"] = (200, {"Content-Type": "image/png"}, png)
    headers = {"Content-Security-Policy": "connect-src 'self'"} if transport == "message handler" else {}
    platform.page("/login", headers=headers)
    launch()
    platform.wait_for_page(1)
    result = platform.run_js(FETCH_AND_DECODE)
    assert result == {"size": {"width": SIZE, "height": SIZE}, "length": SIZE * SIZE * 4, "isBytes": True,
                      "sha256": hashlib.sha256(pixels).hexdigest()}


def opaque_pixels(size):
    """An opaque RGBA image, as MAKE_PIXELS makes it in the page."""
    data = bytearray()
    for y in range(size):
        for x in range(size):
            data += bytes((x % 256, y % 256, (x * y) % 256, 255))
    return bytes(data)


MAKE_PIXELS = """
const makePixels = (size) => {
  const rgba = new Uint8Array(size * size * 4);
  for (let y = 0, i = 0; y < size; y++) {
    for (let x = 0; x < size; x++, i += 4) {
      rgba[i] = x % 256; rgba[i + 1] = y % 256; rgba[i + 2] = (x * y) % 256; rgba[i + 3] = 255;
    }
  }
  return rgba;
};
const sha256 = async (bytes) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)),
                                           (b) => b.toString(16).padStart(2, '0')).join('');
"""


@pytest.mark.parametrize("transport", ["scheme", "message handler"])
def test_new_takes_opaque_rgba_up_to_the_size_the_reference_promises(launch, platform, transport):
    """512 x 512 (1 MiB) and 886 x 886, the largest square under the 4 MiB of one call,
    come back as they went; 887 x 887 is refused by the limit of the call, by its text."""
    headers = {"Content-Security-Policy": "connect-src 'self'"} if transport == "message handler" else {}
    platform.page("/login", headers=headers)
    launch()
    platform.wait_for_page(1)
    result = platform.run_js(MAKE_PIXELS + SETTLE + """
const made = [];
for (const size of [512, 886]) {
  const image = await Image.new(makePixels(size), size, size);
  const back = await image.rgba();
  made.push({size: await image.size(), sha256: await sha256(back), bytes: back.length});
}
return {made, over: await settle(Image.new(makePixels(887), 887, 887))};
""", timeout=60)
    assert result["made"] == [{"size": {"width": n, "height": n}, "sha256": hashlib.sha256(opaque_pixels(n)).hexdigest(),
                               "bytes": n * n * 4} for n in (512, 886)]
    limit = "request body" if transport == "scheme" else "message"
    assert result["over"] == {"error": f"{limit} exceeds the limit of 4194304 bytes"}


def test_broken_images_reject_with_a_clear_error_and_the_page_lives_on(app, platform):
    png, _ = png_and_pixels(64)
    platform.routes["/picture.png"] = (200, {"Content-Type": "image/png"}, png[: len(png) // 2])
    result = platform.run_js(SETTLE + """
const truncated = new Uint8Array(await (await fetch('/picture.png')).arrayBuffer());
return [await settle(Image.fromBytes(truncated)),
        await settle(Image.new(new Uint8Array(7), 1, 2)),
        await settle(Image.fromPath('/nonexistent/picture.png')),
        (await Image.new(new Uint8Array([1, 2, 3, 4]), 1, 1)).rid > 0];
""")
    assert result[0]["error"].startswith("cannot decode the image: ")
    assert result[1] == {"error": "invalid args `rgba` for command `new`: 7 bytes of RGBA do not make an image "
                                  "of 1 x 2 pixels, which needs 8"}
    assert result[2]["error"].startswith("cannot read the image /nonexistent/picture.png: ")
    assert result[3] is True


def test_an_image_is_gone_after_close_and_after_a_reload(app, platform, tmp_path):
    png, _ = png_and_pixels(4)
    path = tmp_path / "icon.png"
    path.write_bytes(png)
    rid = platform.run_js(SETTLE + f"""
const image = await Image.fromPath({str(path)!r});
const closed = await Image.new(new Uint8Array(4), 1, 1);
await closed.close();
window.kept = image.rid;
return [await image.size(), await settle(closed.size()), image.rid];
""")
    assert rid[0] == {"width": 4, "height": 4}
    assert rid[1]["error"].startswith("resource ") and rid[1]["error"].endswith(" not found")
    platform.start_js("location.reload();")
    platform.wait_for_page(2)
    kept = rid[2]
    assert platform.run_js(f"return await window.__BRIDGE_INTERNALS__.invoke('plugin:image|size', {{rid: {kept}}})"
                           ".then(() => 'found', (e) => e)") == f"resource {kept} not found"


def test_resources_of_a_reloaded_page_are_freed(app, platform):
    """A page that makes 10,000 images and reloads, three times over: each new page finds
    none of the old ones. (What the freed images leave in the program's memory over ten
    such reloads is a figure of bench/image_bench.py.)"""
    # A sanitizer build is checked for memory errors, not for scale: it makes fewer.
    images = 1000 if SANITIZED else 10000
    for round_number in range(3):
        first = platform.run_js("""
const made = await Promise.all(Array.from({length: %d},
    () => window.__BRIDGE__.image.Image.new(new Uint8Array(4), 1, 1)));
return made[0].rid;""" % images, timeout=120)
        platform.start_js("location.reload();")
        platform.wait_for_page(round_number + 2, timeout=60)
        assert platform.run_js(f"return await window.__BRIDGE_INTERNALS__.invoke('plugin:image|size', "
                               f"{{rid: {first}}}).then(() => 'found', (e) => e)") == f"resource {first} not found"
