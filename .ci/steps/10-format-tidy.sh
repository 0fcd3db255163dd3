# Formatting and clang-tidy over the tracked C++ files. Sourced by .ci/run
# after the release build; also runs by hand from the repository root before
# landing:
#   bash .ci/steps/10-format-tidy.sh
# It configures the release preset when build/release has no
# compile_commands.json yet (configuring is enough: nothing is compiled).

if ! declare -F ci_install >/dev/null; then
  set -euo pipefail
  # By hand: say what is missing instead of installing it.
  ci_install() {
    local p
    for p in "$@"; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        { echo "format-tidy: needs the Debian package $p" >&2; return 1; }
    done
  }
fi
ci_install clang-format clang-tidy

tidy_jobs=${jobs:-$(nproc)}
((tidy_jobs > 8)) && tidy_jobs=8
tidy_root=$(git rev-parse --show-toplevel)

echo "format-tidy: clang-format --dry-run -Werror"
git -C "$tidy_root" ls-files -z '*.cpp' '*.h' |
  (cd "$tidy_root" && xargs -0 -r -P "$tidy_jobs" -n 16 clang-format --dry-run -Werror)

if [[ ! -f "$tidy_root/build/release/compile_commands.json" ]]; then
  (cd "$tidy_root" && cmake --preset release >/dev/null)
fi
echo "format-tidy: clang-tidy ($tidy_jobs jobs)"
tidy_log=$(mktemp)
# Only the project's own sources; headers come in through HeaderFilterRegex.
if ! (cd "$tidy_root" && run-clang-tidy -p build/release -j "$tidy_jobs" -quiet \
  "^$tidy_root/(host|core|plugin|cli|tests|bench|fuzz|samples)/" >"$tidy_log" 2>&1); then
  sed -r 's/\x1b\[[0-9;]*m//g' "$tidy_log" | grep -v -E '^(clang-tidy(-[0-9]+)? |[0-9]+ warnings? generated\.$)' >&2
  rm -f "$tidy_log"
  echo "format-tidy: clang-tidy found the problems above" >&2
  false
fi
rm -f "$tidy_log"
echo "format-tidy: clean"
