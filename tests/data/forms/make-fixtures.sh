#!/usr/bin/env bash
# Makes the picture-form fixtures of tests/core/forms_tests.cpp with the
# writers themselves (Debian's Pillow and ImageMagick). The files are
# committed; the tests do not need these writers.
set -euo pipefail
cd "$(dirname "$0")"
/usr/bin/python3 - <<'PY'
from PIL import Image
rgb = Image.new("RGB", (5, 3))
for y in range(3):
    for x in range(5):
        rgb.putpixel((x, y), (x * 50, y * 100, (x + y) * 30))
rgb.save("rgb.png"); rgb.save("rgb.tif", compression="tiff_deflate"); rgb.save("rgb.webp", lossless=True)
rgb.save("rgb.jpg", quality=95)
rgba = rgb.convert("RGBA"); rgba.putpixel((0, 0), (10, 20, 30, 0)); rgba.putpixel((1, 0), (40, 50, 60, 128))
rgba.save("rgba.png"); rgba.save("rgba.tif"); rgba.save("rgba.webp", lossless=True)
rgb.convert("L").save("grey.png")
rgb.convert("P").save("palette.png"); rgb.convert("P").save("palette.gif")
frames = [Image.new("P", (4, 4), i) for i in range(3)]
frames[0].save("animated.gif", save_all=True, append_images=frames[1:])
pages = [Image.new("RGB", (4, 4), (i * 80, 0, 0)) for i in range(3)]
pages[0].save("pages.tif", save_all=True, append_images=pages[1:])
# A JPEG whose EXIF orientation 6 says: turn a quarter clockwise.
exif = Image.Exif(); exif[0x0112] = 6
wide = Image.new("RGB", (8, 4), (255, 255, 255)); wide.paste((0, 0, 0), (0, 0, 2, 2))
wide.save("orientation6.jpg", quality=100, exif=exif.tobytes())
PY
/usr/bin/convert -size 4x4 gradient:'#FF000080-#00FF00FF' -depth 16 PNG64:deep16.png
head -c 60 rgb.png > truncated.png
# A PNG that claims 30000 x 30000 pixels in a few bytes.
/usr/bin/python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
ihdr = struct.pack(">IIBBBBB", 30000, 30000, 8, 2, 0, 0, 0)
open("bomb.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))
PY
