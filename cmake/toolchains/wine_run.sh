#!/bin/sh
# wine_run.sh WINE PROGRAM [ARGUMENT...]: runs a Windows program under Wine,
# passing on its output and exit status. Under load Wine sometimes fails to
# start a program at all: it then prints "Application could not be started"
# (from its start.exe, with "ShellExecuteEx failed") and answers 1 before any
# of the program ran. Only that is tried again, twice at most; whatever the
# program itself does, a crash or a failed test, is passed on as it is.
wine=$1
shift
out=$(mktemp) || exit 125
err=$(mktemp) || exit 125
trap 'rm -f "$out" "$err"' EXIT
try=1
while :; do
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -ne 0 ] && [ "$try" -lt 3 ] && grep -q "ShellExecuteEx failed" "$out" "$err"; then
    echo "wine_run.sh: Wine could not start $1 (try $try): running it again" >&2
    try=$((try + 1))
    continue
  fi
  cat "$out"
  cat "$err" >&2
  exit "$status"
done
