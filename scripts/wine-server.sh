#!/usr/bin/env bash
# Starts (start) or stops (stop) the project's Wine server. Started ahead of
# any test, persistent, and with every standard stream on /dev/null, so that
# neither it nor Wine's helper processes hold a pipe that a test waits on.
# Wine's helper processes (the desktop among them) keep the display they
# were started on for the server's life: without one, no program window of
# that server can be found later, so they get a virtual display of their own
# when there is none.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$ROOT/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
XVFB_PID_FILE="$WINEPREFIX.xvfb.pid"

start_private_display() {
  local number
  for number in $(seq 140 179); do
    [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ] && continue
    Xvfb ":${number}" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    echo $! >"$XVFB_PID_FILE"
    for _ in $(seq 100); do
      [ -e "/tmp/.X11-unix/X${number}" ] && { export DISPLAY=":${number}"; return 0; }
      sleep 0.05
    done
  done
  echo "wine-server: no free display for Wine's helper processes" >&2
  return 1
}

case "${1:-start}" in
  start)
    if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then start_private_display; fi
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # The first program starts Wine's helper processes; let that be this one.
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    if [ -f "$XVFB_PID_FILE" ]; then
      kill "$(cat "$XVFB_PID_FILE")" 2>/dev/null || true
      rm -f "$XVFB_PID_FILE"
    fi
    ;;
esac
