# Helpers of the Windows tests that run real programs under Wine in a prefix of their own
# (tests/roundtrip, tests/compat and tests/unicode source this file): the prefix, its
# snapshots, running a program with its run log, registry values. The sourcing script
# defines fail, sets work (its folder, with logs/ and snap/) and root, and exports
# WINEPREFIX.
# shellcheck shell=sh

# The EXIT trap of a case: stops the prefix's Wine server and, when the case passed (or
# was skipped), removes the prefix, which takes over a gigabyte; a failed case keeps it
# for a look, as does every case with KEEP_PREFIX set.
end_case() {
  status=${1:-$?}
  wineserver -k 2>/dev/null || true
  if { [ "$status" = 0 ] || [ "$status" = 77 ]; } && [ -z "${KEEP_PREFIX:-}" ] && [ -n "${WINEPREFIX:-}" ]; then
    rm -rf "$WINEPREFIX"
  fi
  return "$status"
}

# Z: is the Linux root in every prefix: logs go there, outside the snapshots.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

prepare_prefix() {
  "$root/scripts/wine-prefix.sh" "$WINEPREFIX"
  c=$WINEPREFIX/drive_c
  # A 32-bit setup on a 64-bit prefix: #Program Files# is the x86 folder.
  pf="Program Files (x86)"
  [ -d "$c/$pf" ] || pf="Program Files"
  profile=
  for d in "$c"/users/*; do
    [ "$(basename "$d")" != Public ] && [ -d "$d/AppData" ] && profile=$d
  done
  [ -n "$profile" ] || fail "no user profile in the prefix"
  programs="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
  # Two keys every Windows has but a fresh prefix lacks: the setup counts shared files only
  # in an existing SharedDLLs key (32-bit view, where the setup writes), and the uninstaller
  # rightly leaves the user's Uninstall key, which holds every product's entry.
  wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /reg:32 /f >/dev/null
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /f >/dev/null
  # The first boot after the prefix's creation still changes it (network cards); later
  # ones do not. The uninstallation ends with the same restart.
  restart
}

restart() {
  wineboot -r >/dev/null 2>&1 || fail "wineboot -r failed"
  wineserver -w
}

# snapshot NAME: the file list of drive_c (path, kind, size; folders by path) and the
# registry files without their timestamps. Nothing of drive_c is left out: the setup and
# the uninstaller clean up their temporary files, and the restart deletes the moved
# uninstaller. Left out of the registry: the display adapter and monitor classes, which
# Wine's display driver writes afresh (with the time) whenever a program with windows starts.
snapshot() {
  wineserver -w  # the server writes the registry files when it ends
  local out=$work/snap/$1 r
  (cd "$WINEPREFIX/drive_c" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o -printf '%P %y %s\n') \
    | LC_ALL=C sort > "$out.files"
  for r in system user userdef; do
    awk '
      /^\[/ {
        key = $0
        sub(/\] [0-9]+$/, "]", key)
        skip = key ~ /^\[System\\\\CurrentControlSet\\\\Control\\\\Class\\\\\{4[Dd]36[Ee]96[8Ee]-/
        # The font list of the 95 family, which Wine fills by itself when it sees a new font on
        # the machine; setups on the NT family write the NT key, which stays compared.
        skip = skip || key ~ /^\[Software\\\\(Wow6432Node\\\\)?Microsoft\\\\Windows\\\\CurrentVersion\\\\Fonts\]/
        if (!skip) print key
        next
      }
      /^#time=/ { next }
      !skip { print }' "$WINEPREFIX/$r.reg" > "$out.$r.reg"
  done
}

# same_as_before NAME [EXTRA...]: snapshot NAME equals "before", except for the EXTRA
# entries of the file list (as snapshot writes them), which must be there in addition.
same_as_before() {
  local now=$1 b=$work/snap/before n=$work/snap/$1 r e
  shift
  for r in system user userdef; do
    diff -u "$b.$r.reg" "$n.$r.reg" > "$work/snap/$now.$r.diff" \
      || { cat "$work/snap/$now.$r.diff" >&2; fail "$r.reg differs from its state before the installation"; }
  done
  : > "$work/snap/$now.expected"
  for e in "$@"; do printf '%s\n' "$e" >> "$work/snap/$now.expected"; done
  LC_ALL=C sort -o "$work/snap/$now.expected" "$work/snap/$now.expected"
  LC_ALL=C comm -13 "$b.files" "$n.files" > "$work/snap/$now.added"
  LC_ALL=C comm -23 "$b.files" "$n.files" > "$work/snap/$now.removed"
  if [ -s "$work/snap/$now.removed" ] || ! cmp -s "$work/snap/$now.added" "$work/snap/$now.expected"; then
    echo "removed from drive_c:" >&2; cat "$work/snap/$now.removed" >&2
    echo "added to drive_c:" >&2; cat "$work/snap/$now.added" >&2
    echo "expected in addition:" >&2; cat "$work/snap/$now.expected" >&2
    fail "drive_c differs from its state before the installation"
  fi
}

# run LOG PROGRAM ARGS...: runs a Windows program with /L"LOG" and waits for it and for
# everything it started; the exit code is in $rc.
run() {
  local log=$work/logs/$1.log
  shift
  rc=0
  wine "$@" /L"$(winpath "$log")" || rc=$?
  wineserver -w
}

# reg_value KEY NAME [/reg:32]: the value's data as reg query shows it, empty when missing.
reg_value() {
  { wine reg query "$1" /v "$2" ${3:-} 2>/dev/null || true; } | tr -d '\r' \
    | awk -F '    ' -v n="$2" '$2 == n { print $4 }'
}

expect_value() {  # expect_value KEY NAME DATA [/reg:32]
  local got
  got=$(reg_value "$1" "$2" ${4:-})
  [ "$got" = "$3" ] || fail "registry $1 [$2] is \"$got\", not \"$3\""
}

wait_for_file() {  # wait_for_file PATH: until it exists, at most a minute
  local n=0
  while [ ! -e "$1" ]; do
    n=$((n + 1))
    [ "$n" -le 600 ] || fail "$1 did not appear"
    sleep 0.1
  done
}
