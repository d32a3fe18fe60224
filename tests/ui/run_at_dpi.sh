#!/bin/sh
# Runs a Windows test program in a copy of PREFIX whose display DPI is DPI, set where
# the display settings keep it (HKCU\Control Panel\Desktop, LogPixels), inside a virtual
# desktop (run_in_desktop.sh). The program learns the DPI from TARNEL_TEST_DPI; the copy
# is removed afterwards. Usage: run_at_dpi.sh PREFIX DPI PROGRAM [ARGS...]
set -eu
prefix=$1; dpi=$2; shift 2
copy="$prefix-dpi$dpi"
rm -rf "$copy"
cp -a "$prefix" "$copy"
export WINEPREFIX="$copy" WINEDEBUG=-all
trap 'WINEPREFIX="$copy" wineserver -k 2>/dev/null || true; rm -rf "$copy"' EXIT
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wineserver -w
TARNEL_TEST_DPI=$dpi "$(dirname "$0")/run_in_desktop.sh" "$copy" "$@"
