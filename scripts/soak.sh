#!/usr/bin/env bash
# The long soak on demand: the robustness tests' soak (tests/robust/test_soak.py)
# for as many actions as asked, in an order drawn from a seed that it names.
#
#   scripts/soak.sh [--actions N] [--seed S]
#   scripts/soak.sh --figures
#
# Default 10000 actions and a fresh seed. It prints its progress, and ends
# with the figures: actions, the first fault with the seed and step that
# repeat it, handles and working set at the start and the end. Its run folder
# and figures.json are left in build/soak/.
#
# --figures remakes tests/robust/FIGURES.md: the robustness tests of the
# win64 build and, beside them, the long soak that the page shows (its
# actions and seed are figures.py's), then the page from both. The page
# holds no duration, so any machine makes the same one from passing runs.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

actions=10000
seed="$(( $(date +%s) % 1000000 ))"
figures=0
while [ $# -gt 0 ]; do
  case "$1" in
    --actions) actions="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --figures) figures=1; shift ;;
    *) echo "usage: scripts/soak.sh [--actions N] [--seed S] | --figures" >&2; exit 2 ;;
  esac
done
if [ "$figures" -eq 1 ]; then
  read -r actions seed < <("$PYTHON" tests/robust/figures.py --long-soak-plan)
fi

setup >/dev/null
use_project_prefix
build win64 >/dev/null
start_wine_server

BUILD="$ROOT/build/win64"
# In a Wine prefix of its own, a copy of the template in build/soak/, as
# every robustness test runs, so that it runs beside the test command.
long_soak() {
  "$PYTHON" tests/robust/test_soak.py \
    --exe "$BUILD/TAVRINEK.exe" \
    --dll "$BUILD/sim/FTD2XX.dll" \
    --inspector "$BUILD/tests/ui/ui_inspector.exe" \
    --poke "$BUILD/tests/robust/robust_poke.exe" \
    --work "$ROOT/build/soak" \
    --actions "$actions" --seed "$seed"
}
if [ "$figures" -eq 0 ]; then
  long_soak
  exit
fi

say "the long soak ($actions actions from seed $seed, its log in build/soak.log) beside the robustness tests"
rm -rf "$ROOT/build/soak" "$BUILD/tests/robust/runs"
long_soak >"$ROOT/build/soak.log" 2>&1 &
soak_pid=$!
failed=0
ctest --preset win64 -R '^robust\.' -j "${TAVRINEK_TEST_JOBS:-$(nproc)}" --output-on-failure || failed=1
wait "$soak_pid" || { failed=1; tail -20 "$ROOT/build/soak.log"; }
"$PYTHON" tests/robust/figures.py --runs "$BUILD/tests/robust/runs" --long-soak "$ROOT/build/soak/figures.json" \
  --out tests/robust/FIGURES.md >/dev/null
if [ "$failed" -eq 0 ]; then
  say "tests/robust/FIGURES.md remade"
else
  say "tests/robust/FIGURES.md remade, with the failures above: a page to read, not to keep"
fi
exit "$failed"
