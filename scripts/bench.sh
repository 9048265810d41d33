#!/usr/bin/env bash
# Runs the benchmarks under Wine and prints their figures: the playback's
# frame timing against naive sleeps and the coarse-tick simulation, then the
# window's start-up, scrolling and encoding times. Figures only, no pass or
# fail; run it on a quiet machine.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
bash scripts/setup.sh >/dev/null
export WINEPREFIX="$ROOT/build/wineprefix"
cmake --preset win64 >/dev/null
cmake --build --preset win64 >/dev/null
bash scripts/wine-server.sh start
trap 'bash scripts/wine-server.sh stop' EXIT
(cd build/win64/bench/playback && "$ROOT/scripts/wine-run.sh" playback_bench.exe "${PLAYBACK_RUNS:-5}" 2>/dev/null)
echo
python3 bench/ui_bench.py --build build/win64 --runs "${UI_RUNS:-3}"
