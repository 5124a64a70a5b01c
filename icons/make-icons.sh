#!/usr/bin/env bash
# Renders the program icon from icons/icon.svg into every icon file the build
# and the packages use: 32x32.png, 64x64.png, 128x128.png, 128x128@2x.png,
# icon.png (512 px), icon.icns, icon.ico and icon-32x32.rgba (the 32 px
# picture as straight RGBA bytes, compiled into the program).
# The outputs are committed; re-run this after changing icon.svg. The output is
# deterministic: two runs give byte-identical files.
# Needs: rsvg-convert (librsvg2-bin), png2icns (icnsutils), icotool (icoutils),
# /usr/bin/python3 with python3-gi (GdkPixbuf); `scripts/install-deps.sh icons` installs them.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
svg="$here/icon.svg"
python=/usr/bin/python3

for tool in rsvg-convert png2icns icotool "$python"; do
  command -v "$tool" >/dev/null || { echo "make-icons.sh: missing $tool" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

render() { # size output
  rsvg-convert --width "$1" --height "$1" --format png --output "$2" "$svg"
}

for size in 16 24 32 48 64 128 256 512; do
  render "$size" "$work/$size.png"
done

# Remove ancillary chunks that carry time or tool data, so the files depend on
# the drawing alone even if a later rsvg-convert starts writing them.
"$python" - "$work"/*.png <<'PY'
import struct, sys, zlib
DROP = {b"tIME", b"tEXt", b"zTXt", b"iTXt"}
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    out, pos = [data[:8]], 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        end = pos + 12 + length
        if kind not in DROP:
            out.append(data[pos:end])
        pos = end
    open(path, "wb").write(b"".join(out))
PY

cp "$work/32.png"  "$here/32x32.png"
cp "$work/64.png"  "$here/64x64.png"
cp "$work/128.png" "$here/128x128.png"
cp "$work/256.png" "$here/128x128@2x.png"
cp "$work/512.png" "$here/icon.png"

png2icns "$work/icon.icns" "$work"/{16,32,48,128,256,512}.png >/dev/null
cp "$work/icon.icns" "$here/icon.icns"

icotool --create --output "$work/icon.ico" \
  "$work"/{16,24,32,48,64}.png --raw="$work/256.png"
cp "$work/icon.ico" "$here/icon.ico"

# 32x32 straight (non-premultiplied) RGBA, rows from the top-left, R,G,B,A.
"$python" - "$work/32.png" "$here/icon-32x32.rgba" <<'PY'
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf

src, dst = sys.argv[1], sys.argv[2]
pix = GdkPixbuf.Pixbuf.new_from_file(src)
w, h = pix.get_width(), pix.get_height()
if (w, h) != (32, 32) or pix.get_n_channels() != 4 or not pix.get_has_alpha() \
        or pix.get_bits_per_sample() != 8:
    sys.exit(f"make-icons.sh: unexpected pixel format in {src}")
data, stride = pix.get_pixels(), pix.get_rowstride()
raw = b"".join(data[y * stride : y * stride + w * 4] for y in range(h))
assert len(raw) == 32 * 32 * 4
with open(dst, "wb") as f:
    f.write(raw)
PY

echo "make-icons.sh: icons written to $here"
