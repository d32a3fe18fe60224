#!/bin/sh
# Large setups under Wine: the setup's data needs 64 bits (docs/project-file.md, Large
# setups). Sources are sparse files with a few marks in them, so they take no disk and
# compress to little; the test installs them for real and removes them again.
#
#   large.sh WORKDIR STUB [MKSETUP]
#
# 1. Five GiB without volumes: a file of 4 GiB + 1 byte, one of 1 GiB (compressed as it is
#    read too, in a project with a large file) and small files install with their sizes and
#    CRCs (cksum, taken while reading); the uninstall entry's EstimatedSize counts them all;
#    the uninstaller removes everything. The builder's and the setup's memory peaks are
#    printed (and held to bounds far below the data's size).
# 2. Five GiB with volumes (u64 volume headers), a file of exactly 4 GiB among them: the same.
# 3. Bad input, nothing installed: the volume set without its last volume; an item whose
#    data offset's high half points past the data.
# WORKDIR is emptied first and removed at the end, whatever the outcome.
set -eu
work=$1 stub=$2 mksetup=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "$mksetup" ]; then
  mksetup=$root/build/release/tools/mksetup/mksetup
  [ -x "$mksetup" ] || mksetup=$root/build/native/tools/mksetup/mksetup
fi

fail() {
  echo "FAIL (large): $*" >&2
  for f in "$work"/logs/*.log; do
    [ -f "$f" ] && { echo "--- $(basename "$f")" >&2; tr -d '\r' < "$f" | tail -20 >&2; }
  done
  exit 1
}
[ -x "$mksetup" ] || fail "no mksetup: build the release or native preset first, or pass MKSETUP"
[ -f "$stub" ] || fail "no setup stub at $stub"

rm -rf "$work"
mkdir -p "$work/src" "$work/logs" "$work/snap"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# shellcheck source=tests/support/wine.sh
. "$root/tests/support/wine.sh"

GiB=1073741824
s=$work/src

# sparse NAME SIZE: a file of SIZE bytes, zeros but for marks at its start, middle and
# last byte (a byte dropped or moved anywhere changes its CRC).
sparse() {
  truncate -s "$2" "$s/$1"
  printf 'start of %s' "$1" | dd of="$s/$1" conv=notrunc status=none
  printf 'middle' | dd of="$s/$1" bs=1 seek=$(($2 / 2)) conv=notrunc status=none
  printf 'E' | dd of="$s/$1" bs=1 seek=$(($2 - 1)) conv=notrunc status=none
}

sparse over.bin $((4 * GiB + 1))
sparse part.bin $GiB
sparse exact.bin $((4 * GiB))
seq 1 20000 > "$s/list.txt"
printf 'small\r\n' > "$s/small.txt"

# project NAME VOLUME-SIZE FILES...: src/NAME.toml
project() {
  local name=$1 volumes=$2 f
  shift 2
  {
    printf 'product = "Large %s"\nversion = "1.0"\npublisher = "Large Tests"\n' "$name"
    [ "$volumes" = 0 ] || printf 'volume-size = %s\n' "$volumes"
    printf '[compression]\nrecords = "none"\nfiles = "zlib:1"\n'
    printf '[folder]\ndefault = "#Program Files#\\\\Large %s"\n' "$name"
    for f in "$@"; do printf '[[file]]\nsource = "%s"\n' "$f"; done
  } > "$s/$name.toml"
}

# measured LOG COMMAND...: runs it under GNU time; its peak memory (kB) goes to LOG.peak.
measured() {
  local log=$1
  shift
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%M' -o "$work/logs/$log.peak" "$@"
  else
    "$@"
  fi
}
peak() { [ -f "$work/logs/$1.peak" ] && tail -1 "$work/logs/$1.peak" || echo 0; }

build() {  # build NAME: src/NAME.exe from src/NAME.toml
  measured "build-$1" "$mksetup" -q "$s/$1.toml" --stub "$stub" -o "$s/$1.exe" || fail "mksetup could not build $1"
}

crc() { cksum < "$1" | awk '{ print $1, $2 }'; }

# installed DIR FILES...: each file in DIR has its source's size and CRC.
installed() {
  local dir=$1 f
  shift
  for f in "$@"; do
    [ -f "$dir/$f" ] || fail "not installed: $dir/$f"
    [ "$(stat -c %s "$dir/$f")" = "$(stat -c %s "$s/$f")" ] || fail "$f: installed with $(stat -c %s "$dir/$f") bytes"
    [ "$(crc "$dir/$f")" = "$(crc "$s/$f")" ] || fail "$f: installed with other content"
  done
}

install_ok() {  # install_ok NAME
  rc=0
  measured "setup-$1" wine "$s/$1.exe" /Q /L"$(winpath "$work/logs/install-$1.log")" || rc=$?
  wineserver -w
  [ "$rc" -eq 0 ] || fail "setup $1.exe /Q exited with $rc"
  tr -d '\r' < "$work/logs/install-$1.log" | grep -q '^installation succeeded' || fail "$1: the log does not say it succeeded"
}

# The uninstall entry counts what was installed, in kilobytes rounded up: the files and
# the uninstaller (below 64 KB), far past what 32 bits of bytes hold.
estimated_size() {  # estimated_size NAME FILES...
  local name=$1 bytes=0 f got low
  shift
  for f in "$@"; do bytes=$((bytes + $(stat -c %s "$s/$f"))); done
  low=$(((bytes + 1023) / 1024))
  got=$(reg_value "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Large $name" EstimatedSize)
  [ -n "$got" ] || fail "no EstimatedSize in the uninstall entry of Large $name"
  got=$((got))
  [ "$got" -ge "$low" ] && [ "$got" -lt $((low + 64)) ] || fail "EstimatedSize is $got kB, not about $low kB"
}

uninstall_ok() {  # uninstall_ok DIR SNAPSHOT
  run "uninstall-$2" "$1/uninstall.exe" /Q
  [ "$rc" -eq 0 ] || fail "uninstall.exe /Q exited with $rc"
  restart
  snapshot "$2"
  same_as_before "$2"
}

prepare_prefix
snapshot before

# ---- 1. Five GiB without volumes -----------------------------------------------------

project five 0 over.bin part.bin list.txt small.txt
build five
[ ! -e "$s/five.D01" ] || fail "a setup without volume-size has a volume file"
install_ok five
dir="$c/$pf/Large five"
installed "$dir" over.bin part.bin list.txt small.txt
estimated_size five over.bin part.bin list.txt small.txt
uninstall_ok "$dir" after-five
echo "five GiB: mksetup peak $(peak build-five) kB, setup peak $(peak setup-five) kB"
# Far below the data's size: the sources are never held whole.
[ "$(peak build-five)" -lt 1048576 ] || fail "mksetup took $(peak build-five) kB for the five GiB setup"
[ "$(peak setup-five)" -lt 262144 ] || fail "the setup took $(peak setup-five) kB"
rm -f "$s/five.exe"

# ---- 2. Five GiB with volumes, a file of exactly 4 GiB among them -----------------------

project vols 4194304 exact.bin part.bin small.txt
build vols
[ -e "$s/vols.D02" ] || fail "the setup with volume-size has fewer than two volume files"
# A large setup's volumes start with a u64 piece size: the file's size less 8 bytes.
n=$(($(stat -c %s "$s/vols.D01") - 8))
[ "$(od -An -tu8 -N8 "$s/vols.D01" | tr -d ' ')" = "$n" ] || fail "vols.D01 does not start with its u64 piece size"
install_ok vols
dir="$c/$pf/Large vols"
installed "$dir" exact.bin part.bin small.txt
estimated_size vols exact.bin part.bin small.txt
uninstall_ok "$dir" after-vols
echo "five GiB with volumes: mksetup peak $(peak build-vols) kB, setup peak $(peak setup-vols) kB"

# ---- 3. Bad input: a clear failure, nothing installed ---------------------------------

# fails NAME SNAPSHOT: the setup exits with MessageCorrupt's number and leaves nothing.
fails() {
  rc=0
  wine "$s/$1.exe" /Q /L"$(winpath "$work/logs/fail-$1.log")" || rc=$?
  wineserver -w
  # MessageCorrupt (format/messages.h): the data the setup needs is not there.
  [ "$rc" -eq 18 ] || fail "$1: the damaged setup exited with $rc, not 18"
  tr -d '\r' < "$work/logs/fail-$1.log" | grep -q '^installation succeeded' && fail "$1: the log says it succeeded"
  snapshot "$2"  # without a restart: nothing may wait for one either
  same_as_before "$2"
}

# The set without its last volume: the archive claims more than the volumes hold.
last=$(ls "$s"/vols.D* | sort | tail -1)
mv "$last" "$work/last-volume"
fails vols missing-volume
mv "$work/last-volume" "$last"

# The data offset's high half of exact.bin's entry (records stored raw: its path, the
# eight empty strings after it, then the high halves of size, offset and length) set to 1.
at=$(grep -obUa 'exact\.bin' "$s/vols.exe" | head -1 | cut -d: -f1)
[ -n "$at" ] || fail "exact.bin's entry is not in vols.exe"
[ "$(od -An -tu4 -j $((at + 10 + 8)) -N4 "$s/vols.exe" | tr -d ' ')" = 1 ] || fail "exact.bin's entry has no high halves"
printf '\001' | dd of="$s/vols.exe" bs=1 seek=$((at + 10 + 8 + 4)) conv=notrunc status=none
fails vols offset-past-data
echo "large setups: OK"
