#!/bin/sh
# Makes a fresh Wine prefix at PATH (booted once; every test of the run shares it).
set -eu
prefix=$(realpath -m "$1")
if [ -n "$(ls -A "$prefix" 2>/dev/null)" ]; then
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
fi
rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
wineboot -i >/dev/null 2>&1
wineserver -w
# Wine links the user's Desktop, Documents and the like to the Linux home folder: make
# them folders of the prefix, so that what a test installs there stays in the prefix.
for link in "$prefix"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
done
