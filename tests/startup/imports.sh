#!/bin/sh
# The import tables of the programs a setup is made of: every setup stub and the
# uninstaller name kernel32 and msvcrt alone (cmake/check-imports.sh); the control, a
# program linked with the system's import libraries, is refused with its user32 calls
# named, so the check can fail.
#
#   imports.sh CHECK CONTROL PROGRAM...      (OBJDUMP: the mingw objdump)
set -eu
check=$1 control=$2
shift 2
fail() {
  echo "FAIL (imports): $*" >&2
  exit 1
}
[ $# -ge 2 ] || fail "no programs to check"
for program in "$@"; do
  sh "$check" "$program" || fail "$program imports more than kernel32 and msvcrt"
  echo "$(basename "$program"): $("${OBJDUMP:-i686-w64-mingw32-objdump}" -p "$program" | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')"
done
if out=$(sh "$check" "$control" 2>&1); then
  fail "the control $control passed"
fi
printf '%s\n' "$out" | grep -q '^  user32.dll [A-Za-z]' || fail "the control's user32 calls are not named: $out"
