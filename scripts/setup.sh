#!/usr/bin/env bash
# Installs everything the build, the tests and the program need on a fresh
# Debian machine, and prepares the Wine prefix. Safe to run again: every step
# checks first and skips what is already in place.
set -euo pipefail

say() { printf '\033[1m[setup]\033[0m %s\n' "$*"; }

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$ROOT/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run as root or install sudo" >&2; exit 1; }
  SUDO="sudo"
fi

PACKAGES=(
  cmake ninja-build g++ make pkg-config
  googletest libgtest-dev libgmock-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64 mingw-w64-tools
  wine wine64 libwine
  xvfb xauth xdotool x11-utils imagemagick
  clang lld
  fonts-ipafont-gothic locales
  python3 python3-pefile
  git zip unzip
  sigrok-cli
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  say "installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  say "Debian packages: all present"
fi

if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf8$'; then
  say "generating the ja_JP.UTF-8 locale"
  $SUDO sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
else
  say "ja_JP.UTF-8 locale: present"
fi

WINE64="$(command -v wine64 || echo /usr/lib/wine/wine64)"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "preparing the Wine prefix in $WINEPREFIX (takes a minute the first time)"
  mkdir -p "$WINEPREFIX"
  # No Mono or Gecko: nothing here needs them, and they would be downloaded.
  WINEDLLOVERRIDES="mscoree,mshtml=" LANG=ja_JP.UTF-8 "$WINE64" wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
else
  say "Wine prefix: present in $WINEPREFIX"
fi
say "done"
