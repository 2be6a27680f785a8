#!/usr/bin/env python3
"""Saves every file of tests/data/writers with imagora-cli (no steps) and
reads what it wrote with the other readers present here: Pillow, OpenCV and
ImageMagick, each skipped when absent. Each must read the saved file as the
expected picture beside the original (NAME.ppm, what the readers agree the
original shows), channels narrower than 8 bits within the rounding of their
widening, whether or not it reads the original itself (Pillow refuses the
56-byte header, say). A reader may refuse the saved file only when it does
not read the original as expected either (OpenCV refuses RLE rows that run
into their padding, saved as they came).

Usage: bmp_peers.py IMAGORA_CLI WRITERS_DIR
Prints one line per file and reader; exits 1 when any check fails."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def pillow_reader():
    try:
        from PIL import Image
    except ImportError:
        return None

    def read(path):
        try:
            with Image.open(path) as picture:
                picture.load()
                rgb = picture.convert("RGB")
                return rgb.width, rgb.height, rgb.tobytes()
        except Exception:
            return None

    return read


def opencv_reader():
    os.environ.setdefault("OPENCV_LOG_LEVEL", "ERROR")  # no warning for each file it refuses
    try:
        import cv2
    except ImportError:
        return None

    def read(path):
        picture = cv2.imread(path, cv2.IMREAD_COLOR)
        if picture is None:
            return None
        return picture.shape[1], picture.shape[0], picture[:, :, ::-1].tobytes()

    return read


def imagemagick_reader():
    convert = shutil.which("convert")
    if not convert:
        return None

    def read(path):
        done = subprocess.run([convert, path + "[0]", "-depth", "8", "ppm:-"], capture_output=True)
        if done.returncode != 0 or not done.stdout.startswith(b"P6"):
            return None
        magic, size, maximum, pixels = done.stdout.split(b"\n", 3)
        width, height = map(int, size.split())
        return width, height, pixels

    return read


def expected_picture(path):
    with open(path, "rb") as ppm:
        magic, size, maximum, pixels = ppm.read().split(b"\n", 3)
    width, height = map(int, size.split())
    return width, height, pixels


def narrow_channels(path):
    # 16-bit pictures: channels of 5 or 6 bits, widened by each reader in its way.
    with open(path, "rb") as bmp:
        data = bmp.read(64)
    dib = 0 if path.lower().endswith(".dib") and data[:2] != b"BM" else 14
    return struct.unpack_from("<I", data, dib)[0] != 12 and struct.unpack_from("<H", data, dib + 14)[0] == 16


def main():
    cli, writers = sys.argv[1], sys.argv[2]
    readers = {"pillow": pillow_reader(), "opencv": opencv_reader(), "imagemagick": imagemagick_reader()}
    for name, reader in readers.items():
        if reader is None:
            print("skip %s: not installed" % name)
    readers = {name: reader for name, reader in readers.items() if reader}
    failed = False
    files = sorted(f for f in os.listdir(writers) if f.endswith((".bmp", ".dib")))
    with tempfile.TemporaryDirectory() as work:
        for name in files:
            original = os.path.join(writers, name)
            saved = os.path.join(work, name.rsplit(".", 1)[0] + ".bmp")
            done = subprocess.run([cli, "apply", original, saved], capture_output=True)
            if done.returncode != 0:
                print("FAIL %s: imagora-cli apply exited %d: %s" % (name, done.returncode, done.stderr.decode()))
                failed = True
                continue
            expected = expected_picture(os.path.join(writers, name.rsplit(".", 1)[0] + ".ppm"))
            tolerance = 8 if narrow_channels(original) else 0
            def agrees(picture):
                return (picture is not None and picture[:2] == expected[:2]
                        and all(abs(a - b) <= tolerance for a, b in zip(picture[2], expected[2])))

            for reader_name, read in readers.items():
                before, after = read(original), read(saved)
                if agrees(after):
                    verdict = "reads the saved file as the expected picture"
                    if before is None:
                        verdict += " (it refuses the original)"
                elif after is None and not agrees(before):
                    verdict = "refuses the saved file, and does not read the original as expected either"
                else:
                    print("FAIL %s: %s reads the saved file as another picture or not at all" % (name, reader_name))
                    failed = True
                    continue
                print("ok   %s: %s %s" % (name, reader_name, verdict))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
