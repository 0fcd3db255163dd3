# Sourced by .ci/run after the release and sanitizer workflows (bash, with
# `set -euo pipefail` on, `jobs` set to a sane parallelism and ci_install
# at hand):
#   1. the fuzz build (clang, ASan + UBSan, libFuzzer): the regression corpus
#      replayed, then each target fuzzed for a bounded time from fresh seeds;
#      any finding fails CI;
#   2. the ThreadSanitizer workflow (the robustness and ABI suites).

fuzz_build=build/fuzz
fuzz_seconds=${ZK_FUZZ_SECONDS:-120}
fuzz_targets=(fuzz_load fuzz_read_info fuzz_round_trip fuzz_png_load fuzz_png_round_trip)

echo "ci: fuzz build"
cmake --preset fuzz
cmake --build --preset fuzz
cmake --build --preset fuzz --target fuzz_seeds

echo "ci: fuzz regression corpus"
for target in "${fuzz_targets[@]}"; do
  regressions=(fuzz/regressions/"$target"-*)
  if [[ -e ${regressions[0]} ]]; then
    "$fuzz_build/bin/${target}_replay" "${regressions[@]}"
  fi
done

# Each target runs from its seeds into a corpus of this run, with findings
# (crash-*, leak-*, timeout-*, oom-*) written next to its log.
fuzz_work=$fuzz_build/fuzz/ci
rm -rf "$fuzz_work"
mkdir -p "$fuzz_work"
run_fuzzer() {
  local target=$1 dict=fuzz/tga.dict
  [[ $target == fuzz_png_* ]] && dict=fuzz/png.dict
  mkdir -p "$fuzz_work/$target-corpus"
  "$fuzz_build/bin/$target" "$fuzz_work/$target-corpus" "$fuzz_build/fuzz/seeds/$target" \
    -dict="$dict" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$fuzz_work/$target-" >"$fuzz_work/$target.log" 2>&1
}

echo "ci: fuzzing each target for ${fuzz_seconds}s, $jobs at a time"
fuzz_failed=()
fuzz_pids=()
fuzz_names=()
wait_for_fuzzers() {
  local i
  for i in "${!fuzz_pids[@]}"; do
    if ! wait "${fuzz_pids[$i]}"; then fuzz_failed+=("${fuzz_names[$i]}"); fi
  done
  fuzz_pids=()
  fuzz_names=()
}
for target in "${fuzz_targets[@]}"; do
  run_fuzzer "$target" &
  fuzz_pids+=($!)
  fuzz_names+=("$target")
  if ((${#fuzz_pids[@]} >= jobs)); then wait_for_fuzzers; fi
done
wait_for_fuzzers

for target in "${fuzz_targets[@]}"; do
  summary=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$fuzz_work/$target.log" | tail -1 || true)
  rate=$(grep -E '^stat::average_exec_per_sec' "$fuzz_work/$target.log" | awk '{print $2}' || true)
  echo "ci: $target: ${summary:-no progress line} (${rate:-?} exec/s)"
done
findings=$(find "$fuzz_work" -maxdepth 1 -type f \( -name '*-crash-*' -o -name '*-leak-*' \
  -o -name '*-timeout-*' -o -name '*-oom-*' \) | sort)
if ((${#fuzz_failed[@]})) || [[ -n $findings ]]; then
  for target in "${fuzz_failed[@]}"; do
    echo "ci: $target found a fault; the end of its log:"
    tail -60 "$fuzz_work/$target.log"
  done
  echo "ci: fuzz findings (keep each in fuzz/regressions once fixed):"
  echo "${findings:-none written}"
  exit 1
fi

ci_step "step 50-fuzz-tsan.sh: ThreadSanitizer"
cmake --workflow --preset tsan
