#!/usr/bin/env bash
# Remakes the BMP files of this folder with the programs that write them, and
# the expected picture of each (NAME.ppm) from what the other readers agree
# on. The tests need none of these programs: they read the files kept here.
# Needs Debian 12's imagemagick, graphicsmagick, gimp, netpbm, python3-pil
# and python3-opencv; README.md says what each file shows and whose reading
# gives its expected picture.
# Usage: tests/data/writers/make-fixtures.sh   (run from anywhere; writes here)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
im=/usr/bin/convert # ImageMagick itself, not a wrapper of the same name
python=/usr/bin/python3

# Sources: small plasma pictures (RGB, no palette), one grey.
$im -seed 3 -size 13x6 plasma: -depth 8 PNG24:plasma13x6.png
$im plasma13x6.png -colorspace gray -depth 8 grey13x6.png
$im -seed 5 -size 7x5 plasma: -depth 8 PNG24:plasma7x5.png
$im -seed 9 -size 5x3 plasma: -depth 8 PNG24:plasma5x3.png
$python - <<'PY'
# Four colours in runs, the last pixel of each row alone.
from PIL import Image
colours = [(200, 30, 30), (30, 200, 30), (30, 30, 200), (220, 220, 40)]
rows = [[0, 0, 1], [2, 2, 3], [3, 1, 0], [1, 1, 2]]
picture = Image.new("RGB", (3, 4))
for y, row in enumerate(rows):
    for x, index in enumerate(row):
        picture.putpixel((x, y), colours[index])
picture.save("runs3x4.png")
PY

gimp_save() { # in out use-rle omit-colour-space rgb-format indexed-colours
  local convert=""
  [ "$6" != 0 ] && convert="(gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE $6 FALSE FALSE \"\")"
  gimp -i -b "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$1\" \"$1\")))
                     (drawable (car (gimp-image-get-active-layer image))))
                $convert
                (file-bmp-save2 RUN-NONINTERACTIVE image drawable \"$2\" \"$2\" $3 $4 $5))" \
       -b '(gimp-quit 0)' >/dev/null 2>&1
}

# ImageMagick and GraphicsMagick write RLE8 for palette and grey output; the
# last run of every row covers the width rounded up to 4.
$im plasma13x6.png -colors 40 im-rle8-13x6.bmp
$im grey13x6.png im-rle8-grey-13x6.bmp
gm convert plasma13x6.png -colors 40 gm-rle8-13x6.bmp
gm convert grey13x6.png gm-rle8-grey-13x6.bmp
# GIMP's RLE4 ends an odd row with a run of two for its lone last pixel.
gimp_save runs3x4.png gimp-rle4-3x4.bmp 1 0 0 4
# GIMP's 16- and 32-bit exports without colour-space information: the
# 56-byte header (the 40-byte form and four masks). Formats: 0 RGB565,
# 1 RGBA5551, 2 RGB555, 4 RGBA8888, 5 RGBX8888.
gimp_save plasma7x5.png gimp-h56-rgb565-7x5.bmp 0 1 0 0
gimp_save plasma7x5.png gimp-h56-rgba5551-7x5.bmp 0 1 1 0
gimp_save plasma7x5.png gimp-h56-rgb555-7x5.bmp 0 1 2 0
gimp_save plasma7x5.png gimp-h56-rgba8888-7x5.bmp 0 1 4 0
gimp_save plasma7x5.png gimp-h56-rgbx8888-7x5.bmp 0 1 5 0
# Pillow writes a .dib as the packed DIB alone, without the file header.
$python - <<'PY'
from PIL import Image
picture = Image.open("plasma7x5.png").convert("RGB")
picture.save("pillow-rgb-7x5.dib")
picture.convert("P", palette=Image.ADAPTIVE, colors=12).save("pillow-p-7x5.dib")
picture.convert("L").save("pillow-grey-7x5.dib")
picture.convert("1").save("pillow-1bit-7x5.dib")
PY
# The OS/2 1.x core header (12 bytes, three-byte colour-table entries).
$im plasma7x5.png BMP2:im-os2-7x5.bmp
pngtopnm plasma7x5.png | ppmtobmp -os2 -bpp 24 >netpbm-os2-24-7x5.bmp 2>/dev/null
# A file one padding byte short: the top row's last byte of padding cut.
$im plasma5x3.png -type truecolor BMP3:im-24-5x3-whole.bmp
cp im-24-5x3-whole.bmp im-24-5x3-short.bmp
truncate -s -1 im-24-5x3-short.bmp
# Top-down RLE8 (no writer here makes it): ImageMagick's RLE8 file with its
# rows in the other order and a negative height.
$python - <<'PY'
import struct
data = bytearray(open("im-rle8-13x6.bmp", "rb").read())
offset = struct.unpack_from("<I", data, 10)[0]
height = struct.unpack_from("<i", data, 22)[0]
rows, row, at, stream = [], b"", offset, data[offset:]
at = 0
while at < len(stream):
    code = stream[at:at + 2]
    at += 2
    if code == b"\0\0":
        rows.append(row)
        row = b""
    elif code == b"\0\1":
        break
    elif code[0] == 0:
        count = code[1] + (code[1] & 1)
        row += code + stream[at:at + count]
        at += count
    else:
        row += code
if row:
    rows.append(row)
assert len(rows) == height
turned = b"\0\0".join(reversed(rows)) + b"\0\0\0\1"
out = data[:offset] + turned
struct.pack_into("<i", out, 22, -height)
struct.pack_into("<I", out, 34, len(turned))
struct.pack_into("<I", out, 2, len(out))
open("im-rle8-topdown-13x6.bmp", "wb").write(out)
PY

# The expected pictures.
$python - "$here" <<'PY'
import os, struct, subprocess, sys
import cv2
from PIL import Image
here = sys.argv[1]

def pillow(path):
    picture = Image.open(path)
    picture.load()
    return picture.convert("RGB").tobytes()

def magick(command, path):
    out = subprocess.run(command + [path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    return out.split(b"\n", 3)[3]

def opencv(path):
    picture = cv2.imread(path, cv2.IMREAD_COLOR)
    if picture is None:
        raise ValueError("refused")
    return picture[:, :, ::-1].tobytes()

READERS = {
    "pillow": pillow,
    "imagemagick": lambda path: magick(["/usr/bin/convert"], path + "[0]"),
    "graphicsmagick": lambda path: magick(["gm", "convert"], path),
    "opencv": opencv,
}

def widened(path):
    # 16-bit bit fields, each channel widened as round(v * 255 / max).
    data = open(path, "rb").read()
    dib = 0 if path.endswith(".dib") else 14
    size, width, height, _, bits = struct.unpack_from("<IiiHH", data, dib)
    masks = struct.unpack_from("<III", data, dib + 40)
    offset = struct.unpack_from("<I", data, 10)[0]
    stride = (width * bits + 31) // 32 * 4
    out = bytearray()
    for y in range(height):
        row = offset + (height - 1 - y) * stride
        for x in range(width):
            value = struct.unpack_from("<H", data, row + 2 * x)[0]
            for mask in masks:
                shift = (mask & -mask).bit_length() - 1
                top = mask >> shift
                out.append((((value & mask) >> shift) * 255 * 2 + top) // (2 * top))
    return bytes(out)

# name: the readers whose pictures must agree and give the expected one
# (another file's readings where the name says so).
AGREEMENT = {
    "im-rle8-13x6.bmp": ["pillow", "imagemagick", "graphicsmagick"],
    "im-rle8-grey-13x6.bmp": ["pillow", "imagemagick", "graphicsmagick"],
    "gm-rle8-13x6.bmp": ["pillow", "imagemagick", "graphicsmagick"],
    "gm-rle8-grey-13x6.bmp": ["pillow", "imagemagick", "graphicsmagick"],
    "gimp-rle4-3x4.bmp": ["pillow", "imagemagick", "graphicsmagick"],
    "gimp-h56-rgba8888-7x5.bmp": ["imagemagick", "graphicsmagick", "opencv"],
    "gimp-h56-rgbx8888-7x5.bmp": ["imagemagick", "graphicsmagick", "opencv"],
    "pillow-rgb-7x5.dib": ["pillow", "imagemagick", "graphicsmagick"],
    "pillow-p-7x5.dib": ["pillow", "imagemagick", "graphicsmagick"],
    "pillow-grey-7x5.dib": ["pillow", "imagemagick", "graphicsmagick"],
    "pillow-1bit-7x5.dib": ["pillow", "imagemagick", "graphicsmagick"],
    "im-os2-7x5.bmp": ["pillow", "imagemagick", "graphicsmagick", "opencv"],
    "netpbm-os2-24-7x5.bmp": ["pillow", "imagemagick", "graphicsmagick", "opencv"],
    "im-24-5x3-short.bmp": ["pillow"],
    "im-rle8-topdown-13x6.bmp": ["pillow", "imagemagick"],
}
WHOLE = {"im-24-5x3-short.bmp": "im-24-5x3-whole.bmp"}
WIDENED = ["gimp-h56-rgb565-7x5.bmp", "gimp-h56-rgba5551-7x5.bmp", "gimp-h56-rgb555-7x5.bmp"]

for name in list(AGREEMENT) + WIDENED:
    data = open(name, "rb").read()
    dib = 0 if name.endswith(".dib") else 14
    core = struct.unpack_from("<I", data, dib)[0] == 12
    width, height = struct.unpack_from("<HH" if core else "<ii", data, dib + 4)
    height = abs(height)
    if name in WIDENED:
        expected = widened(name)
        # ImageMagick widens the same way but for its rounding.
        other = READERS["imagemagick"](name)
        assert max(abs(a - b) for a, b in zip(expected, other)) <= 1, name
    else:
        readings = {reader: READERS[reader](name) for reader in AGREEMENT[name]}
        expected = next(iter(readings.values()))
        assert all(reading == expected for reading in readings.values()), (name, readings)
        if name in WHOLE:
            whole = WHOLE[name]
            assert all(READERS[reader](whole) == expected for reader in READERS), name
    assert len(expected) == width * height * 3, name
    os.replace(name, os.path.join(here, name))
    stem = name.rsplit(".", 1)[0]
    with open(os.path.join(here, stem + ".ppm"), "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height) + expected)
PY
echo "made: $(cd "$here" && ls *.bmp *.dib | wc -l) files"
