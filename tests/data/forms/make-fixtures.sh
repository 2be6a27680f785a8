#!/usr/bin/env bash
# Makes the picture-form fixtures of tests/core/forms_tests.cpp with the
# writers themselves (Debian's Pillow, ImageMagick and libheif's heif-enc)
# and writes reference.txt: the pixels each readable fixture holds, as
# Pillow reads it (OpenCV's 16-bit samples rounded to 8 bits for 16-bit
# channels, which Pillow cuts; libheif's heif-convert for HEIC and AVIF),
# after the script has checked that a second reader (ImageMagick, or
# Pillow) gives the same pixels. The files are committed; the tests do not
# need these writers.
#
# Debian packages: python3-pil, python3-opencv, imagemagick,
# libheif-examples, icc-profiles-free (the Adobe RGB compatible profile).
set -euo pipefail
cd "$(dirname "$0")"
exec /usr/bin/python3 - <<'PY'
import io, struct, subprocess, zlib
from PIL import Image, ImageCms, ImageOps

MAGICK = "/usr/bin/convert"
ADOBE_RGB = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"


def gradient(width, height):
    """Red 50x, green 100y, blue 30(x + y): every pixel of its own colour."""
    picture = Image.new("RGB", (width, height))
    for y in range(height):
        for x in range(width):
            picture.putpixel((x, y), ((x * 50) % 256, (y * 100) % 256, ((x + y) * 30) % 256))
    return picture


def noise(width, height, seed):
    """A picture that compresses badly, so that cutting its file cuts pixels."""
    state, data = seed, bytearray()
    for _ in range(width * height * 3):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        data.append(state >> 16 & 255)
    return Image.frombytes("RGB", (width, height), bytes(data))


def quadrants(width, height):
    """Four colours, one a quarter: every turn and mirror tells itself apart."""
    picture = Image.new("RGB", (width, height))
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    for y in range(height):
        for x in range(width):
            picture.putpixel((x, y), colours[(y >= height // 2) * 2 + (x >= width // 2)])
    return picture


rgb = gradient(5, 3)
rgb.save("rgb.png")
rgb.save("rgb.tif", compression="tiff_deflate")
rgb.save("rgb.webp", lossless=True)
rgb.save("rgb.jpg", quality=95)
rgb.save("lossy.webp", quality=80)
rgba = rgb.convert("RGBA")
rgba.putpixel((0, 0), (10, 20, 30, 0))
rgba.putpixel((1, 0), (40, 50, 60, 128))
rgba.save("rgba.png")
rgba.save("rgba.tif")
rgba.save("rgba.webp", lossless=True)
rgb.convert("L").save("grey.png")
rgb.convert("L").save("grey.jpg", quality=95)
rgb.convert("L").save("grey.tif")
rgb.convert("P").save("palette.png")
rgb.convert("P").save("palette.gif")
rgb.convert("P").save("palette.tif")
clear = rgb.convert("P")
clear.info["transparency"] = clear.getpixel((2, 1))
clear.save("transparent.gif", transparency=clear.getpixel((2, 1)))
rgb.convert("CMYK").save("cmyk.jpg", quality=95)
frames = [Image.new("P", (4, 4), i) for i in range(3)]
frames[0].save("animated.gif", save_all=True, append_images=frames[1:])
pages = [Image.new("RGB", (4, 4), (i * 80, 0, 0)) for i in range(3)]
pages[0].save("pages.tif", save_all=True, append_images=pages[1:])
moving = [gradient(5, 3), Image.new("RGB", (5, 3), (0, 0, 255))]
moving[0].save("animated.webp", save_all=True, append_images=moving[1:], lossless=True)

# EXIF orientations 1 to 8 on the same stored picture of 6 x 4 pixels.
stored = quadrants(6, 4)
for orientation in range(1, 9):
    exif = Image.Exif()
    exif[0x0112] = orientation
    stored.save(f"orientation{orientation}.jpg", quality=100, exif=exif.tobytes())

# Colours in Adobe RGB (1998), the profile embedded.
profile = open(ADOBE_RGB, "rb").read()
rgb.save("icc.jpg", quality=95, icc_profile=profile)
rgb.save("icc.png", icc_profile=profile)

subprocess.run([MAGICK, "-size", "4x4", "gradient:#FF000080-#00FF00FF", "-depth", "16", "-define",
                "png:exclude-chunks=date,time", "PNG64:deep16.png"], check=True)
subprocess.run([MAGICK, "-size", "5x3", "gradient:#FF0000-#0000FF", "-depth", "16", "-compress", "zip", "deep16.tif"],
               check=True)
big = quadrants(64, 64)
big.save("source.png")
subprocess.run(["heif-enc", "-q", "90", "source.png", "-o", "rgb.heic"], check=True, stdout=subprocess.DEVNULL)
subprocess.run(["heif-enc", "-q", "90", "source.png", "-o", "rgb.avif"], check=True, stdout=subprocess.DEVNULL)


# Truncated files: a picture that compresses badly, its file cut in half.
def cut(name, data):
    open(name, "wb").write(data[: len(data) // 2])


for form, options in [("PNG", {}), ("JPEG", {"quality": 90}), ("TIFF", {}), ("WEBP", {"quality": 90}), ("GIF", {})]:
    buffer = io.BytesIO()
    noise(48, 48, 7).save(buffer, form, **options)
    cut("truncated." + {"JPEG": "jpg", "TIFF": "tif"}.get(form, form.lower()), buffer.getvalue())
noise(64, 64, 7).save("source.png")
for kind in ("heic", "avif"):
    subprocess.run(["heif-enc", "-q", "90", "source.png", "-o", "whole." + kind], check=True, stdout=subprocess.DEVNULL)
    cut("truncated." + kind, open("whole." + kind, "rb").read())
subprocess.run(["rm", "-f", "source.png", "whole.heic", "whole.avif"], check=True)


# Decompression bombs: a few bytes that claim a huge picture.
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


ihdr = struct.pack(">IIBBBBB", 30000, 30000, 8, 2, 0, 0, 0)
open("bomb.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 64))
                             + chunk(b"IEND", b""))

# A JPEG of 8 x 8 pixels whose frame header claims 60000 x 60000.
buffer = io.BytesIO()
Image.new("RGB", (8, 8), (90, 90, 90)).save(buffer, "JPEG")
jpeg = bytearray(buffer.getvalue())
sof = jpeg.index(b"\xff\xc0")
jpeg[sof + 5 : sof + 9] = struct.pack(">HH", 60000, 60000)
open("bomb.jpg", "wb").write(jpeg)

# A TIFF of 60000 x 60000 grey pixels in one deflated strip of 64 zeros.
strip = zlib.compress(b"\0" * 64)
tags = [(256, 4, 60000), (257, 4, 60000), (258, 3, 8), (259, 3, 8), (262, 3, 1), (273, 4, 0), (277, 3, 1),
        (278, 4, 60000), (279, 4, len(strip))]
ifd_size = 2 + 12 * len(tags) + 4
offset = 8 + ifd_size
ifd = struct.pack("<H", len(tags))
for tag, kind, value in tags:
    value = offset if tag == 273 else value
    ifd += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
open("bomb.tif", "wb").write(b"II*\0" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + strip)

# A lossless WebP whose header claims 16384 x 16384 pixels.
vp8l = bytes([0x2F]) + struct.pack("<I", (16383) | (16383 << 14)) + bytes(16)
open("bomb.webp", "wb").write(b"RIFF" + struct.pack("<I", 4 + 8 + len(vp8l)) + b"WEBP" + b"VP8L"
                              + struct.pack("<I", len(vp8l)) + vp8l)

# A GIF whose screen and frame claim 65535 x 65535 pixels.
gif = (b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + bytes(6) + b"," + struct.pack("<HHHHB", 0, 0, 65535,
       65535, 0) + b"\x02\x02\x44\x01\x00;")
open("bomb.gif", "wb").write(gif)


# HEIC and AVIF files whose picture size (the ispe box) claims 30000 x 30000.
def claim(source, target):
    data = bytearray(open(source, "rb").read())
    at = data.index(b"ispe")
    data[at + 8 : at + 16] = struct.pack(">II", 30000, 30000)
    open(target, "wb").write(data)


claim("rgb.heic", "bomb.heic")
claim("rgb.avif", "bomb.avif")


# The reference pixels.
def magick(name):
    """ImageMagick's reading of the first frame, upright and in sRGB."""
    command = [MAGICK, name + "[0]", "-auto-orient"]
    if name.startswith("icc"):
        command += ["-intent", "Perceptual", "-profile", "/usr/share/color/icc/sRGB.icc"]
    out = subprocess.run(command + ["-depth", "8", "RGBA:-"], check=True, capture_output=True).stdout
    size = subprocess.run([MAGICK, name + "[0]", "-auto-orient", "-format", "%w %h", "info:"], check=True,
                          capture_output=True, text=True).stdout.split()
    return Image.frombytes("RGBA", (int(size[0]), int(size[1])), out)


def pillow(name):
    """Pillow's reading of the first frame, upright and in sRGB."""
    picture = Image.open(name)
    picture.seek(0)
    picture = ImageOps.exif_transpose(picture)
    if picture.info.get("icc_profile"):
        source = ImageCms.ImageCmsProfile(io.BytesIO(picture.info["icc_profile"]))
        picture = ImageCms.profileToProfile(picture.convert("RGB"), source, ImageCms.createProfile("sRGB"),
                                            renderingIntent=ImageCms.Intent.PERCEPTUAL)
    return picture.convert("RGBA")


def opencv16(name):
    """OpenCV's reading of the 16-bit samples, each rounded to 8 bits."""
    import cv2, numpy
    samples = cv2.imread(name, cv2.IMREAD_UNCHANGED)
    order = cv2.COLOR_BGRA2RGBA if samples.shape[2] == 4 else cv2.COLOR_BGR2RGBA
    rounded = (samples.astype(numpy.uint32) * 255 + 32767) // 65535
    rgba = cv2.cvtColor(rounded.astype(numpy.uint8), order)
    if samples.shape[2] == 3:
        rgba[:, :, 3] = 255
    return Image.fromarray(rgba, "RGBA")


def heif(name):
    """libheif's own reading (heif-convert) of a HEIC or AVIF file."""
    subprocess.run(["heif-convert", name, "decoded.png"], check=True, stdout=subprocess.DEVNULL)
    picture = Image.open("decoded.png").convert("RGBA")
    subprocess.run(["rm", "-f", "decoded.png"], check=True)
    return picture


def difference(a, b):
    assert a.size == b.size, (a.size, b.size)
    return max(abs(p - q) for p, q in zip(a.tobytes(), b.tobytes()))


# name: (reader of the reference, second reader, the largest difference
# between them that rounding explains). Pillow cuts 16-bit samples to their
# high byte, where OpenCV's samples are rounded here as libpng's
# png_set_scale_16 rounds them. Pillow writes a TIFF colour map as
# value x 256, which ImageMagick reads back as value x 256 / 257;
# ImageMagick turns HEIC and AVIF colours from YCbCr itself and the
# profiles through its own sRGB file.
READABLE = {
    "rgb.png": (pillow, magick, 0), "rgba.png": (pillow, magick, 0), "grey.png": (pillow, magick, 0),
    "palette.png": (pillow, magick, 0), "deep16.png": (opencv16, pillow, 1), "icc.png": (pillow, magick, 1),
    "rgb.jpg": (pillow, magick, 0), "grey.jpg": (pillow, magick, 0), "cmyk.jpg": (pillow, magick, 1),
    "icc.jpg": (pillow, magick, 1),
    "rgb.tif": (pillow, magick, 0), "rgba.tif": (pillow, magick, 0), "grey.tif": (pillow, magick, 0),
    "palette.tif": (pillow, magick, 1), "deep16.tif": (opencv16, pillow, 1), "pages.tif": (pillow, magick, 0),
    "rgb.webp": (pillow, magick, 0), "rgba.webp": (pillow, magick, 0), "lossy.webp": (pillow, magick, 0),
    "animated.webp": (pillow, magick, 0),
    "palette.gif": (pillow, magick, 0), "transparent.gif": (pillow, magick, 0), "animated.gif": (pillow, magick, 0),
    "rgb.heic": (heif, magick, 1), "rgb.avif": (heif, magick, 1),
}
READABLE.update({f"orientation{n}.jpg": (pillow, magick, 0) for n in range(1, 9)})

with open("reference.txt", "w") as out:
    out.write("# file width height, then each pixel as RRGGBBAA, rows top to bottom (see make-fixtures.sh)\n")
    for name, (reference, second, tolerance) in READABLE.items():
        picture = reference(name)
        found = difference(picture, second(name))
        if found > tolerance:
            raise SystemExit(f"{name}: the readers differ by {found}")
        pixels = picture.tobytes()
        out.write(f"{name} {picture.width} {picture.height} "
                  + " ".join(pixels[i : i + 4].hex().upper() for i in range(0, len(pixels), 4)) + "\n")
PY
