#!/usr/bin/python3
"""TGA to PNG as whole processes: zkimg on 1, 2, 4, 8 and all threads beside
Pillow, ImageMagick, vips and oiiotool, for photo-like and flat pictures; then
a tree of small files, a batch of colour-mapped files and PNG input.

    bench/png_output.py [--zkimg build/release/bin/zkimg] [--sizes 4096 8192]
                        [--threads 1 2 4 8] [--repeat 3] [--cpus 2-14]
                        [--tree-files 600] [--palette-files 20]
                        [--png-input-size 8192] [--quick] [--keep DIR]

The tree (TREE_FILES photo-like files of 256², in nested folders) and the
colour-mapped batch (PALETTE_FILES files of 1024²) are converted by one
`zkimg convert -r` with its default -j, and by Pillow in a pool of one
process per core. PNG input is a photo of PNG_INPUT_SIZE² converted to TGA.

Makes the input files with Pillow (smooth gradients plus noise, and one flat
colour), converts each with every tool and reports the best wall time, the
peak resident memory (the child's ru_maxrss) and the PNG's bytes. "All"
threads is zkimg's default -j, which is the cores its CPU affinity allows;
--cpus pins every process of the run to those cores (taskset), and a "2
cores" row pins zkimg and Pillow to the first two of them.

Every zkimg output is checked: pngcheck passes it and Pillow reads it to the
pixels of the input. Bytes are compared with libpng's default output: the
filtered rows of zkimg's file (libpng's own filter choice) deflated again as
libpng deflates them (zlib level 6, Z_FILTERED, 8 KiB IDAT chunks). Tools
that are not installed are left out. --quick is a short run for CI: small
pictures, a small tree, one repetition.
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, with Pillow

MAKE_PICTURES = r"""
import sys
from PIL import Image, ImageChops
kind, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
if kind == "flat":
    Image.new("RGB", (size, size), (90, 140, 200)).save(out)
else:
    down = Image.linear_gradient("L").resize((size, size))
    across = down.transpose(Image.Transpose.ROTATE_90)
    noise = [Image.effect_noise((size, size), 4) for _ in range(3)]
    def channel(base, n):
        return ImageChops.add(base, n, scale=1.0, offset=-128)
    r = channel(across, noise[0])
    g = channel(down, noise[1])
    b = channel(ImageChops.blend(down, across, 0.5), noise[2])
    Image.merge("RGB", (r, g, b)).save(out)
"""

PILLOW_CONVERT = "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2])\n"

# Converts every file named on standard input (IN OUT lines) in a pool of
# one process per core.
PILLOW_POOL = r"""
import os, sys
from multiprocessing import Pool
from PIL import Image
def convert(pair):
    Image.open(pair[0]).save(pair[1])
pairs = [line.split("\t") for line in sys.stdin.read().splitlines()]
with Pool(len(os.sched_getaffinity(0))) as pool:
    pool.map(convert, [(a, b) for a, b in pairs], chunksize=4)
"""

MAKE_SMALL_PICTURES = r"""
import os, sys
from PIL import Image, ImageChops
size, count, kind, root = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
down = Image.linear_gradient("L").resize((size, size))
across = down.transpose(Image.Transpose.ROTATE_90)
for i in range(count):
    noise = [Image.effect_noise((size, size), 4 + i % 5) for _ in range(3)]
    r = ImageChops.add(across, noise[0], scale=1.0, offset=-128)
    g = ImageChops.add(down, noise[1], scale=1.0, offset=-128 + i % 50)
    b = ImageChops.add(ImageChops.blend(down, across, 0.5), noise[2], scale=1.0, offset=-128)
    image = Image.merge("RGB", (r, g, b))
    if kind == "palette":
        image = image.quantize(256)
    folder = os.path.join(root, f"d{i % 7}", f"e{i % 3}")
    os.makedirs(folder, exist_ok=True)
    image.save(os.path.join(folder, f"f{i}.tga"))
"""

PILLOW_SAME = (
    "import sys\nfrom PIL import Image\n"
    "a = Image.open(sys.argv[1]).convert('RGB').tobytes()\n"
    "b = Image.open(sys.argv[2]).convert('RGB').tobytes()\n"
    "sys.exit(0 if a == b else 1)\n"
)


def run(argv, pin=None):
    """(seconds, peak KiB) of one process; (None, why) when it fails."""
    if pin:
        argv = ["taskset", "-c", pin] + argv
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        return None, err.strip().splitlines()[0] if err.strip() else f"exit {child.returncode}"
    return elapsed, usage.ru_maxrss


LIBPNG_FILE_BYTES = r"""
import math, sys, zlib
data = open(sys.argv[1], "rb").read()
at, idat, color_type, others = 8, [], 2, 0
while at + 8 <= len(data):
    length = int.from_bytes(data[at:at + 4], "big")
    kind = data[at + 4:at + 8]
    if kind == b"IDAT":
        idat.append(data[at + 8:at + 8 + length])
    elif kind == b"IHDR":
        color_type = data[at + 8 + 9]
    if kind not in (b"IDAT", b"IHDR", b"IEND"):
        others += 12 + length
    at += 12 + length
rows = zlib.decompress(b"".join(idat))
# libpng leaves palette rows unfiltered and deflates them with the default strategy.
strategy = zlib.Z_DEFAULT_STRATEGY if color_type == 3 else zlib.Z_FILTERED
deflate = zlib.compressobj(6, zlib.DEFLATED, 15, 8, strategy)
stream = len(deflate.compress(rows)) + len(deflate.flush())
print(8 + 25 + others + stream + 12 * math.ceil(stream / 8192) + 12)
"""


def libpng_file_bytes(path):
    """The file libpng writes for the same rows: zkimg's filtered rows (libpng's
    filter choice) deflated as libpng deflates them, in IDAT chunks of 8 KiB.
    Worked out in a process of its own: a child's peak memory (ru_maxrss)
    starts from what its parent held when it forked."""
    return int(subprocess.run([PYTHON, "-c", LIBPNG_FILE_BYTES, path], check=True,
                              capture_output=True, text=True).stdout)


def parse_cpus(cpus):
    """taskset's list ("2-14", "0,3,5-7") as the cores it names."""
    cores = []
    for part in cpus.split(","):
        low, _, high = part.partition("-")
        cores += range(int(low), int(high or low) + 1)
    return cores


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zkimg", default=os.path.join(HERE, "..", "build", "release", "bin",
                                                        "zkimg"))
    parser.add_argument("--sizes", type=int, nargs="*", default=[4096, 8192],
                        help="sides of the TGA to PNG pictures (none: leave them out)")
    parser.add_argument("--contents", nargs="+", default=["photo", "flat"])
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4, 8])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--tree-files", type=int, default=600, help="0 leaves the tree out")
    parser.add_argument("--palette-files", type=int, default=20,
                        help="0 leaves the colour-mapped batch out")
    parser.add_argument("--png-input-size", type=int, default=8192,
                        help="0 leaves PNG to TGA out")
    parser.add_argument("--cpus", help="pin every process to these cores (taskset -c)")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--keep", help="make the files in DIR and leave them there")
    args = parser.parse_args()
    if args.quick:
        # Small pictures, each part of the run kept unless left out by name.
        quick = {"sizes": [512], "repeat": 1, "threads": [1, 2], "tree_files": 20,
                 "palette_files": 3, "png_input_size": 512}
        for name, value in quick.items():
            if getattr(args, name) == parser.get_default(name):
                setattr(args, name, value)
    if subprocess.run([PYTHON, "-c", "import PIL"], capture_output=True).returncode != 0:
        sys.exit(f"{PYTHON} has no Pillow (apt-get install python3-pil)")
    pin = args.cpus
    allowed = parse_cpus(pin) if pin else sorted(os.sched_getaffinity(0))
    cores = len(allowed)
    two = ",".join(str(c) for c in allowed[:2])
    magick = shutil.which("convert-im6.q16") or shutil.which("magick", path="/usr/bin")
    oiiotool = shutil.which("oiiotool", path="/usr/bin")
    vips = shutil.which("vips", path="/usr/bin")
    pngcheck = shutil.which("pngcheck", path="/usr/bin")
    folder = args.keep or tempfile.mkdtemp(prefix="png_output_")
    os.makedirs(folder, exist_ok=True)
    print(f"load average before: {open('/proc/loadavg').read().split()[0:3]}, "
          f"cores for the run: {cores}", flush=True)
    rows = []
    try:
        for size in args.sizes:
            for content in args.contents:
                tga = os.path.join(folder, f"{content}_{size}.tga")
                if not os.path.exists(tga):
                    subprocess.run([PYTHON, "-c", MAKE_PICTURES, content, str(size), tga],
                                   check=True)
                case = f"{content} {size}²"
                tools = [("Pillow", lambda out: [PYTHON, "-c", PILLOW_CONVERT, tga, out], pin)]
                if magick:
                    tools.append(("ImageMagick", lambda out: [magick, tga, out], pin))
                if vips:
                    tools.append(("vips", lambda out: [vips, "copy", tga, out], pin))
                if oiiotool:
                    tools.append(("oiiotool", lambda out: [oiiotool, tga, "-o", out], pin))
                for n in args.threads + [0]:
                    name = f"zkimg -j {n}" if n else f"zkimg (all {cores})"
                    extra = ["-j", str(n)] if n else []
                    tools.append((name, lambda out, e=extra: [args.zkimg, "convert"] + e +
                                  [tga, out], pin))
                if cores > 2:
                    tools.append(("Pillow, 2 cores",
                                  lambda out: [PYTHON, "-c", PILLOW_CONVERT, tga, out], two))
                    tools.append(("zkimg, 2 cores",
                                  lambda out: [args.zkimg, "convert", tga, out], two))
                results = {}
                failed = {}
                for index, (name, command, cpus) in enumerate(tools):
                    out = os.path.join(folder, f"{content}_{size}_{index}.png")
                    best, peak = math.inf, 0
                    for _ in range(args.repeat):
                        if os.path.exists(out):
                            os.remove(out)
                        seconds, kib = run(command(out), cpus)
                        if seconds is None:
                            break
                        best, peak = min(best, seconds), max(peak, kib)
                    if seconds is None:
                        # A competitor may refuse a size (ImageMagick's resource
                        # policy); zkimg may not.
                        if name.startswith("zkimg"):
                            sys.exit(f"{name} failed on {tga}: {kib}")
                        failed[name] = kib
                        print(f"  {case}: {name}: failed: {kib}", flush=True)
                        if os.path.exists(out):
                            os.remove(out)
                        continue
                    results[name] = (best, peak, os.path.getsize(out), out)
                    print(f"  {case}: {name}: {best:.2f} s, {peak / 1024:.0f} MiB, "
                          f"{os.path.getsize(out)} bytes", flush=True)
                libpng = libpng_file_bytes(next(out for name, (_, _, _, out) in results.items()
                                                if name.startswith("zkimg")))
                for name, (_, _, _, out) in results.items():
                    if not name.startswith("zkimg"):
                        continue
                    if pngcheck:
                        subprocess.run([pngcheck, "-q", out], check=True,
                                       stdout=subprocess.DEVNULL)
                    if name.startswith("zkimg (all") or name.startswith("zkimg -j 1"):
                        same = subprocess.run([PYTHON, "-c", PILLOW_SAME, tga, out]).returncode
                        if same != 0:
                            sys.exit(f"Pillow reads {out} to other pixels than {tga}")
                pillow = results["Pillow"][0]
                pillow_two = results.get("Pillow, 2 cores", (pillow,))[0]
                image_mib = size * size * 3 / 2**20
                for name, (seconds, peak, size_bytes, _) in results.items():
                    reference = pillow_two if "2 cores" in name else pillow
                    rows.append((case, name, seconds, reference / seconds, peak / 1024,
                                 size_bytes, (size_bytes / libpng - 1) * 100, image_mib))
                for name, why in failed.items():
                    rows.append((case, name, None, None, None, None, None, why))
                for name, (_, _, _, out) in results.items():
                    os.remove(out)
        batches = [
            batch(args, folder, "tree", 256, args.tree_files, "photo", pin),
            batch(args, folder, "palette", 1024, args.palette_files, "palette", pin),
        ]
        inputs = png_input(args, folder, magick, pin)
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)
    print(f"load average after: {open('/proc/loadavg').read().split()[0:3]}")
    if rows:
        print()
        print("| picture | tool | time | × Pillow | peak memory | PNG bytes | vs libpng |")
        print("|---|---|---:|---:|---:|---:|---:|")
    for case, name, seconds, ratio, peak, size_bytes, versus, note in rows:
        if seconds is None:
            print(f"| {case} | {name} | failed: {note} | | | | |")
            continue
        print(f"| {case} | {name} | {seconds:.2f} s | {ratio:.2f} | {peak:.0f} MiB | "
              f"{size_bytes:,} | {versus:+.3f} % |")

    if any(tool_rows for _, tool_rows in batches):
        print()
        print("| batch | tool | time | × Pillow | peak memory | PNG bytes |")
        print("|---|---|---:|---:|---:|---:|")
    for case, tool_rows in batches:
        pillow = dict((name, seconds) for name, seconds, _, _ in tool_rows).get("Pillow pool")
        for name, seconds, peak, size_bytes in tool_rows:
            ratio = f"{pillow / seconds:.2f}" if pillow else ""
            print(f"| {case} | {name} | {seconds:.2f} s | {ratio} | {peak / 1024:.0f} MiB | "
                  f"{size_bytes:,} |")
    case, tool_rows = inputs
    if tool_rows:
        print()
        print("| PNG to TGA | tool | time | × Pillow | peak memory |")
        print("|---|---|---:|---:|---:|")
    pillow = dict((name, seconds) for name, seconds, _ in tool_rows if seconds).get("Pillow")
    for name, seconds, peak in tool_rows:
        if seconds is None:
            print(f"| {case} | {name} | failed: {peak} | | |")
            continue
        ratio = f"{pillow / seconds:.2f}" if pillow else ""
        print(f"| {case} | {name} | {seconds:.2f} s | {ratio} | {peak / 1024:.0f} MiB |")

def tree_bytes(root):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(root)
               for f in files)


def batch(args, folder, name, size, count, kind, pin):
    """A tree of COUNT files converted by one zkimg run (default -j) and by a
    Pillow pool: (case, [(tool, seconds, peak KiB, PNG bytes)])."""
    case = f"{count} {'colour-mapped ' if kind == 'palette' else ''}files of {size}²"
    if count == 0:
        return case, []
    root = os.path.join(folder, f"{name}_tree")
    if not os.path.exists(root):
        subprocess.run([PYTHON, "-c", MAKE_SMALL_PICTURES, str(size), str(count), kind, root],
                       check=True)
    inputs = sorted(os.path.join(d, f) for d, _, files in os.walk(root) for f in files)
    rows = []
    for tool in ("zkimg", "Pillow pool"):
        out = os.path.join(folder, f"{name}_out")
        best, peak = math.inf, 0
        for _ in range(args.repeat):
            shutil.rmtree(out, ignore_errors=True)
            if tool == "zkimg":
                seconds, kib = run([args.zkimg, "convert", "-r", "-o", out, "--to", "png", root],
                                   pin)
            else:
                pairs = []
                for path in inputs:
                    target = os.path.join(out, os.path.relpath(path, root))[:-4] + ".png"
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    pairs.append(f"{path}\t{target}")
                seconds, kib = run_with_input([PYTHON, "-c", PILLOW_POOL], "\n".join(pairs), pin)
            if seconds is None:
                sys.exit(f"{tool} failed on the {name} tree: {kib}")
            best, peak = min(best, seconds), max(peak, kib)
        rows.append((tool, best, peak, tree_bytes(out)))
        print(f"  {case}: {tool}: {best:.2f} s, {tree_bytes(out)} bytes", flush=True)
        shutil.rmtree(out, ignore_errors=True)
    return case, rows


def png_input(args, folder, magick, pin):
    """A photo as PNG converted to TGA: (case, [(tool, seconds, peak KiB)])."""
    size = args.png_input_size
    if size == 0:
        return "", []
    tga = os.path.join(folder, f"photo_{size}.tga")
    if not os.path.exists(tga):
        subprocess.run([PYTHON, "-c", MAKE_PICTURES, "photo", str(size), tga], check=True)
    png = os.path.join(folder, f"photo_{size}_input.png")
    subprocess.run([args.zkimg, "convert", tga, png], check=True)
    out = os.path.join(folder, "from_png.tga")
    tools = [("Pillow", [PYTHON, "-c", PILLOW_CONVERT, png, out])]
    if magick:
        tools.append(("ImageMagick", [magick, png, out]))
    # vips writes no TGA.
    tools.append(("zkimg", [args.zkimg, "convert", png, out]))
    rows = []
    for name, command in tools:
        best, peak = math.inf, 0
        for _ in range(args.repeat):
            if os.path.exists(out):
                os.remove(out)
            seconds, kib = run(command, pin)
            if seconds is None:
                break
            best, peak = min(best, seconds), max(peak, kib)
        if seconds is None:
            if name == "zkimg":
                sys.exit(f"zkimg failed on {png}: {kib}")
            rows.append((name, None, kib))
            continue
        rows.append((name, best, peak))
        print(f"  PNG {size}² to TGA: {name}: {best:.2f} s", flush=True)
    return f"photo {size}²", rows


def run_with_input(argv, text, pin=None):
    """run() with `text` on standard input."""
    if pin:
        argv = ["taskset", "-c", pin] + argv
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    child.stdin.write(text.encode())
    child.stdin.close()
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        return None, err.strip().splitlines()[-1] if err.strip() else "failed"
    return elapsed, usage.ru_maxrss


if __name__ == "__main__":
    main()
