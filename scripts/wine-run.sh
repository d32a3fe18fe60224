#!/bin/sh
# Runs a Windows program under Wine in the given prefix: wine-run.sh PREFIX PROGRAM [ARGS...]
# The test command boots the prefix once per run; this only points at it.
prefix=$1; shift
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"
