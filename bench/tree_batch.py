#!/usr/bin/python3
"""A folder tree of TGA files converted by `zkimg convert -r`: checked, then timed.

    bench/tree_batch.py [--zkimg build/release/bin/zkimg] [--files 1000] [--jobs 8]
                        [--repeat 3] [--keep DIR]

Makes FILES files in nested folders (a few of them corrupt), converts the tree
with `-r -j JOBS` and checks that every good file came out with the same bytes
as a one-at-a-time conversion, every bad one is named, the summary line is
right, the exit status is 1 and nothing else was written. Then it times the
whole tree with -j 1 and with -j JOBS (best and median of REPEAT runs each).
"""
import argparse
import os
import random
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def tga(image_type, width, height, depth, data, descriptor=0, color_map=None):
    cmap_type, cmap_len, cmap_size, cmap = 0, 0, 0, b""
    if color_map is not None:
        cmap_type, cmap_size, cmap = 1, 24, color_map
        cmap_len = len(color_map) // 3
    header = struct.pack("<BBBHHBHHHHBB", 0, cmap_type, image_type, 0, cmap_len, cmap_size,
                         0, 0, width, height, depth, descriptor)
    footer = struct.pack("<II", 0, 0) + b"TRUEVISION-XFILE.\0"
    return header + cmap + data + footer


def raw_packets(pixels, bpp):
    """Valid run-length data made of raw packets of up to 128 pixels."""
    out = bytearray()
    count = len(pixels) // bpp
    for start in range(0, count, 128):
        n = min(128, count - start)
        out.append(n - 1)
        out += pixels[start * bpp:(start + n) * bpp]
    return bytes(out)


class Pictures:
    """Windows into one precomputed picture, so making 1,000 files is quick."""

    SIDE = 512

    def __init__(self):
        rows = []
        for y in range(self.SIDE):
            rows.append(bytes(((x * 3 + y) ^ (x * y >> 6)) & 255 for x in range(self.SIDE * 4)))
        self.rows = rows

    def pixels(self, rnd, width, height, bpp):
        x0 = rnd.randrange(0, self.SIDE * 4 - width * bpp)
        y0 = rnd.randrange(0, self.SIDE - height)
        return b"".join(self.rows[y0 + y][x0:x0 + width * bpp] for y in range(height))


def good_file(rnd, pictures):
    width, height = rnd.randint(48, 320), rnd.randint(48, 320)
    kind = rnd.choice(["raw24", "rle24", "raw32", "grey", "mapped"])
    if kind == "raw24":
        return tga(2, width, height, 24, pictures.pixels(rnd, width, height, 3))
    if kind == "rle24":
        return tga(10, width, height, 24, raw_packets(pictures.pixels(rnd, width, height, 3), 3))
    if kind == "raw32":
        return tga(2, width, height, 32, pictures.pixels(rnd, width, height, 4), descriptor=0x28)
    if kind == "grey":
        return tga(3, width, height, 8, pictures.pixels(rnd, width, height, 1))
    color_map = bytes(rnd.randrange(256) for _ in range(256 * 3))
    return tga(1, width, height, 8, pictures.pixels(rnd, width, height, 1), color_map=color_map)


def bad_files():
    return [
        b"\0\0\2\0\0",                                                 # too short
        tga(10, 64, 64, 24, b"\x7f" + b"\1" * 300)[:-26],              # pixel data ends early
        tga(2, 4, 4, 16, b"\0" * 32),                                  # 16-bit true colour
        tga(1, 4, 4, 8, b"\0" * 16),                                   # no colour map
        tga(2, 32767, 32767, 32, b"", descriptor=8),                   # over the byte limit
        tga(2, 8, 8, 24, b"\0" * 10),                                  # truncated raw
        b"this is not a picture at all, only some text " * 4,          # not a TGA
    ]


def make_tree(root, count, seed=13):
    rnd = random.Random(seed)
    pictures = Pictures()
    bad = bad_files()
    bad_at = set(rnd.sample(range(count), len(bad)))
    good, broken = [], []
    for i in range(count):
        # Up to four levels deep: a0/b1/c2/f0123.tga, a3/f0456.tga, ...
        depth = 1 + i % 4
        parts = [f"{'abcd'[level]}{(i >> (2 * level)) % 5}" for level in range(depth - 1)]
        relative = os.path.join(*parts, f"f{i:04d}.tga") if parts else f"f{i:04d}.tga"
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(bad.pop() if i in bad_at else good_file(rnd, pictures))
        (broken if i in bad_at else good).append(relative)
    # Files no module reads are left alone.
    with open(os.path.join(root, "a0", "README.txt"), "w") as out:
        out.write("textures\n")
    return good, broken


def run(zkimg, arguments):
    start = time.monotonic()
    result = subprocess.run([zkimg] + arguments, capture_output=True, text=True)
    return result, time.monotonic() - start


def all_files(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def check(zkimg, work, tree, good, broken, jobs):
    out = os.path.join(work, "out")
    result, seconds = run(zkimg, ["convert", "-r", "-j", str(jobs), "-o", out, "--to", "png", tree])
    problems = []
    if result.returncode != 1:
        problems.append(f"exit status {result.returncode}, not 1")
    lines = result.stderr.splitlines()
    for relative in broken:
        named = [line for line in lines if line.startswith(f"zkimg: {os.path.join(tree, relative)}: ")]
        if len(named) != 1:
            problems.append(f"{relative} named {len(named)} times")
    summary = lines[-1] if lines else ""
    pattern = rf"^zkimg: {len(good)} converted, {len(broken)} failed, [0-9.]+ [kMG]?B in [0-9.]+ s$"
    if not re.match(pattern, summary):
        problems.append(f"summary line {summary!r}")
    expected = {os.path.splitext(relative)[0] + ".png" for relative in good}
    written = all_files(out)
    if written != expected:
        problems.append(f"{len(written - expected)} files more than expected "
                        f"({sorted(written - expected)[:3]}), {len(expected - written)} missing")
    one_by_one = os.path.join(work, "one")
    differ = 0
    for relative in good:
        target = os.path.join(one_by_one, os.path.splitext(relative)[0] + ".png")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        single = subprocess.run([zkimg, "convert", os.path.join(tree, relative), target])
        produced = os.path.join(out, os.path.splitext(relative)[0] + ".png")
        if single.returncode != 0 or not os.path.exists(produced):
            differ += 1
            continue
        with open(target, "rb") as a, open(produced, "rb") as b:
            differ += a.read() != b.read()
    if differ:
        problems.append(f"{differ} files differ from a one-at-a-time conversion")
    return problems, summary, seconds, [line for line in lines if line != summary]


def timed(zkimg, work, tree, jobs, repeat):
    times = []
    for _ in range(repeat):
        out = os.path.join(work, f"timed{jobs}")
        shutil.rmtree(out, ignore_errors=True)
        _, seconds = run(zkimg, ["convert", "-q", "-r", "-j", str(jobs), "-o", out, "--to", "png",
                                 tree])
        times.append(seconds)
    return min(times), statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zkimg", default=os.path.join(HERE, "..", "build", "release", "bin", "zkimg"))
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--keep", help="make the tree and outputs here and keep them")
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="zkimg_tree_")
    os.makedirs(work, exist_ok=True)
    try:
        tree = os.path.join(work, "tree")
        shutil.rmtree(tree, ignore_errors=True)
        good, broken = make_tree(tree, args.files)
        folders = len({os.path.dirname(r) for r in good + broken})
        print(f"tree: {len(good) + len(broken)} files in {folders} folders, {len(broken)} corrupt")
        problems, summary, seconds, errors = check(args.zkimg, work, tree, good, broken, args.jobs)
        print(f"check with -r -j {args.jobs}: {summary}")
        for line in errors:
            print(f"  {line}")
        if problems:
            for problem in problems:
                print(f"FAILED: {problem}")
            return 1
        print("check: every good file as a one-at-a-time conversion, every bad one named, "
              "summary right, exit 1, nothing else written")
        one = timed(args.zkimg, work, tree, 1, args.repeat)
        many = timed(args.zkimg, work, tree, args.jobs, args.repeat)
        print(f"wall time, best and median of {args.repeat}: -j 1 {one[0]:.2f} s / {one[1]:.2f} s, "
              f"-j {args.jobs} {many[0]:.2f} s / {many[1]:.2f} s, "
              f"{one[0] / many[0]:.1f}x faster ({os.cpu_count()} cores)")
        return 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
