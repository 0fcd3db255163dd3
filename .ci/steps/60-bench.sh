# Sourced by .ci/run (bash, `set -euo pipefail`, `jobs` and ci_install at
# hand): builds the benchmarks and runs each of them once, briefly, on small
# pictures, so that they keep building and every decoder and encoder they
# compare keeps giving back the picture (a benchmark whose check fails is
# reported as an error, and fails the step). The timings are not looked at.

ci_install libstb-dev libbenchmark-dev python3-pil

echo "ci: benchmark build"
cmake --preset bench
cmake --build --preset bench

bench_json=$(mktemp)
# An odd size, so that rows do not end on a round number of pixels.
build/bench/bin/tga_bench --sizes=67,256 --benchmark_min_time=0.01 \
  --benchmark_format=json >"$bench_json"
/usr/bin/python3 - "$bench_json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
failed = [f"{r['name']}: {r.get('error_message', '')}" for r in runs if r.get("error_occurred")]
if not any(r["name"].startswith("pillow_") for r in runs):
    failed.append("Pillow was not compared (is python3-pil installed?)")
print(f"ci: {len(runs)} benchmarks ran, {len(failed)} failed")
for line in failed:
    print(f"ci: benchmark failed: {line}")
sys.exit(1 if failed else 0)
PY
bench/compare.sh --from "$bench_json" >/dev/null
rm -f "$bench_json"

echo "ci: TGA to PNG as whole processes, on one small picture"
/usr/bin/python3 bench/png_output.py --quick --zkimg build/bench/bin/zkimg >/dev/null
