#!/bin/sh
# wine_run.sh WINE PROGRAM [ARGUMENT...]: runs a Windows program under Wine,
# passing on its output and exit status. Under load Wine sometimes fails to
# start a program at all, and answers non-zero before any of the program ran:
# - its start.exe prints "Application could not be started" with
#   "ShellExecuteEx failed";
# - the program's loader reached a wineserver that was going away and prints
#   "wine client error:0: recvmsg: Connection reset by peer" (or another
#   "wine client error"). The test suites keep one persistent server for the
#   whole run (wine_server.sh) so that this does not happen there; a program
#   run on its own, or one run while the build lists a suite's tests, still
#   meets a server of Wine's default persistence;
# - the server's folder went away with the server it belonged to while the
#   program's loader was reaching it: "wine: chdir to
#   /tmp/wine-XXXX/server-XXXX : No such file or directory", as when the
#   build lists several suites' tests at once in a new prefix.
# Only those are tried again, twice at most; whatever the program itself does,
# a crash or a failed test, is passed on as it is.
wine=$1
shift
out=$(mktemp) || exit 125
err=$(mktemp) || exit 125
trap 'rm -f "$out" "$err"' EXIT
try=1
while :; do
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -ne 0 ] && [ "$try" -lt 3 ]; then
    reason=
    said=$(grep -h "ShellExecuteEx failed" "$out" "$err" | head -n 1)
    if [ -n "$said" ]; then
      reason="Wine could not start $1"
    else
      said=$(grep -h -e "wine client error" -e "^wine: chdir to .*/server-" "$err" | head -n 1)
      [ -z "$said" ] || reason="Wine lost its server before $1 ran"
    fi
    if [ -n "$reason" ]; then
      echo "wine_run.sh: $reason (try $try, status $status, \"$said\"): running it again" >&2
      try=$((try + 1))
      continue
    fi
  fi
  cat "$out"
  cat "$err" >&2
  exit "$status"
done
