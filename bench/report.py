#!/usr/bin/python3
"""Prints the table of a tga_bench JSON run: throughput of each library and
the ratios of ours to each of them (above 1: ours is faster).

    report.py results.json
"""
import json
import re
import sys

NAME = re.compile(r"^(?:(?P<lib>zk|stb|magick)_tga_(?P<op>decode|encode)_(?P<new>newimage_)?"
                  r"|memcpy_)(?P<case>.+?)(?:/real_time)?$")


def mb_per_s(run):
    return run["bytes_per_second"] / 1e6 if "bytes_per_second" in run else None


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = data["benchmarks"]
    # With repetitions, the medians stand for each benchmark.
    if any(r.get("run_type") == "aggregate" for r in runs):
        runs = [r for r in runs
                if r.get("aggregate_name") == "median" or r.get("error_occurred")]
    table = {}  # (op, case) -> {column: MB/s or "error"}
    memcpy = {}
    files = {}
    for run in runs:
        match = NAME.match(run.get("run_name", run["name"]))
        if not match:
            continue
        value = "error" if run.get("error_occurred") else mb_per_s(run)
        case = match["case"]
        if match["lib"] is None:
            memcpy[case] = value
            continue
        column = match["lib"] + (" new" if match["new"] else "")
        table.setdefault((match["op"], case), {})[column] = value
        if "file_bytes" in run:
            files[case] = run["file_bytes"]
    return data.get("context", {}), table, memcpy, files


def fmt(value):
    if value is None:
        return "-"
    if isinstance(value, str):
        return value
    return f"{value:,.0f}"


def ratio(ours, theirs):
    if not isinstance(ours, float) or not isinstance(theirs, float) or theirs == 0:
        return "-"
    return f"{ours / theirs:.2f}x"


def size_key(case):
    head, _, size = case.rpartition("_")
    return (int(size) if size.isdigit() else 0, head)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    context, table, memcpy, files = load(sys.argv[1])
    caches = ", ".join(f"L{c['level']} {c['type'][0]} {c['size'] // 1024} KiB"
                       for c in context.get("caches", []) if c["type"] != "Instruction")
    print(f"Machine: {context.get('host_name', '?')}, {context.get('num_cpus', '?')} CPUs "
          f"at {context.get('mhz_per_cpu', '?')} MHz ({caches}); {context.get('date', '')}")
    for key in ("magickwand", "stb_image"):
        if key in context:
            print(f"{key}: {context[key]}")
    print("Throughput in MB/s of decoded pixels (10^6 bytes; 1, 3 or 4 bytes a pixel as the "
          "file stores them).")
    print("zk: Load into the caller's image, made once; zk new: Load creates the image, as "
          "stb and ImageMagick allocate theirs.")
    print("Ratios are our throughput over theirs: zk new against stb and ImageMagick, zk "
          "against memcpy of the same pixel bytes.")
    for op in ("decode", "encode"):
        cases = sorted((c for o, c in table if o == op), key=size_key)
        if not cases:
            continue
        have_new = any("zk new" in table[(op, c)] for c in cases)
        ours = "zk new" if have_new else "zk"
        libs = ["zk"] + (["zk new"] if have_new else []) + ["stb", "magick"]
        libs = [l for l in libs if any(l in table[(op, c)] for c in cases)]
        rivals = [l for l in ("stb", "magick") if l in libs]
        header = ["case"] + (["file KB"] if op == "decode" else []) + libs + ["memcpy"]
        header += [f"{ours} / {r}" for r in rivals] + ["zk / memcpy"]
        print()
        print(f"### {op}")
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join(["---"] + ["---:"] * (len(header) - 1)) + "|")
        for case in cases:
            row = table[(op, case)]
            cells = [case]
            if op == "decode":
                cells.append(fmt(files[case] / 1e3) if case in files else "-")
            cells += [fmt(row.get(l)) for l in libs] + [fmt(memcpy.get(case))]
            cells += [ratio(row.get(ours), row.get(r)) for r in rivals]
            cells.append(ratio(row.get("zk"), memcpy.get(case)))
            print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
