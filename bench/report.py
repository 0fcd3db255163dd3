#!/usr/bin/python3
"""Prints the tables of a tga_bench JSON run: the throughput of each library
and the ratios of ours to each of them (above 1: ours is faster), then the
cases that fall short of the goals the module is held to.

    report.py results.json
"""
import json
import re
import sys

NAME = re.compile(r"^(?P<lib>zk|stb|pillow|magick|memcpy)_(?:tga_)?(?P<op>decode|encode)_"
                  r"(?P<variant>newimage_|fresh_)?(?P<case>.+?)(?:/(?:real|manual)_time)?$")

COLUMN = {("zk", ""): "zk kept", ("zk", "newimage_"): "zk new", ("memcpy", ""): "memcpy kept",
          ("memcpy", "fresh_"): "memcpy fresh"}


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = data["benchmarks"]
    # With repetitions, the medians stand for each benchmark.
    if any(r.get("run_type") == "aggregate" for r in runs):
        runs = [r for r in runs
                if r.get("aggregate_name") == "median" or r.get("error_occurred")]
    table = {}  # (op, case) -> {column: GB/s or "error"}
    extra = {}  # (op, case, column) -> the run's counters
    for run in runs:
        match = NAME.match(run.get("run_name", run["name"]))
        if not match:
            continue
        lib, variant = match["lib"], match["variant"] or ""
        column = COLUMN.get((lib, variant), lib) if match["op"] == "decode" else lib
        key = (match["op"], match["case"])
        if run.get("error_occurred"):
            table.setdefault(key, {})[column] = "error"
        elif "bytes_per_second" in run:
            table.setdefault(key, {})[column] = run["bytes_per_second"] / 1e9
        extra[key + (column,)] = run
    return data.get("context", {}), table, extra


def fmt(value, digits=2):
    if value is None:
        return "-"
    if isinstance(value, str):
        return value
    return f"{value:,.{digits}f}"


def ratio_value(ours, theirs):
    if not isinstance(ours, float) or not isinstance(theirs, float) or theirs == 0:
        return None
    return ours / theirs


def ratio(ours, theirs):
    value = ratio_value(ours, theirs)
    return "-" if value is None else f"{value:.2f}×"


def split(case):
    head, _, size = case.rpartition("_")
    return head, int(size) if size.isdigit() else 0


def print_heading(title):
    print()
    print(f"### {title}")
    print()


def print_table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join(["---"] + ["---:"] * (len(header) - 1)) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


def counter(extra, key, name, scale=1.0, digits=0):
    run = extra.get(key)
    if run is None or name not in run:
        return "-"
    return fmt(run[name] / scale, digits)


def cases_of(table, op, size=None):
    found = [c for o, c in table if o == op and (size is None or split(c)[1] == size)]
    return sorted(found, key=lambda c: (split(c)[1], split(c)[0]))


def headline(table, size):
    cases = cases_of(table, "decode", size)
    if not cases:
        return
    print_heading(f"New-image loads at {size} × {size}")
    rows = []
    for case in cases:
        row = table[("decode", case)]
        new = row.get("zk new")
        rows.append([split(case)[0], fmt(new), fmt(row.get("pillow")), fmt(row.get("stb")),
                     fmt(row.get("memcpy fresh")), fmt(row.get("memcpy kept")),
                     ratio(new, row.get("pillow")), ratio(new, row.get("stb")),
                     ratio(new, row.get("memcpy fresh")), ratio(new, row.get("memcpy kept"))])
    print_table(["file", "ours GB/s", "Pillow", "stb_image", "memcpy fresh", "memcpy kept",
                 "× Pillow", "× stb_image", "× memcpy fresh", "× memcpy kept"], rows)


def decode_details(table, extra, size):
    cases = cases_of(table, "decode", size)
    if not cases:
        return
    print_heading(f"Every load at {size} × {size}")
    rows = []
    for case in cases:
        row = table[("decode", case)]
        new, kept = row.get("zk new"), row.get("zk kept")
        rows.append([split(case)[0],
                     counter(extra, ("decode", case, "zk new"), "file_bytes", 1e6, 1),
                     fmt(new), fmt(kept), fmt(row.get("pillow")), fmt(row.get("stb")),
                     fmt(row.get("magick")), ratio(kept, new),
                     counter(extra, ("decode", case, "zk new"), "page_faults"),
                     counter(extra, ("decode", case, "memcpy fresh"), "page_faults"),
                     counter(extra, ("decode", case, "zk new"), "pixel_bytes", 1024, 0),
                     counter(extra, ("decode", case, "zk new"), "peak_growth_bytes", 1024, 0),
                     counter(extra, ("decode", case, "zk kept"), "peak_growth_bytes", 1024, 0)])
    print_table(["file", "file MB", "new GB/s", "kept GB/s", "Pillow", "stb_image",
                 "ImageMagick", "kept / new", "faults new", "faults memcpy fresh",
                 "pixels KiB", "peak growth new KiB", "peak growth kept KiB"], rows)


def encode_table(table):
    cases = cases_of(table, "encode")
    if not cases:
        return
    print_heading("Save (run-length encoding) from a host image")
    rows = []
    for case in cases:
        row = table[("encode", case)]
        ours = row.get("zk")
        rows.append([case, fmt(ours), fmt(row.get("pillow")), fmt(row.get("stb")),
                     fmt(row.get("magick")), fmt(row.get("memcpy")),
                     ratio(ours, row.get("pillow")), ratio(ours, row.get("stb"))])
    print_table(["image", "ours GB/s", "Pillow", "stb_image_write", "ImageMagick",
                 "memcpy", "× Pillow", "× stb_image_write"], rows)


def shortfalls(table, extra):
    """The goals, case by case; prints those that are not met."""
    short = []

    def check(case, what, value, goal):
        if value is not None and value < goal:
            short.append(f"{case}: {what} {value:.2f}, goal {goal}")

    for case in cases_of(table, "decode"):
        row = table[("decode", case)]
        new, kept = row.get("zk new"), row.get("zk kept")
        layout, size = split(case)
        check(case, "new / Pillow", ratio_value(new, row.get("pillow")), 1.5)
        # Uncompressed 8-bit: stb_image's load is a bare copy; on a par is the goal.
        stb_goal = 0.95 if layout.startswith("raw8") else 2.0
        check(case, "new / stb_image", ratio_value(new, row.get("stb")), stb_goal)
        if size == 4096 and layout.startswith(("raw24", "raw32", "rle24", "rle32")):
            check(case, "new / memcpy fresh", ratio_value(new, row.get("memcpy fresh")), 2.5)
        check(case, "kept / new", ratio_value(kept, new), 0.95)
        for column in ("zk new", "zk kept"):
            run = extra.get(("decode", case, column))
            if run and "peak_growth_bytes" in run:
                over = run["peak_growth_bytes"] - run.get("pixel_bytes", 0)
                if over > 1 << 20:
                    short.append(f"{case}: {column} peak memory {over / 1024:.0f} KiB over "
                                 "the pixels, goal 1024")
    for case in cases_of(table, "encode"):
        row = table[("encode", case)]
        check(case, "Save / Pillow", ratio_value(row.get("zk"), row.get("pillow")), 1.5)
        check(case, "Save / stb_image_write", ratio_value(row.get("zk"), row.get("stb")), 3.0)
    print_heading("Short of the goals")
    if short:
        for line in short:
            print(f"- {line}")
    else:
        print("None: every case meets its goal.")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    context, table, extra = load(sys.argv[1])
    caches = ", ".join(f"L{c['level']} {c['type'][0]} {c['size'] // 1024} KiB"
                       for c in context.get("caches", []) if c["type"] != "Instruction")
    print(f"Machine: {context.get('host_name', '?')}, {context.get('num_cpus', '?')} CPUs "
          f"at {context.get('mhz_per_cpu', '?')} MHz ({caches}); load average "
          f"{', '.join(f'{x:.1f}' for x in context.get('load_avg', []))}; "
          f"{context.get('date', '')}")
    for key in ("pillow", "stb_image", "magickwand"):
        if key in context:
            print(f"{key}: {context[key]}")
    print()
    print("Throughput in GB/s of decoded pixels (10^9 bytes; 1, 3 or 4 bytes a pixel as the "
          "file stores them). New: Load creates the image, as Pillow and stb_image make theirs; "
          "kept: Load into the host's image of the same format and size, made once. memcpy "
          "copies the same pixel bytes into new 4 KiB pages from the kernel for each run (fresh) "
          "or kept. Pillow's time is its own clock around Image.open(...).load() or save().")
    sizes = sorted({split(c)[1] for _, c in table})
    if sizes:
        headline(table, sizes[-1])
    for size in sizes:
        decode_details(table, extra, size)
    encode_table(table)
    shortfalls(table, extra)


if __name__ == "__main__":
    main()
