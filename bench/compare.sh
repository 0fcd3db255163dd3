#!/bin/sh
# Runs tga_bench once with JSON output and prints the tables of throughputs
# and ratios (report.py).
#
#   bench/compare.sh [tga_bench flags...]      e.g. --sizes=1024 --benchmark_repetitions=3
#   bench/compare.sh --from results.json       the tables of an earlier run
#
# TGA_BENCH names the binary (default build/bench/bin/tga_bench); with
# TGA_BENCH_JSON set, the run's JSON is kept there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

if [ "${1:-}" = "--from" ]; then
    exec "$python" "$here/report.py" "$2"
fi

bench=${TGA_BENCH:-$here/../build/bench/bin/tga_bench}
if [ ! -x "$bench" ]; then
    echo "compare.sh: no benchmark binary at $bench; build it with" >&2
    echo "  cmake --preset bench && cmake --build --preset bench" >&2
    exit 1
fi

if [ -n "${TGA_BENCH_JSON:-}" ]; then
    json=$TGA_BENCH_JSON
else
    json=$(mktemp)
    trap 'rm -f "$json"' EXIT
fi
echo "compare.sh: running $bench (several minutes at both sizes)" >&2
"$bench" --benchmark_format=json "$@" >"$json"
"$python" "$here/report.py" "$json"
