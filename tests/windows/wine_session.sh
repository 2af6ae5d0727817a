#!/usr/bin/env bash
# wine_session.sh start|stop PREFIX LOG
#
# Starts (or ends) the Wine server the Windows checks run under, with its prefix inside the build
# folder. Started first and on its own, the server and Wine's helper processes write to LOG and
# hold none of CTest's output pipes, so a test ends when its program ends. The server is
# persistent only for a bounded time after its last client, so even a run that never reaches
# "stop" leaves nothing behind for long.
set -u
action=${1:-}
prefix=${2:-}
log=${3:-/dev/null}
[ -n "$prefix" ] || { echo "usage: $0 start|stop PREFIX [LOG]" >&2; exit 2; }

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe,winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

case $action in
start)
  command -v wine >/dev/null && command -v wineserver >/dev/null ||
    { echo "wine not found: scripts/install-deps windows" >&2; exit 1; }
  mkdir -p "$prefix"
  # A server left over from an earlier run of this build folder is ended first.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -p300 </dev/null >>"$log" 2>&1 || { echo "wineserver did not start" >&2; exit 1; }
  # Creates or updates the prefix, then waits until its helper processes have settled.
  if ! timeout 180 wine wineboot -i </dev/null >>"$log" 2>&1; then
    echo "wineboot failed; see $log" >&2
    exit 1
  fi
  echo "wine server up, prefix $prefix"
  ;;
stop)
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  echo "wine server stopped"
  ;;
*)
  echo "usage: $0 start|stop PREFIX [LOG]" >&2
  exit 2
  ;;
esac
