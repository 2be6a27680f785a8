#!/usr/bin/python3
"""Side-by-side timings: Imagora's operations against OpenCV, ImageMagick and
libvips, and against two limits of the machine, on pictures made here; and
the load and save of each picture form against Pillow, OpenCV and libvips.

Run through bench/compare.sh, which installs the peers and builds the timing
tools. Prints one table per thread count (1 and all cores) with the median
time of each of our operations, the best peer's, their ratio and the goal,
then the picture forms, the whole-process rows and the growth of the time
per pixel from 12 to 192 megapixels.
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


def ours(tool, picture, threads, runs, ops, out_file=None):
    """Our in-process times: {op: median ms}."""
    extra = ["--out", out_file] if out_file else []
    out = subprocess.run([tool, "--file", picture, "--threads", str(threads), "--runs", str(runs)] + extra + ops,
                         check=True, capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and not line.startswith("#"):
            result[parts[0]] = statistics.median(float(p) for p in parts[2:])
    return result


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
    """(bound in ms, text) for a row, or (None, text)."""
    single = threads == 1
    best = min(peers.values()) if peers else None
    memcpy = limit["memcpy"]
    if kind == "point":
        if single:
            return 1.1 * memcpy, "<= 1.1 memcpy"
        return 1.2 * memcpy, "<= 1.2 memcpy"
    if kind == "gamma":
        if single:
            return 1.5 * memcpy, "<= 1.5 memcpy"
        return 1.2 * memcpy, "<= 1.2 memcpy"
    if kind == "noise":
        if single:
            return 2.5 * memcpy, "<= 2.5 memcpy"
        return 1.5 * memcpy, "<= 1.5 memcpy"
    if kind == "snapshot":
        return 2 * memcpy, "<= 2 memcpy"
    if kind == "mask":
        if single:
            return 0.4 * peers.get("opencv", float("inf")), "<= 0.4 filter2D"
        return 0.25 * best, "<= 0.25 best peer"
    if kind == "kernel7":
        if single:
            return 0.5 * peers.get("opencv", float("inf")), "<= 0.5 filter2D"
        return 0.1 * peers.get("vips", float("inf")), "<= 0.1 vips"
    if kind == "mean":
        if single:
            return 0.3 * peers.get("opencv", float("inf")), "<= 0.3 blur"
        return 0.25 * best, "<= 0.25 best peer"
    if kind == "median3":
        if single:
            return 0.75 * peers.get("opencv", float("inf")), "<= 0.75 medianBlur"
        return 2 * peers.get("opencv", float("inf")), "<= 2 medianBlur"
    if kind == "median":
        if single:
            return 0.5 * peers.get("opencv", float("inf")), "<= 0.5 medianBlur"
        return 0.5 * peers.get("vips", float("inf")), "<= 0.5 vips"
    if kind == "median7":
        if single:
            return 0.1 * peers.get("opencv", float("inf")), "<= 0.1 medianBlur"
        return 0.07 * peers.get("vips", float("inf")), "<= 0.07 vips"
    if kind == "channels":
        return 0.5 * best, "<= 0.5 OpenCV"
    if kind == "histogram":
        return 0.5 * best, "<= 0.5 three calcHist"
    if kind == "count":
        if single:
            return 0.2 * best, "<= 0.2 bincount"
        return 0.05 * best, "<= 0.05 bincount"
    if kind == "load":
        if single:
            return 1.2 * limit["read"], "<= 1.2 read"
        return 1.5 * limit["read"], "<= 1.5 read"
    if kind == "save":
        return 0.5 * best, "<= 0.5 imwrite"
    return None, ""


def table(threads, mine, peers_by_op, limit, lines):
    lines.append(f"\n### {threads} thread{'s' if threads > 1 else ''}\n")
    lines.append(f"memcpy of the picture {limit['memcpy']:.2f} ms, read of the file from the page cache "
                 f"{limit['read']:.2f} ms\n")
    lines.append("| operation | ours ms | best peer ms | ours / peer | ours / memcpy | goal | met | note |")
    lines.append("|---|---:|---:|---:|---:|---|---|---|")
    for op, _, kind, note in ROWS:
        if op not in mine:
            continue
        value = mine[op]
        peers = peers_by_op.get(op, {})
        best_name, best = (min(peers.items(), key=lambda kv: kv[1]) if peers else (None, None))
        bound, text = goal(kind, threads, peers, limit)
        met = "yes" if bound is not None and value <= bound else "no" if bound is not None else ""
        peer_text = f"{best:.2f} ({best_name})" if best is not None else ""
        ratio = f"{value / best:.2f}" if best else ""
        extra = ""
        if op == "save" and "save-sync" in mine:
            extra = f"; sync {mine['save-sync']:.1f} ms"
        lines.append(f"| {op} | {value:.2f} | {peer_text} | {ratio} | {value / limit['memcpy']:.2f} | {text} | "
                     f"{met} | {note}{extra} |")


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
    for threads in sorted({1, args.threads}):
        mine = ours(tool, files["natural"], threads, args.runs, ops, os.path.join(workdir, "ours-out.bmp"))
        mine["masks"] = statistics.median(v for k, v in mine.items() if k in mask_names)
        mine["split+combine"] = mine["split"] + mine["combine"]
        memcpy_np, read_ms = limits(files["natural"], image, args.runs)
        limit = {"memcpy": min(mine["memcpy"], memcpy_np), "read": min(mine["readfile"], read_ms)}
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
        table(threads, mine, peers, limit, lines)
        # The masks one by one, and the other pictures.
        lines.append(f"\nThe {len(mask_names)} masks: " + ", ".join(f"{k} {mine[k]:.1f}" for k in mask_names
                                                                if k in mine) + " ms")
        for name in ("flat", "noisy"):
            other = ours(tool, files[name], threads, max(3, args.runs // 2),
                         ["negate", mask_names[0], "mean:7", "median:3", "median:5", "median:7", "count"])
            lines.append(f"{name} picture: " + ", ".join(f"{k} {v:.1f}" for k, v in other.items()) + " ms")
        print("\n".join(lines), flush=True)
        lines = []

    lines += forms_table(tool, files["natural"], image, vfile, workdir, args.runs)
    print("\n".join(lines), flush=True)
    lines = []

    # Whole processes.
    lines.append("\n### Whole process (start, load, operation, save)\n")
    out = os.path.join(workdir, "out.bmp")
    vout = os.path.join(workdir, "out-vips.bmp")
    rows = [("negate", [cli, "apply", files["natural"], out, "negate"], ["convert", files["natural"], "-negate", out],
             "convert", 0.12),
            ("median=7", [cli, "apply", files["natural"], out, "median=7"],
             ["vips", "rank", files["natural"], vout, "7", "7", "24"], "vips rank", 0.08)]
    lines.append("| command | ours ms | peer ms | ratio | goal | met |")
    lines.append("|---|---:|---:|---:|---|---|")
    for name, mine_cmd, peer_cmd, peer_name, bound in rows:
        mine_ms = process_ms(mine_cmd, 5)
        peer_ms = process_ms(peer_cmd, 3)
        lines.append(f"| {name} | {mine_ms:.1f} | {peer_ms:.1f} ({peer_name}) | {mine_ms / peer_ms:.2f} | "
                     f"<= {bound} | {'yes' if mine_ms <= bound * peer_ms else 'no'} |")

    if not args.quick:
        # 4 MP fits in the processor's caches and is shown for information;
        # the spread is taken over 12, 48 and 192 MP (the last is the 48 MP
        # picture four times over). Each size is timed in every round, and a
        # size's figure is its best round, so that a busy moment of the
        # machine does not pass for growth.
        lines.append("\n### Time per pixel from 12 to 192 megapixels (1 thread, ns per pixel)\n")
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
                times = ours(tool, name, 1, 3, scale_ops, os.path.join(workdir, "scale-out.bmp"))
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
