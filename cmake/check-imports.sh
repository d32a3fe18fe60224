#!/bin/sh
# The setup stub and the uninstaller import kernel32 alone, and msvcrt (a KnownDLL: the
# system maps its own copy, never one found beside the program): every other system
# library is loaded from the System folder once the safe search path is set
# (src/platform/system_imports.h). Names each function imported from elsewhere.
#
#   check-imports.sh PROGRAM...      (OBJDUMP: the mingw objdump, when not on PATH by that name)
set -eu
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
status=0
for program in "$@"; do
  dump=$("$objdump" -p "$program") || { echo "check-imports: cannot read $program" >&2; exit 1; }
  others=$(printf '%s\n' "$dump" | awk '
    /^\tDLL Name: / { dll = tolower($3); next }
    /^\t[ 0-9a-f]+\t/ && dll != "" && dll != "kernel32.dll" && dll != "msvcrt.dll" { print "  " dll " " $NF }')
  if [ -n "$others" ]; then
    echo "check-imports: $program imports statically what must be bound at run time:" >&2
    printf '%s\n' "$others" >&2
    echo "add these calls to the program's lists (src/startup/main_imports_win32.cpp or" \
      "uninstaller/imports_win32.cpp)" >&2
    status=1
  fi
done
exit $status
