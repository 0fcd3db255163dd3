#!/bin/sh
# wine_run_test.sh: wine_run.sh against a stand-in for Wine that plays one
# outcome per start: which outcomes are run again, how often, and that the
# program's own failures and output come through untouched.
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# The stand-in: start N plays the N-th word of $work/plan.
cat >"$work/wine" <<'FAKE'
#!/bin/sh
work=$(dirname "$0")
n=$(($(cat "$work/starts") + 1))
echo "$n" >"$work/starts"
set -- $(cat "$work/plan")
shift $((n - 1))
case $1 in
pass) echo "program ran, start $n"; exit 0 ;;
fail) echo "test.cpp:4: Failure"; echo "Expected equality of these values" >&2; exit 1 ;;
crash) echo "wine: Unhandled page fault on write access to 0000000000000000" >&2; exit 3 ;;
start) echo "Application could not be started, or no application associated with the specified file."
       echo "ShellExecuteEx failed: File not found."; exit 1 ;;
client) echo "wine client error:0: recvmsg: Connection reset by peer" >&2; exit 1 ;;
gone) echo "wine: chdir to /tmp/wine-WF07l3/server-fe00-5524bb : No such file or directory" >&2
      exit 1 ;;
noisy) echo "wine client error:0: recvmsg: Connection reset by peer" >&2; echo "program ran"; exit 0 ;;
esac
echo "stand-in: no outcome for start $n" >&2
exit 99
FAKE
chmod +x "$work/wine"

failures=0
# check PLAN STATUS STARTS STDOUT: wine_run.sh answers STATUS after STARTS
# starts and passes on STDOUT (a line the last start printed).
check() {
  echo "$1" >"$work/plan"
  echo 0 >"$work/starts"
  stdout=$(sh "$here/wine_run.sh" "$work/wine" test.exe 2>"$work/stderr")
  status=$?
  starts=$(cat "$work/starts")
  if [ "$status" != "$2" ] || [ "$starts" != "$3" ] || [ "$stdout" != "$4" ]; then
    echo "FAILED: plan '$1': status $status, $starts starts, stdout '$stdout';" \
      "expected status $2, $3 starts, stdout '$4'"
    sed 's/^/  stderr: /' "$work/stderr"
    failures=$((failures + 1))
  fi
}

check "pass" 0 1 "program ran, start 1"
# The program's own failures: one start, passed on as they are.
check "fail pass" 1 1 "test.cpp:4: Failure"
check "crash pass" 3 1 ""
check "noisy fail" 0 1 "program ran"
# Wine could not start it, or its server went away before it ran: again.
check "start pass" 0 2 "program ran, start 2"
check "client pass" 0 2 "program ran, start 2"
check "client start pass" 0 3 "program ran, start 3"
check "gone pass" 0 2 "program ran, start 2"
check "start fail pass" 1 2 "test.cpp:4: Failure"
# Three starts at most; the last one's answer is passed on.
check "client client client pass" 1 3 ""
check "start start start pass" 1 3 "$(printf '%s\n' \
  "Application could not be started, or no application associated with the specified file." \
  "ShellExecuteEx failed: File not found.")"

# The failed test's own standard error comes through too.
check "fail" 1 1 "test.cpp:4: Failure"
grep -q "Expected equality" "$work/stderr" || {
  echo "FAILED: the failed program's standard error was not passed on"
  failures=$((failures + 1))
}
# Each start run again is said on standard error.
check "client pass" 0 2 "program ran, start 2"
grep -qF 'wine_run.sh: Wine lost its server before test.exe ran (try 1, status 1, "wine client error:0: recvmsg: Connection reset by peer"): running it again' "$work/stderr" || {
  echo "FAILED: the second start was not reported"
  sed 's/^/  stderr: /' "$work/stderr"
  failures=$((failures + 1))
}

[ "$failures" -eq 0 ] || exit 1
echo "wine_run.sh: every plan passed"
