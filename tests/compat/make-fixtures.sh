#!/bin/sh
# Regenerates the stored-file corpus beside this script (README.md) with today's builder
# and setup: the cases of compat.toml built by MKSETUP with the win32 build's stub, and the
# uninstall logs written by real installations under Wine in a fresh prefix. The tests read
# the checked-in files, never the output of this script: run it only to add a case, then
# check in what it wrote (and keep the old files: a later version must read them all).
#
#   make-fixtures.sh MKSETUP WIN32_BUILD WORKDIR
set -eu
mksetup=$(realpath "$1") win32=$(realpath "$2") work=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
stub=$win32/src/startup/setup.exe
for f in "$mksetup" "$stub" "$win32/uninstaller/uninstall.exe"; do
  [ -f "$f" ] || { echo "missing: $f" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/out"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
trap 'wineserver -k 2>/dev/null || true' EXIT

build() {  # build NAME [-D ...]: out/NAME.exe
  local name=$1
  shift
  "$mksetup" -q "$here/compat.toml" --stub "$stub" -o "$work/out/$name.exe" "$@"
}
# The archive part of a setup: everything from the signature on (the stub is today's at
# test time).
archive_part() {
  python3 - "$1" "$2" <<'EOF'
import sys
b = open(sys.argv[1], "rb").read()
at = b.find(bytes([0x77, 0x77, 0x67, 0x54, 0x29, 0x48]), 1020)
if at < 0:
    sys.exit("no signature in " + sys.argv[1])
open(sys.argv[2], "wb").write(b[at:])
EOF
}

# The setups carry the sources' times (git keeps none): fixed ones give the same bytes on
# every run, and an installed file shows the time its stored setup carries.
find "$here/src" -type f -exec touch -d '2001-02-03 04:05:06 UTC' {} +
build zlib
build bzip2 -D compression.files=bzip2:9 -D compression.records=bzip2:9 -D compression.smallest=false
build lzma -D compression.files=lzma:9 -D compression.records=lzma:9 -D compression.smallest=false -D uninstall.log=beside
build solid -D compression.solid=true
# A volume size just below the whole setup: the last thousand bytes of data go to a.D01.
build volumes -D volume-size=$(($(wc -c < "$work/out/zlib.exe") - 1000))
[ -f "$work/out/volumes.D01" ] && [ ! -f "$work/out/volumes.D02" ] || { echo "expected one volume file" >&2; exit 1; }

cp "$work/out/zlib.exe" "$here/setup-zlib.exe"
for n in bzip2 lzma solid volumes; do archive_part "$work/out/$n.exe" "$here/$n.archive"; done
cp "$work/out/volumes.D01" "$here/volumes.D01"

# The logs: the complete setup installed (the log on the uninstaller), and the LZMA case
# with today's stub (the log beside it).
"$root/scripts/wine-prefix.sh" "$WINEPREFIX"
# Keys every Windows has but a fresh prefix lacks: the shared-file count is kept only in an
# existing SharedDLLs key (so the log marks the shared file), and the user's Uninstall key.
wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /reg:32 /f >/dev/null
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /f >/dev/null
pf="Program Files (x86)"
[ -d "$WINEPREFIX/drive_c/$pf" ] || pf="Program Files"
dir="$WINEPREFIX/drive_c/$pf/Compat A"
wine "$here/setup-zlib.exe" /Q
wineserver -w
cp "$dir/uninstall.exe" "$here/zlib-uninstall.exe"
wine "$dir/uninstall.exe" /Q
wineserver -w
cat "$stub" "$here/lzma.archive" > "$work/out/lzma-today.exe"
wine "$work/out/lzma-today.exe" /Q
wineserver -w
cp "$dir/uninstall.dat" "$here/lzma-uninstall.dat"
wine "$dir/uninstall.exe" /Q
wineserver -w

{
  echo "commit $(git -C "$root" rev-parse HEAD)"
  echo "made $(date -u +%Y-%m-%d) by tests/compat/make-fixtures.sh"
  for u in "$WINEPREFIX"/drive_c/users/*; do [ "$(basename "$u")" = Public ] || echo "prefix user $(basename "$u")"; done
  (cd "$here" && sha256sum setup-zlib.exe zlib-uninstall.exe lzma-uninstall.dat ./*.archive volumes.D01)
} > "$here/made-by.txt"
echo "wrote the corpus into $here"
