#!/bin/sh
# Makes a fresh Wine prefix at PATH (booted once; every test of the run shares it).
set -eu
prefix=$(realpath -m "$1")
if [ -n "$(ls -A "$prefix" 2>/dev/null)" ]; then
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
fi
rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all
wineboot -i >/dev/null 2>&1
wineserver -w
