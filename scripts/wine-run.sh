#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's prefix, quietly, and
# passes its exit code on. CTest uses this as the cross-compiling emulator.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$ROOT/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export LANG="${LANG_FOR_WINE:-ja_JP.UTF-8}"
exec wine "$@"
