#!/bin/sh
# Runs a Windows test program inside a Wine virtual desktop, where windows get frames
# and captions as on Windows (and are not left to an absent X window manager), and
# reports the program's result from its XML output: the desktop does not pass the
# exit code on. Usage: run_in_desktop.sh PREFIX PROGRAM [ARGS...]
set -eu
prefix=$1; program=$2; shift 2
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}"
result=$(mktemp /tmp/tarnel-ui-XXXXXX.xml)
rm -f "$result"
trap 'rm -f "$result"' EXIT
wine explorer "/desktop=tarnel$$,1024x768" "$program" "--gtest_output=xml:Z:$result" "$@"
[ -s "$result" ] || { echo "no test result from $program"; exit 1; }
grep -q '<testsuites[^>]* failures="0"' "$result" && ! grep -q '<testsuites[^>]* errors="[1-9]' "$result" \
  || { echo "test failures in $program"; exit 1; }
