#!/usr/bin/env bash
# Starts (start) or stops (stop) the project's Wine server. Started ahead of
# any test, persistent, and with every standard stream on /dev/null, so that
# neither it nor Wine's helper processes hold a pipe that a test waits on.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$ROOT/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
case "${1:-start}" in
  start)
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # The first program starts Wine's services; let that be this one.
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    ;;
esac
