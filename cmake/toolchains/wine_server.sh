#!/bin/sh
# wine_server.sh start|stop WINESERVER: starts or stops the wineserver of the
# Wine prefix that WINEPREFIX names.
#
# A wineserver normally stops as soon as its last program ends. A program
# started in that moment reaches a server that is going away and fails before
# any of it ran ("wine client error:0: recvmsg: Connection reset by peer"), so
# a suite whose tests follow each other closely loses a run now and then.
# `start` makes one persistent server for the prefix that outlives every
# program until `stop` ends it.
#
# The prefix belongs to the build that made it: `start` first stops a server
# still running there (one that is shutting down would otherwise keep the new
# one from starting, and the run would have no persistent server), and `stop`
# ends the server with whatever Wine programs are left in the prefix.
usage() {
  echo "usage: wine_server.sh start|stop WINESERVER (with WINEPREFIX set)" >&2
  exit 2
}
if [ $# -ne 2 ] || [ -z "${WINEPREFIX:-}" ]; then usage; fi
action=$1
wineserver=$2

# stop_server: ends the prefix's server, if there is one, and waits for it.
# wineserver -k answers 1 when none runs, which is not an error here.
stop_server() {
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w
}

case $action in
start)
  # wineserver works in the prefix's folder: a new build has none yet (the
  # first program run there fills it).
  mkdir -p "$WINEPREFIX" || exit 1
  stop_server || exit 1
  log=$(mktemp) || exit 1
  # The server keeps its standard error open for as long as it runs: a file of
  # its own, so that no caller waits on a pipe the server still holds. The
  # command returns once the server accepts programs.
  "$wineserver" -p </dev/null >/dev/null 2>"$log"
  status=$?
  cat "$log" >&2
  rm -f "$log"
  if [ "$status" -ne 0 ]; then
    echo "wine_server.sh: $wineserver -p failed (status $status) for $WINEPREFIX" >&2
    exit 1
  fi
  echo "wine_server.sh: one persistent wineserver for $WINEPREFIX"
  ;;
stop)
  stop_server || exit 1
  echo "wine_server.sh: the wineserver for $WINEPREFIX is stopped"
  ;;
*) usage ;;
esac
