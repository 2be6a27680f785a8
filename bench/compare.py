#!/usr/bin/python3
"""Side-by-side timings: Imagora's operations against OpenCV, ImageMagick and
libvips, and against two limits of the machine, on pictures made here; and
the load and save of each picture form against Pillow, OpenCV and libvips.

Run through bench/compare.sh, which installs the peers and builds the timing
tools. Prints one table per thread count (1 and all cores) with the median
time of each of our operations in each of our forms (every vector
instruction set the build compiled and this processor runs, and the plain
forms), the best peer's, their ratio and the goal, and the forms against one
another; then the picture forms, the whole-process rows per form and the
growth of the time per pixel from 12 to 192 megapixels.
"""

import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np
from PIL import Image

WIDTH, HEIGHT = 4000, 3000


# ---- Pictures ----

def natural(width=WIDTH, height=HEIGHT):
    """A natural-looking picture: soft two-way gradients, waves and grain."""
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float32)
    rng = np.random.default_rng(12345)
    grain = rng.integers(-8, 8, (height, width), dtype=np.int16)
    wave = 24 * np.sin(xx * 0.013) * np.cos(yy * 0.017)
    red = 40 + 170 * xx / width + wave + grain
    green = 60 + 150 * yy / height - wave + grain
    blue = 200 - 120 * (xx + yy) / (width + height) + wave / 2 + grain
    return np.clip(np.stack([blue, green, red], -1), 0, 255).astype(np.uint8)


def flat(width=WIDTH, height=HEIGHT):
    picture = np.empty((height, width, 3), np.uint8)
    picture[:] = (200, 120, 90)
    return picture


def noisy(width=WIDTH, height=HEIGHT):
    return np.random.default_rng(7).integers(0, 256, (height, width, 3), dtype=np.uint8)


# ---- Timing ----

def median_ms(function, runs):
    function()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def process_ms(command, runs, env=None):
    """Median wall time of a whole process."""
    def run():
        subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return median_ms(run, runs)


def ours(tool, picture, threads, runs, ops, out_file=None, forms=None, pick=statistics.median):
    """Our in-process times: {op: median ms}, or with forms (names of
    imagora_optimes --list-sets) {form: {op: median ms}}, the forms timed
    in turns; what runs no vector kernel is timed once and given to every
    form. pick takes another figure of the runs (min: the fastest)."""
    extra = ["--out", out_file] if out_file else []
    if forms:
        extra += ["--sets", ",".join(forms)]
    out = subprocess.run([tool, "--file", picture, "--threads", str(threads), "--runs", str(runs)] + extra + ops,
                         check=True, capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and not line.startswith("#"):
            result[parts[0]] = pick([float(p) for p in parts[2:]])
    if not forms:
        return result
    by_form = {form: {} for form in forms}
    for name, value in result.items():
        op, _, form = name.partition("@")
        for target in ([form] if form else forms):
            by_form[target][op] = value
    return by_form


def forms_of(tool):
    """The forms our timing tool can run here, best first, "plain" last."""
    out = subprocess.run([tool, "--list-sets"], check=True, capture_output=True, text=True).stdout
    return out.split()


def table_operations(tool):
    """The operation table as our timing tool lists it: [(name, kind, weights)],
    the weights of a mask as it acts on the picture, rows top to bottom."""
    out = subprocess.run([tool, "--list"], check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        name, kind, *weights = line.split()
        rows.append((name, kind, [[int(w) for w in weights[r * 3:r * 3 + 3]] for r in range(3)] if weights else None))
    return rows


KERNEL7 = np.array([[2 if (r == 3 or c == 3) else 1 for c in range(7)] for r in range(7)], np.float32)


def opencv_times(image, threads, runs, masks):
    cv2.setNumThreads(threads)
    t = {}
    t["negate"] = median_ms(lambda: cv2.bitwise_not(image), runs)
    lut = np.clip((np.arange(256) - 128) * 150 // 100 + 128, 0, 255).astype(np.uint8)
    t["lut"] = median_ms(lambda: cv2.LUT(image, lut), runs)
    t["masks"] = statistics.median(
        median_ms(lambda: cv2.filter2D(image, -1, np.array(m, np.float32), borderType=cv2.BORDER_CONSTANT), runs)
        for m in masks[:3])
    t["kernel7x7"] = median_ms(
        lambda: cv2.filter2D(image, -1, KERNEL7 / KERNEL7.sum(), borderType=cv2.BORDER_CONSTANT), runs)
    for n in (3, 5, 7):
        t[f"mean{n}"] = median_ms(lambda: cv2.blur(image, (n, n), borderType=cv2.BORDER_CONSTANT), runs)
    for n in (3, 5):
        t[f"median{n}"] = median_ms(lambda: cv2.medianBlur(image, n), runs)
    t["median7"] = median_ms(lambda: cv2.medianBlur(image, 7), max(1, runs // 3))
    # The adjustments: brightness as convertScaleAbs adds (127, the value
    # ours is timed with), one channel or the tones through a table per
    # channel, hue and saturation through OpenCV's HLS and back.
    t["brightness"] = median_ms(lambda: cv2.convertScaleAbs(image, alpha=1, beta=127), runs)
    channel_lut = np.stack([np.arange(256), np.arange(256), np.clip(np.arange(256) + 127, 0, 255)], -1)
    channel_lut = channel_lut.reshape(1, 256, 3).astype(np.uint8)
    t["lut3"] = median_ms(lambda: cv2.LUT(image, channel_lut), runs)
    t["hls"] = median_ms(lambda: cv2.cvtColor(cv2.cvtColor(image, cv2.COLOR_BGR2HLS), cv2.COLOR_HLS2BGR), runs)
    # The moves of pixels, each into a new picture; the crop of the whole
    # picture (the selection ours is timed with) is a copy.
    t["flip"] = median_ms(lambda: cv2.flip(image, 0), runs)
    t["mirror"] = median_ms(lambda: cv2.flip(image, 1), runs)
    t["rotate:90"] = median_ms(lambda: cv2.rotate(image, cv2.ROTATE_90_CLOCKWISE), runs)
    t["rotate:-90"] = median_ms(lambda: cv2.rotate(image, cv2.ROTATE_90_COUNTERCLOCKWISE), runs)
    t["rotate:180"] = median_ms(lambda: cv2.rotate(image, cv2.ROTATE_180), runs)
    t["crop"] = median_ms(lambda: image[0:image.shape[0], 0:image.shape[1]].copy(), runs)
    t["split+combine"] = median_ms(lambda: cv2.merge(cv2.split(image)), runs)
    t["histogram"] = median_ms(lambda: [cv2.calcHist([image], [c], None, [256], [0, 256]) for c in range(3)], runs)
    packed = (image[..., 2].astype(np.uint32) << 16) | (image[..., 1].astype(np.uint32) << 8) | image[..., 0]
    t["count"] = median_ms(lambda: np.count_nonzero(np.bincount(packed.ravel(), minlength=1 << 24)), runs)
    return t


def vips_times(vfile, workdir, threads, runs):
    """libvips through its command line on .v files in memory, less the time
    of the same process copying the picture (start, load and save)."""
    env = dict(os.environ, VIPS_CONCURRENCY=str(threads))
    out = os.path.join(workdir, "vips-out.v")
    base = process_ms(["vips", "copy", vfile, out], runs, env)
    mask3 = os.path.join(workdir, "mask3.mat")
    with open(mask3, "w") as f:
        f.write("3 3 1 0\n-1 -1 -1\n-1 9 -1\n-1 -1 -1\n")
    mask7 = os.path.join(workdir, "mask7.mat")
    with open(mask7, "w") as f:
        f.write(f"7 7 {int(KERNEL7.sum())} 0\n")
        for row in KERNEL7.astype(int):
            f.write(" ".join(str(v) for v in row) + "\n")
    t = {"base": base}
    t["negate"] = process_ms(["vips", "invert", vfile, out], runs, env) - base
    t["masks"] = process_ms(["vips", "conv", vfile, out, mask3, "--precision", "integer"], runs, env) - base
    t["kernel7x7"] = process_ms(["vips", "conv", vfile, out, mask7, "--precision", "integer"], runs, env) - base
    t["brightness"] = process_ms(["vips", "linear", vfile, out, "1", "127", "--uchar"], runs, env) - base
    t["flip"] = process_ms(["vips", "flip", vfile, out, "vertical"], runs, env) - base
    t["mirror"] = process_ms(["vips", "flip", vfile, out, "horizontal"], runs, env) - base
    t["rotate:90"] = process_ms(["vips", "rot", vfile, out, "d90"], runs, env) - base
    t["rotate:-90"] = process_ms(["vips", "rot", vfile, out, "d270"], runs, env) - base
    t["rotate:180"] = process_ms(["vips", "rot", vfile, out, "d180"], runs, env) - base
    t["crop"] = process_ms(["vips", "crop", vfile, out, "0", "0", str(WIDTH), str(HEIGHT)], runs, env) - base
    for n in (3, 5, 7):
        t[f"median{n}"] = process_ms(["vips", "rank", vfile, out, str(n), str(n), str(n * n // 2)],
                                     max(1, runs // 2), env) - base
    # An operation as quick as the copy itself can come out below it in a
    # busy moment; a time that is not above zero is no figure to compare.
    return {key: value for key, value in t.items() if key == "base" or value > 0}


def magick_times(bmp, workdir, threads, runs):
    """ImageMagick's convert, a whole process with BMP load and save."""
    env = dict(os.environ, MAGICK_THREAD_LIMIT=str(threads))
    out = os.path.join(workdir, "magick-out.bmp")
    t = {}
    t["negate"] = process_ms(["convert", bmp, "-negate", out], runs, env)
    t["masks"] = process_ms(["convert", bmp, "-define", "convolve:scale=1", "-morphology", "Convolve",
                             "3x3:-1,-1,-1,-1,9,-1,-1,-1,-1", out], runs, env)
    t["median7"] = process_ms(["convert", bmp, "-statistic", "Median", "7x7", out], 1, env)
    return t


def limits(picture_file, image, runs):
    """One memcpy of the picture (a fresh copy into mapped memory) and one
    read of the file from the page cache."""
    target = np.empty_like(image)
    memcpy = median_ms(lambda: np.copyto(target, image), runs)
    size = os.path.getsize(picture_file)
    buffer = bytearray(size)
    view = memoryview(buffer)

    def read():
        with open(picture_file, "rb", buffering=0) as f:
            done = 0
            while done < size:
                done += f.readinto(view[done:])
    read_ms = median_ms(read, runs)
    return memcpy, read_ms


# ---- The table ----

# Our op, its peers' key, and the text beside the row.
ROWS = [
    ("negate", "negate", "point", "OpenCV bitwise_not; vips invert; convert -negate (whole process)"),
    ("greyscale", None, "point", "no peer: (R+G+B)/3 per pixel"),
    ("contrast", "lut", "point", "OpenCV LUT with the same table"),
    ("gamma", "lut", "gamma", "OpenCV LUT with the same table"),
    ("brightness", "brightness", "point", "OpenCV convertScaleAbs(beta=127); vips linear --uchar"),
    ("red", "lut3", "point", "OpenCV LUT, a table per channel"),
    ("green", "lut3", "point", "OpenCV LUT, a table per channel"),
    ("blue", "lut3", "point", "OpenCV LUT, a table per channel"),
    ("shadow", "lut3", "point", "OpenCV LUT, a table per channel"),
    ("midtone", "lut3", "point", "OpenCV LUT, a table per channel"),
    ("highlight", "lut3", "point", "OpenCV LUT, a table per channel"),
    ("hue", "hls", "hsl", "OpenCV cvtColor to HLS and back (another model, for scale)"),
    ("saturation", "hls", "hsl", "OpenCV cvtColor to HLS and back (another model, for scale)"),
    ("hsl", "hls", "hsl", "OpenCV cvtColor to HLS and back (another model, for scale)"),
    ("fill", None, None, "no peer or goal: one colour into every selected pixel"),
    ("flip", "flip", "geometry", "OpenCV flip(0); vips flip vertical"),
    ("mirror", "mirror", "geometry", "OpenCV flip(1); vips flip horizontal"),
    ("rotate:90", "rotate:90", "geometry", "OpenCV rotate; vips rot d90"),
    ("rotate:-90", "rotate:-90", "geometry", "OpenCV rotate; vips rot d270"),
    ("rotate:180", "rotate:180", "geometry", "OpenCV rotate; vips rot d180"),
    ("crop", "crop", "geometry", "the whole picture: NumPy copy; vips crop"),
    ("noise", None, "noise", "no peer: one sequential generator, two draws per picked pixel"),
    ("snapshot", None, "snapshot", "undo snapshot: one block copy"),
    ("masks", "masks", "mask", "15 built-in 3x3 masks (median of ours); filter2D zero border, float kernel; "
     "vips conv integer"),
    ("kernel", "kernel7x7", "kernel7", "filter2D 7x7 (float, rounds); vips conv 7x7 integer"),
    ("mean:3", "mean3", "mean", "OpenCV blur rounds, we truncate (definition)"),
    ("mean:5", "mean5", "mean", "OpenCV blur rounds, we truncate (definition)"),
    ("mean:7", "mean7", "mean", "OpenCV blur rounds, we truncate (definition)"),
    ("median:3", "median3", "median3", "ours: exact vector median; OpenCV medianBlur and vips rank are per channel"),
    ("median:5", "median5", "median", "ours: exact vector median; peers per channel"),
    ("median:7", "median7", "median7", "ours: exact vector median; peers per channel; convert -statistic whole process"),
    ("split+combine", "split+combine", "channels", "OpenCV split + merge"),
    ("histogram", "histogram", "histogram", "three OpenCV calcHist"),
    ("count", "count", "count", "NumPy bincount over 2^24"),
    ("load", None, "load", "limit: read of the file from the page cache"),
    ("save", None, "save", "peer: OpenCV imwrite; the final sync to disk is reported beside it"),
]


def goal(kind, threads, peers, limit):
    """(reference ms, factor, text) for a row: the goal is at most factor
    times the reference; (None, None, "") for a row without one."""
    single = threads == 1
    best = min(peers.values()) if peers else None
    memcpy = limit["memcpy"]
    opencv = peers.get("opencv")
    vips = peers.get("vips")
    if kind == "point":
        return (memcpy, 1.1, "<= 1.1 memcpy") if single else (memcpy, 1.2, "<= 1.2 memcpy")
    if kind == "gamma":
        return (memcpy, 1.5, "<= 1.5 memcpy") if single else (memcpy, 1.2, "<= 1.2 memcpy")
    if kind == "hsl":
        return (memcpy, 3, "<= 3 memcpy") if single else (None, None, "")
    if kind == "geometry":
        return (memcpy, 1.5, "<= 1.5 memcpy") if single else (None, None, "")
    if kind == "noise":
        return (memcpy, 2.5, "<= 2.5 memcpy") if single else (memcpy, 1.5, "<= 1.5 memcpy")
    if kind == "snapshot":
        return memcpy, 2, "<= 2 memcpy"
    if kind == "mask":
        return (opencv, 0.4, "<= 0.4 filter2D") if single else (best, 0.25, "<= 0.25 best peer")
    if kind == "kernel7":
        return (opencv, 0.5, "<= 0.5 filter2D") if single else (vips, 0.1, "<= 0.1 vips")
    if kind == "mean":
        return (opencv, 0.3, "<= 0.3 blur") if single else (best, 0.25, "<= 0.25 best peer")
    if kind == "median3":
        return (opencv, 0.75, "<= 0.75 medianBlur") if single else (opencv, 2, "<= 2 medianBlur")
    if kind == "median":
        return (opencv, 0.5, "<= 0.5 medianBlur") if single else (vips, 0.5, "<= 0.5 vips")
    if kind == "median7":
        return (opencv, 0.1, "<= 0.1 medianBlur") if single else (vips, 0.07, "<= 0.07 vips")
    if kind == "channels":
        return best, 0.5, "<= 0.5 OpenCV"
    if kind == "histogram":
        return best, 0.5, "<= 0.5 three calcHist"
    if kind == "count":
        return (best, 0.2, "<= 0.2 bincount") if single else (best, 0.05, "<= 0.05 bincount")
    if kind == "load":
        return (limit["read"], 1.2, "<= 1.2 read") if single else (limit["read"], 1.5, "<= 1.5 read")
    if kind == "save":
        return best, 0.5, "<= 0.5 imwrite"
    return None, None, ""


# The forms the goals hold for: AVX2 and the AVX-512 sets. The older sets
# are held to their AVX2 time and their plain form instead.
GOAL_FORMS = ("AVX3_DL", "AVX3", "AVX2")
# An older set may take at most this many times its AVX2 time, and no form
# more than this many times its plain form (a dispatched form slower than
# the plain one), as the benchmark check of the test command allows.
OLDER_LIMIT = 2.0
PLAIN_LIMIT = 1.1


def table(threads, mine, forms, peers_by_op, limit, lines):
    """The rows of our operations, one column per form: time, ratio to the
    goal's reference, and whether the goal is met (for the forms of
    GOAL_FORMS); then each form against its plain form and the older sets
    against AVX2."""
    lines.append(f"\n### {threads} thread{'s' if threads > 1 else ''}\n")
    lines.append(f"memcpy of the picture {limit['memcpy']:.2f} ms, read of the file from the page cache "
                 f"{limit['read']:.2f} ms. Each form's cell: ms, ratio to the goal's reference, and for "
                 f"{', '.join(f for f in GOAL_FORMS if f in forms)} whether the goal is met.\n")
    lines.append("| operation | best peer ms | goal | " + " | ".join(forms) + " | note |")
    lines.append("|---|---:|---|" + "---:|" * len(forms) + "---|")
    misses = []
    for op, _, kind, note in ROWS:
        if op not in mine[forms[0]]:
            continue
        peers = peers_by_op.get(op, {})
        best_name, best = (min(peers.items(), key=lambda kv: kv[1]) if peers else (None, None))
        reference, factor, text = goal(kind, threads, peers, limit)
        cells = []
        for form in forms:
            value = mine[form][op]
            cell = f"{value:.2f}"
            if reference:
                cell += f" ({value / reference:.2f}"
                if form in GOAL_FORMS:
                    met = value <= factor * reference
                    cell += ", yes" if met else ", no"
                    if not met:
                        misses.append(f"{op} on {form}: {value / reference:.2f} ({text})")
                cell += ")"
            cells.append(cell)
        peer_text = f"{best:.2f} ({best_name})" if best is not None else ""
        extra = ""
        if op == "save" and "save-sync" in mine[forms[0]]:
            extra = f"; sync {mine[forms[0]]['save-sync']:.1f} ms"
        lines.append(f"| {op} | {peer_text} | {text} | " + " | ".join(cells) + f" | {note}{extra} |")
    if misses:
        lines.append("\nGoals not met: " + "; ".join(misses) + ".")

    # The forms against one another.
    vector_forms = [f for f in forms if f != "plain"]
    older = [f for f in vector_forms if f not in GOAL_FORMS]
    compared = [f"{f} / plain" for f in vector_forms] + ([f"{f} / AVX2" for f in older] if "AVX2" in forms else [])
    lines.append(f"\nEach form against the plain form (more than {PLAIN_LIMIT} marked !) and the older sets "
                 f"against AVX2 (more than {OLDER_LIMIT} marked !):\n")
    lines.append("| operation | " + " | ".join(compared) + " |")
    lines.append("|---|" + "---:|" * len(compared))
    flagged = []
    for op, _, kind, _ in ROWS:
        if op not in mine[forms[0]] or kind in ("load", "save", "snapshot"):
            continue
        cells = []
        for form in vector_forms:
            ratio = mine[form][op] / mine["plain"][op] if "plain" in mine else None
            bad = ratio is not None and ratio > PLAIN_LIMIT
            cells.append(f"{ratio:.2f}{' !' if bad else ''}" if ratio is not None else "")
            if bad:
                flagged.append(f"{op} on {form} {ratio:.2f} of plain")
        if "AVX2" in forms:
            for form in older:
                ratio = mine[form][op] / mine["AVX2"][op]
                bad = ratio > OLDER_LIMIT
                cells.append(f"{ratio:.2f}{' !' if bad else ''}")
                if bad:
                    flagged.append(f"{op} on {form} {ratio:.2f} of AVX2")
        lines.append(f"| {op} | " + " | ".join(cells) + " |")
    if flagged:
        lines.append("\nOut of bounds: " + "; ".join(flagged) + ".")


# ---- Picture forms ----

# form: (extension, our save op, Pillow's save options, OpenCV's imwrite
# parameters, libvips' save options, the text beside the rows). Every writer
# gets the same setting: PNG at compression level 1 (ours through libdeflate
# with the Sub filter, OpenCV's default through zlib with the Sub filter and
# run-length matching; Pillow and libvips choose their own filters), JPEG
# and WebP at quality 90, TIFF with deflate.
FORMS = [
    ("PNG", "png", "save:png", {"compress_level": 1}, [], "[compression=1]",
     "level 1: ours libdeflate's with the Sub filter; OpenCV imwrite's default zlib with Sub and Z_RLE"),
    ("JPEG", "jpg", "save:jpeg", {"quality": 90}, [cv2.IMWRITE_JPEG_QUALITY, 90], "[Q=90]", "quality 90, 4:2:0"),
    ("TIFF", "tif", "save:tiff", {"compression": "tiff_adobe_deflate"}, [cv2.IMWRITE_TIFF_COMPRESSION, 8],
     "[compression=deflate]", "deflate"),
    ("WebP", "webp", "save:webp", {"quality": 90}, [cv2.IMWRITE_WEBP_QUALITY, 90], "[Q=90]", "lossy, quality 90"),
]


def forms_table(tool, bmp, image, vfile, workdir, runs):
    """Load and save of each form, ours against Pillow, OpenCV and libvips,
    at one thread. The tools take turns round by round (ours, then each
    peer), and each figure is the median over the rounds, so that a busy
    moment of the shared machine falls on all of them alike."""
    cv2.setNumThreads(1)
    env = dict(os.environ, VIPS_CONCURRENCY="1")
    rgb = Image.fromarray(image[..., ::-1])
    files = {}
    for name, extension, _, pillow_options, cv_params, _, _ in FORMS:
        files[name] = os.path.join(workdir, f"natural.{extension}")
        if name == "PNG":
            cv2.imwrite(files[name], image)
        else:
            rgb.save(files[name], **pillow_options)
    vips_out = os.path.join(workdir, "vips-out.v")
    rounds = max(3, runs)
    times = {}

    def add(key, value):
        times.setdefault(key, []).append(value)

    ops = []
    for name, extension, save_op, *_ in FORMS:
        ops += ["load:" + files[name], save_op]
    out = os.path.join(workdir, "forms-out.bmp")
    for _ in range(rounds):
        mine = ours(tool, bmp, 1, 3, ops, out)
        base = process_ms(["vips", "copy", vfile, vips_out], 1, env)
        for name, extension, save_op, pillow_options, cv_params, vips_options, _ in FORMS:
            source = files[name]
            add((name, "load", "ours"), mine["load:" + source])
            add((name, "load", "pillow"), median_ms(lambda: Image.open(source).load(), 1))
            add((name, "load", "opencv"), median_ms(lambda: cv2.imread(source), 1))
            add((name, "load", "vips"), process_ms(["vips", "copy", source, vips_out], 1, env) - base)
            target = os.path.join(workdir, f"peer-out.{extension}")
            add((name, "save", "ours"), mine[save_op])
            add((name, "save", "pillow"), median_ms(lambda: rgb.save(target, **pillow_options), 1))
            add((name, "save", "opencv"), median_ms(lambda: cv2.imwrite(target, image, cv_params), 1))
            add((name, "save", "vips"), process_ms(["vips", "copy", vfile, target + vips_options], 1, env) - base)
    lines = ["\n### Picture forms (1 thread, 4000 x 3000; the tools take turns, medians of "
             f"{rounds} rounds)\n",
             "Loads read the same file, written by Pillow (OpenCV for PNG); saves write the same picture. "
             "libvips runs as a process on a .v file in memory, less the time of `vips copy` of it. "
             "Our save is the encoding and the write; its final sync is not counted, as the peers do not sync.\n",
             "| form | step | ours ms | Pillow ms | OpenCV ms | libvips ms | ours / goal peer | goal | met | note |",
             "|---|---|---:|---:|---:|---:|---:|---|---|---|"]
    goals = {("JPEG", "load"): ("pillow", 1.1, "<= 1.1 Pillow"), ("PNG", "save"): ("opencv", 1.0, "<= 1 imwrite")}
    for name, *_, note in FORMS:
        for step in ("load", "save"):
            figure = {peer: statistics.median(times[(name, step, peer)]) for peer in ("ours", "pillow", "opencv",
                                                                                      "vips")}
            peer, bound, text = goals.get((name, step), (None, None, ""))
            ratio = f"{figure['ours'] / figure[peer]:.2f}" if peer else ""
            met = ("yes" if figure["ours"] <= bound * figure[peer] else "no") if peer else ""
            vips = f"{figure['vips']:.1f}" if figure["vips"] > 0 else ""
            lines.append(f"| {name} | {step} | {figure['ours']:.1f} | {figure['pillow']:.1f} | "
                         f"{figure['opencv']:.1f} | {vips} | {ratio} | {text} | {met} | {note} |")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-perf")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--quick", action="store_true", help="skip the slow ImageMagick median and the scaling")
    parser.add_argument("--forms", action="store_true", help="only the load and save of the picture forms")
    parser.add_argument("--sets", default="all",
                        help="our instruction sets to time: all, or names of imagora_optimes --list-sets "
                             "(plain: the plain forms) joined by commas")
    args = parser.parse_args()
    tool = os.path.join(args.build, "bench", "imagora_optimes")
    cli = os.path.join(args.build, "cli", "imagora-cli")
    workdir = tempfile.mkdtemp(prefix="imagora-compare-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        run(args, tool, cli, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def run(args, tool, cli, workdir):
    pictures = {"natural": natural(), "flat": flat(), "noisy": noisy()}
    files = {}
    for name, picture in pictures.items():
        files[name] = os.path.join(workdir, f"{name}.bmp")
        cv2.imwrite(files[name], picture)
    vfile = os.path.join(workdir, "natural.v")
    subprocess.run(["vips", "copy", files["natural"], vfile], check=True)

    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    lines = [f"Date {datetime.date.today().isoformat()}, machine: {os.cpu_count()} cores ({cpu}), "
             f"{platform.system()} {platform.release()}; picture {WIDTH} x {HEIGHT}, 24 bits; "
             f"times are medians of {args.runs} runs."]

    if args.forms:
        lines += forms_table(tool, files["natural"], pictures["natural"], vfile, workdir, args.runs)
        print("\n".join(lines), flush=True)
        return

    operations = table_operations(tool)
    masks = [weights for _, kind, weights in operations if kind == "mask"]
    mask_names = [name for name, kind, _ in operations if kind == "mask"]
    ops = [name for name, _, _ in operations] + ["snapshot", "split", "combine", "histogram", "count", "load",
                                                 "save", "memcpy", "readfile"]
    image = pictures["natural"]
    forms = forms_of(tool) if args.sets == "all" else args.sets.split(",")
    if "plain" not in forms:
        forms.append("plain")
    lines.append(f"Our forms: {', '.join(forms)} (each vector instruction set the build compiled and this "
                 f"processor runs, the kernels as the dispatch picks them there, timed in turns in one process "
                 f"with the others; then the plain forms). The peers run on their best set.")
    for threads in sorted({1, args.threads}):
        mine = ours(tool, files["natural"], threads, args.runs, ops, os.path.join(workdir, "ours-out.bmp"), forms)
        for form in forms:
            mine[form]["masks"] = statistics.median(v for k, v in mine[form].items() if k in mask_names)
            mine[form]["split+combine"] = mine[form]["split"] + mine[form]["combine"]
        memcpy_np, read_ms = limits(files["natural"], image, args.runs)
        limit = {"memcpy": min(mine[forms[0]]["memcpy"], memcpy_np),
                 "read": min(mine[forms[0]]["readfile"], read_ms)}
        cv = opencv_times(image, threads, args.runs, masks)
        vp = vips_times(vfile, workdir, threads, max(3, args.runs // 2))
        mg = {} if args.quick else magick_times(files["natural"], workdir, threads, 3)
        cv2.setNumThreads(threads)
        imwrite = median_ms(lambda: cv2.imwrite(os.path.join(workdir, "cv-out.bmp"), image), args.runs)
        peers = {}
        for op, key, _, _ in ROWS:
            if key is None and op != "save":
                continue
            entry = {}
            if key in cv:
                entry["opencv"] = cv[key]
            if key in vp:
                entry["vips"] = vp[key]
            if key in mg:
                entry["convert"] = mg[key]
            if op == "save":
                entry = {"imwrite": imwrite}
            if op == "count":
                entry = {"numpy": cv["count"]}
            if entry:
                peers[op] = entry
        table(threads, mine, forms, peers, limit, lines)
        # The masks one by one, and the other pictures, in the best form.
        best = mine[forms[0]]
        lines.append(f"\nThe {len(mask_names)} masks ({forms[0]}): "
                     + ", ".join(f"{k} {best[k]:.1f}" for k in mask_names if k in best) + " ms")
        for name in ("flat", "noisy"):
            other = ours(tool, files[name], threads, max(3, args.runs // 2),
                         ["negate", mask_names[0], "mean:7", "median:3", "median:5", "median:7", "count"],
                         forms=[forms[0]])[forms[0]]
            lines.append(f"{name} picture ({forms[0]}): " + ", ".join(f"{k} {v:.1f}" for k, v in other.items())
                         + " ms")
        print("\n".join(lines), flush=True)
        lines = []

    lines += forms_table(tool, files["natural"], image, vfile, workdir, args.runs)
    print("\n".join(lines), flush=True)
    lines = []

    # Whole processes, the command line started on each vector set in turn
    # (IMAGORA_VECTORS) and with the plain forms (IMAGORA_NO_VECTORS). The
    # floor of the negation is a copy of the file with dd in one block: one
    # read and one write of the whole file, nothing else.
    lines.append("\n### Whole process (start, load, operation, save)\n")
    out = os.path.join(workdir, "out.bmp")
    vout = os.path.join(workdir, "out-vips.bmp")
    size = os.path.getsize(files["natural"])
    floor = process_ms(["dd", f"if={files['natural']}", f"of={out}", f"bs={size}", "count=1"], 7)
    lines.append(f"Floor: dd copying the file in one block {floor:.1f} ms.\n")
    rows = [("negate", ["apply", files["natural"], out, "negate"], ["convert", files["natural"], "-negate", out],
             "convert", 0.12),
            ("median=7", ["apply", files["natural"], out, "median=7"],
             ["vips", "rank", files["natural"], vout, "7", "7", "24"], "vips rank", 0.08)]
    lines.append("| command | peer ms | goal | " + " | ".join(forms) + " |")
    lines.append("|---|---:|---|" + "---:|" * len(forms))
    for name, arguments, peer_cmd, peer_name, bound in rows:
        peer_ms = process_ms(peer_cmd, 3)
        times = {form: [] for form in forms}
        for round_number in range(5):
            # The forms take turns, as in the tables above.
            for k in range(len(forms)):
                form = forms[(k + round_number) % len(forms)]
                env = dict(os.environ)
                env.pop("IMAGORA_VECTORS", None)
                env.pop("IMAGORA_NO_VECTORS", None)
                if form == "plain":
                    env["IMAGORA_NO_VECTORS"] = "1"
                else:
                    env["IMAGORA_VECTORS"] = form
                start = time.perf_counter()
                subprocess.run([cli] + arguments, check=True, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                times[form].append((time.perf_counter() - start) * 1000)
        cells = []
        for form in forms:
            value = statistics.median(times[form])
            cell = f"{value:.1f} ({value / peer_ms:.2f}"
            if form in GOAL_FORMS:
                cell += ", yes" if value <= bound * peer_ms else ", no"
            if name == "negate":
                cell += f", {value / floor:.2f} floor"
            cells.append(cell + ")")
        lines.append(f"| {name} | {peer_ms:.1f} ({peer_name}) | <= {bound} | " + " | ".join(cells) + " |")

    if not args.quick:
        # 4 MP fits in the processor's caches and is shown for information;
        # the spread is taken over 12, 48 and 192 MP (the last is the 48 MP
        # picture four times over). Each size is timed in every round, and a
        # size's figure is its fastest run of all rounds, so that a busy
        # moment of the machine does not pass for growth: a pause of the
        # process on a shared machine lasts a few milliseconds, as long as a
        # whole run at 12 MP and a tenth of one at 192 MP, so medians of a
        # few runs made the small sizes look dearer per pixel.
        lines.append(f"\n### Time per pixel from 12 to 192 megapixels (1 thread, {forms[0]}, ns per pixel, fastest run)\n")
        sizes = [(2309, 1732), (4000, 3000), (8000, 6000), (16000, 12000)]
        scale_ops = ["negate", "greyscale", "contrast", "noise", "snapshot", mask_names[0], "kernel", "mean:3",
                     "mean:7", "median:3", "median:5", "median:7", "split", "combine", "histogram", "count", "load",
                     "save"]
        names = []
        for width, height in sizes:
            name = os.path.join(workdir, f"scale-{width}.bmp")
            if width == 16000:
                cv2.imwrite(name, np.tile(natural(8000, 6000), (2, 2, 1)))
            else:
                cv2.imwrite(name, natural(width, height))
            names.append(name)
        per_pixel = {}
        pairs = list(zip(sizes, names))
        for round_number in range(4):
            # Each round starts at another size: the machine's speed drifts
            # over minutes, and a fixed order would give one size its slow
            # moments every time.
            start = round_number % len(pairs)
            for (width, height), name in pairs[start:] + pairs[:start]:
                times = ours(tool, name, 1, 3, scale_ops, os.path.join(workdir, "scale-out.bmp"),
                             [forms[0]], pick=min)[forms[0]]
                for op, value in times.items():
                    figures = per_pixel.setdefault(op, [float("inf")] * len(sizes))
                    index = sizes.index((width, height))
                    figures[index] = min(figures[index], value * 1e6 / (width * height))
        for name in names:
            os.remove(name)
        lines.append("| operation | " + " | ".join(f"{w * h / 1e6:.0f} MP" for w, h in sizes)
                     + " | spread 12-192 MP | goal | met |")
        lines.append("|---|" + "---:|" * len(sizes) + "---:|---|---|")
        for op, values in per_pixel.items():
            counted = values[1:]
            spread = (max(counted) - min(counted)) / min(counted)
            lines.append(f"| {op} | " + " | ".join(f"{v:.2f}" for v in values) + f" | {spread * 100:.0f} % | "
                         f"<= 15 % | {'yes' if spread <= 0.15 else 'no'} |")
    print("\n".join(lines), flush=True)


if __name__ == "__main__":
    sys.exit(main())
