#!/bin/sh
# The stored-file corpus under Wine (README.md): each stored setup installs quietly into a
# fresh prefix with the files, times, shortcuts and registry values compat.toml asks for,
# and is removed again without a trace (snapshots of drive_c and the registry before the
# installation and after the removal and a restart) by:
#   - the uninstaller the setup installed (the one the stored setup carries);
#   - the stored uninstaller with its stored log (zlib-uninstall.exe) in its place;
#   - today's uninstaller on the stored log: on its end (the log's records behind today's
#     image), or beside it (lzma-uninstall.dat as uninstall.dat).
#
#   compat.sh CASE STUB UNINSTALLER WORKDIR
#
# CASE: stored_setup (setup-zlib.exe as it was made), or bzip2, lzma, solid, volumes (the
# stored archive part behind today's STUB, the volume file beside it). WORKDIR is emptied;
# the prefix lies in it and is removed when the case passes.
set -eu
case_name=$1 stub=$2 uninstaller=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "FAIL (compat $case_name): $*" >&2
  for f in "$work"/logs/*.log; do
    [ -f "$f" ] && { echo "--- $(basename "$f")" >&2; tr -d '\r' < "$f" >&2; }
  done
  exit 1
}
[ -f "$stub" ] || fail "no setup stub at $stub"
[ -f "$uninstaller" ] || fail "no uninstaller at $uninstaller"

rm -rf "$work"
mkdir -p "$work/logs" "$work/snap" "$work/setup"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
trap end_case EXIT
# shellcheck source=tests/support/wine.sh
. "$root/tests/support/wine.sh"

# ---- The setup of the case -------------------------------------------------------------

case $case_name in
  stored_setup) cp "$here/setup-zlib.exe" "$work/setup/compat.exe" ;;
  bzip2 | lzma | solid | volumes)
    cat "$stub" "$here/$case_name.archive" > "$work/setup/compat.exe"
    [ "$case_name" != volumes ] || cp "$here/volumes.D01" "$work/setup/compat.D01" ;;
  *) fail "unknown case" ;;
esac
beside=false
[ "$case_name" != lzma ] || beside=true

# ---- The prefix; the programs and the checks ---------------------------------------------

prepare_prefix

dir="$c/$pf/Compat A" win="C:\\$pf\\Compat A"
shared="$c/$pf/Compat Shared/common.dll"

# The installed files: the sources' bytes, with the time the stored setup carries.
installed() {
  local source target
  while read -r source target; do
    [ -f "$target" ] || fail "not installed: $target"
    cmp -s "$here/src/$source" "$target" || fail "installed $target differs from src/$source"
    [ "$(date -u -r "$target" +%Y-%m-%dT%H:%M:%S)" = 2001-02-03T04:05:06 ] || fail "$target has not its stored time"
  done <<EOF
app.exe $dir/app.exe
doc/guide.txt $dir/Documentation/guide.txt
doc/sub/notes.txt $dir/Documentation/sub/notes.txt
data.txt $dir/Data/data.txt
shared/common.dll $shared
EOF
  [ -d "$dir/Logs" ] || fail "the folder item Logs was not made"
  [ -f "$dir/uninstall.exe" ] || fail "no uninstaller"
  if $beside; then [ -f "$dir/uninstall.dat" ] || fail "no uninstall.dat beside the uninstaller"; fi
  for s in "$programs/Compat A/Compat A.lnk" "$profile/Desktop/Compat A.lnk"; do
    [ "$(od -An -tx1 -N4 "$s" 2>/dev/null | tr -d ' ')" = 4c000000 ] || fail "no shortcut $s"
  done
  expect_value 'HKCU\Software\Compat Tests\A' InstallDir "$win"
  expect_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Compat A' UninstallString "$win\\uninstall.exe"
  expect_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' "C:\\$pf\\Compat Shared\\common.dll" 0x1 /reg:32
}

install() {  # install ROUND
  run "install-$1" "$work/setup/compat.exe" /Q
  [ "$rc" -eq 0 ] || fail "the setup exited with $rc ($1)"
  installed
}

# remove ROUND: the installed uninstaller, quietly; then the state before the installation.
remove() {
  run "uninstall-$1" "$dir/uninstall.exe" /Q
  [ "$rc" -eq 0 ] || fail "the uninstaller exited with $rc ($1)"
  restart
  snapshot "$1"
  same_as_before "$1"
}

# Today's uninstaller with the chain of a stored one (from its start record on) on its end,
# in place of today's own empty chain (its last 24 bytes: the start and the end record).
todays_on_stored_log() {
  python3 - "$uninstaller" "$here/zlib-uninstall.exe" "$1" <<'EOF'
import sys
start = bytes.fromhex("3812000008000000554c4f4701000000")
today, stored = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
if today[-24:-8] != start:
    sys.exit("today's uninstaller does not end with the empty log of its build")
at = stored.find(start)
if at < 0:
    sys.exit("no log in the stored uninstaller")
open(sys.argv[3], "wb").write(today[:-24] + stored[at:])
EOF
}

snapshot before
install first
remove first
# The stored logs name the shortcut folders of the user they were made by (made-by.txt):
# under another user's prefix they cannot match, so the rounds that use them are left out.
made_by=$(awk '$1 == "prefix" && $2 == "user" { print $3 }' "$here/made-by.txt")
if [ "$(basename "$profile")" != "$made_by" ]; then
  echo "compat $case_name: the stored logs are user $made_by's, this prefix is $(basename "$profile")'s:" \
    "the rounds with the stored logs are left out"
  rm -rf "$work"
  exit 0
fi
install stored
if $beside; then
  # Today's uninstaller as built, and the stored log beside it.
  cp "$uninstaller" "$dir/uninstall.exe"
  cp "$here/lzma-uninstall.dat" "$dir/uninstall.dat"
  remove stored-beside
else
  cp "$here/zlib-uninstall.exe" "$dir/uninstall.exe"
  remove stored
  install today
  todays_on_stored_log "$dir/uninstall.exe" || fail "cannot put the stored log on today's uninstaller"
  remove today-on-stored
fi
rm -rf "$work"
