#!/usr/bin/env bash
# Runs every test from a fresh Debian machine: installs what is missing,
# builds the three presets, runs the native unit tests and, under Wine, the
# Windows tests (platform, loader, simulated driver, the program itself).
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
say() { printf '\033[1m[test]\033[0m %s\n' "$*"; }

bash scripts/setup.sh || exit 1
export WINEPREFIX="$ROOT/build/wineprefix"

JOBS="$(nproc)"
for preset in native win32 win64; do
  say "configuring and building the $preset preset"
  cmake --preset "$preset" >/dev/null || exit 1
  cmake --build --preset "$preset" -j "$JOBS" || exit 1
done

say "starting the Wine server"
bash scripts/wine-server.sh start
trap 'bash scripts/wine-server.sh stop' EXIT

LOG="$ROOT/build/test-results.log"
: >"$LOG"
failed=0
say "native unit tests"
ctest --preset native -j "$JOBS" 2>&1 | tee -a "$LOG" || failed=1
say "Windows tests under Wine"
ctest --preset win64 -j "$(( JOBS < 4 ? JOBS : 4 ))" 2>&1 | tee -a "$LOG" || failed=1

passed_total=0
failed_total=0
while read -r count_failed count_total; do
  failed_total=$(( failed_total + count_failed ))
  passed_total=$(( passed_total + count_total - count_failed ))
done < <(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$LOG")
echo
echo "all: ${passed_total} passed, ${failed_total} failed"
[ "$failed" -eq 0 ] && [ "$failed_total" -eq 0 ] && [ "$passed_total" -gt 0 ]
