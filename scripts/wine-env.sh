# The Wine environment that every start of Wine takes, sourced (never run)
# by scripts/lib.sh, wine-run.sh and wine-server.sh, and read by the tests
# through tests/support/wine.py. A value already set is kept.
#
# The settings, and the one place their defaults are written:
#   TAVRINEK_WINE_TEMPLATE  the prefix that setup.sh makes and checks, which
#                           the scripts run in and each UI, robustness and
#                           release test takes a copy of (build/wineprefix)
#   TAVRINEK_TEST_PREFIXES  where those copies go (unset: each test's own run
#                           folder, under the build tree)
#   TAVRINEK_WINE64         the loader of 64-bit programs (wine64, found on
#                           PATH or where Debian keeps it)
#   TAVRINEK_WINE32         the loader of 32-bit programs (wine)
# A second Wine sets all four for itself; wineserver, wineboot and the rest
# are taken from PATH.
export TAVRINEK_WINE_TEMPLATE="${TAVRINEK_WINE_TEMPLATE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wineprefix}"
WINE_PROJECT_PREFIX="$TAVRINEK_WINE_TEMPLATE"
export WINEPREFIX="${WINEPREFIX:-$WINE_PROJECT_PREFIX}"
# Quiet but for a library that cannot be loaded, which names the library
# and why a program did not start (c0000135).
export WINEDEBUG="${WINEDEBUG:--all,err+module}"
# No Mono or Gecko: nothing here needs them, and they would be downloaded.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Debian's wine64 package keeps its loader off PATH.
if [ -z "${TAVRINEK_WINE64:-}" ]; then
  TAVRINEK_WINE64="$(command -v wine64 || echo /usr/lib/wine/wine64)"
fi
export TAVRINEK_WINE64
export TAVRINEK_WINE32="${TAVRINEK_WINE32:-wine}"

# wine_loader PROGRAM: the loader that starts PROGRAM itself. Debian's `wine`
# puts a 32-bit start.exe in front of a 64-bit program, and the exit code
# then comes through that launcher, so the PE header's machine decides: an
# i386 image goes to the 32-bit loader, everything else (an AMD64 image, a
# program of the prefix named without a path, such as `cmd`) to the 64-bit one.
wine_loader() {
  local program="$1" pe_offset machine
  if [ -f "$program" ]; then
    pe_offset="$(od -An -tu4 -j60 -N4 "$program" 2>/dev/null | tr -d ' ')"
    if [ -n "$pe_offset" ]; then
      machine="$(od -An -tx2 -j"$(( pe_offset + 4 ))" -N2 "$program" 2>/dev/null | tr -d ' ')"
      if [ "$machine" = 014c ]; then
        echo "$TAVRINEK_WINE32"
        return
      fi
    fi
  fi
  echo "$TAVRINEK_WINE64"
}
