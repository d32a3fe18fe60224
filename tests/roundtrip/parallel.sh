#!/bin/sh
# One installation decoded ahead on worker threads and the same installation on one
# thread give the same machine: a bench-like payload (C++ headers in many folders, two
# programs, incompressible bytes, a file the user already has) in zlib, bzip2, LZMA per
# file and solid LZMA (one block, and blocks of 1 MiB), installed quietly in two prefixes
# made afresh, TARNEL_PARALLEL=0 in one and =1 in the other: every installed file, its
# times, the uninstall log and the registry are compared byte for byte, and both
# uninstall. Then a setup damaged inside a block fails both ways with the same exit code
# and run log, leaving each machine as it was.
#
#   parallel.sh MKSETUP STUB UNINSTALLER WORKDIR
set -eu
mksetup=$1 stub=$2 uninstaller=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
case_name=parallel

fail() {
  echo "FAIL ($case_name): $*" >&2
  for f in "$work"/logs/*.log; do
    [ -f "$f" ] && { echo "--- $(basename "$f")" >&2; tr -d '\r' < "$f" >&2; }
  done
  exit 1
}
[ -x "$mksetup" ] || fail "no native mksetup at $mksetup: build the native preset first"

rm -rf "$work"
mkdir -p "$work/src/payload/include" "$work/src/payload/bin" "$work/src/payload/data" "$work/logs" "$work/snap"
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
trap 'status=$?; for p in "$work"/prefix-*; do WINEPREFIX=$p wineserver -k 2>/dev/null || true; done; [ "$status" != 0 ] || rm -rf "$work"/prefix-*' EXIT
# shellcheck source=tests/support/wine.sh
. "$root/tests/support/wine.sh"

# ---- The payload ----------------------------------------------------------------------
s=$work/src/payload
cp -r /usr/include/c++/12/bits /usr/include/c++/12/ext "$s/include/"
cp /usr/include/c++/12/vector /usr/include/c++/12/string /usr/include/c++/12/map "$s/include/"
cp "$(command -v bash)" "$s/bin/shell.bin"
cp /usr/lib/x86_64-linux-gnu/libstdc++.so.6 "$s/bin/library.bin" 2>/dev/null || cp "$(command -v ls)" "$s/bin/library.bin"
python3 -c "import random,sys; r=random.Random(1234); sys.stdout.buffer.write(r.randbytes(2<<20))" > "$s/data/random.bin"
printf 'kept by the user\r\n' > "$s/data/kept.txt"
find "$s" -type f -exec touch -d '2001-02-03 04:05:06 UTC' {} +
files=$(find "$s" -type f | wc -l)
[ "$files" -gt 200 ] || fail "the payload has $files files"

project() {  # project NAME FILES SOLID
  cat > "$work/src/$1.toml" <<TOML
product = "Parallel $1"
version = "1.0"
publisher = "Parallel Tests"

[compression]
files = "$2"
solid = $3

[folder]
default = "#Program Files#\\\\Parallel $1"

[uninstall]
keys = [{ root = "HKCU", key = "Software\\\\Parallel Tests" }]

[[file]]
source = "payload/data/kept.txt"
target = "data"
keep-existing = true

[[file]]
source = "payload/include"
target = "include"

[[file]]
source = "payload/bin"
target = "bin"

[[file]]
source = "payload/data/random.bin"
target = "data"
TOML
  "$mksetup" "$work/src/$1.toml" -o "$work/$1.exe" --stub "$stub" > "$work/logs/build-$1.txt" 2>&1 \
    || { cat "$work/logs/build-$1.txt" >&2; fail "mksetup failed for $1"; }
}

prefix_a=$work/prefix-one prefix_b=$work/prefix-parallel
for p in "$prefix_a" "$prefix_b"; do WINEPREFIX=$p; export WINEPREFIX; prepare_prefix; done

# install PREFIX MODE NAME: the quiet installation with TARNEL_PARALLEL=MODE; $rc.
install() {
  WINEPREFIX=$1
  export WINEPREFIX
  TARNEL_PARALLEL=$2 run "$3-$2" "$work/$3.exe" /Q
}

# The installed folder of a product.
folder_of() {  # folder_of PREFIX NAME
  printf '%s/drive_c/%s/Parallel %s' "$1" "$pf" "$2"
}

for mode in zlib:zlib:9:false bzip2:bzip2:9:false lzma:lzma:9:false solid:lzma:9e:true blocks:lzma:9e:'"1M"'; do
  name=${mode%%:*} rest=${mode#*:}
  method=${rest%:*} solid=${rest##*:}
  case_name=parallel-$name
  project "$name" "$method" "$solid"
  for p in "$prefix_a" "$prefix_b"; do
    d=$(folder_of "$p" "$name")
    mkdir -p "$d/data" && printf 'the user own\r\n' > "$d/data/kept.txt" && touch -d '2002-01-01 00:00 UTC' "$d/data/kept.txt"
  done
  WINEPREFIX=$prefix_a snapshot "$name-one-before"
  WINEPREFIX=$prefix_b snapshot "$name-parallel-before"
  install "$prefix_a" 0 "$name"
  [ "$rc" = 0 ] || fail "the installation on one thread exited $rc"
  install "$prefix_b" 1 "$name"
  [ "$rc" = 0 ] || fail "the installation decoded ahead exited $rc"
  a=$(folder_of "$prefix_a" "$name") b=$(folder_of "$prefix_b" "$name")
  [ "$(find "$b" -type f | wc -l)" -ge "$files" ] || fail "not every file is installed"
  diff -r "$a" "$b" >&2 || fail "the installed files differ"
  (cd "$a" && find . -type f ! -iname 'uninstall*' -printf '%P %s %T@\n' | LC_ALL=C sort) > "$work/snap/$name-one.times"
  (cd "$b" && find . -type f ! -iname 'uninstall*' -printf '%P %s %T@\n' | LC_ALL=C sort) > "$work/snap/$name-parallel.times"
  # The uninstaller and its log are written at the installation (their bytes are compared above).
  diff "$work/snap/$name-one.times" "$work/snap/$name-parallel.times" >&2 || fail "sizes or times differ"
  [ "$(tr -d '\r' < "$b/data/kept.txt")" = "the user own" ] || fail "the user's file was replaced"
  cmp "$b/include/bits/stl_vector.h" "$s/include/bits/stl_vector.h" || fail "a header is not the source's"
  cmp "$b/bin/shell.bin" "$s/bin/shell.bin" || fail "a program is not the source's"
  ls "$b" | grep -qi 'uninstall' || fail "no uninstaller and log"
  WINEPREFIX=$prefix_a snapshot "$name-one"
  WINEPREFIX=$prefix_b snapshot "$name-parallel"
  # What each installation changed (the prefixes differ by their own identities).
  for r in files system.reg user.reg; do
    for w in one parallel; do
      diff "$work/snap/$name-$w-before.$r" "$work/snap/$name-$w.$r" | grep '^[<>]' > "$work/snap/$name-$w.$r.change" || true
    done
    [ -s "$work/snap/$name-one.$r.change" ] || [ "$r" = system.reg ] || fail "$r did not change"
    diff "$work/snap/$name-one.$r.change" "$work/snap/$name-parallel.$r.change" >&2 || fail "$r changed otherwise"
  done
  for p in "$prefix_a" "$prefix_b"; do
    WINEPREFIX=$p
    export WINEPREFIX
    u=$(ls "$(folder_of "$p" "$name")" | grep -i '^uninstall.*\.exe$' | head -1)
    run "uninstall-$name" "$(folder_of "$p" "$name")/$u" /Q
    [ "$rc" = 0 ] || fail "the uninstallation exited $rc"
    restart
  done
done

# ---- A block damaged in its middle ------------------------------------------------------
case_name=parallel-damaged
cp "$work/solid.exe" "$work/damaged.exe"
size=$(stat -c %s "$work/damaged.exe")
# Within the headers' block (the block of the programs and the stored bytes come after it).
at=$((size / 4))
printf '\377\377\377\377\377\377\377\377' | dd of="$work/damaged.exe" bs=1 seek="$at" conv=notrunc 2>/dev/null
for p in "$prefix_a" "$prefix_b"; do WINEPREFIX=$p snapshot "damaged-before-$(basename "$p")"; done
install "$prefix_a" 0 damaged
rc_a=$rc
install "$prefix_b" 1 damaged
rc_b=$rc
[ "$rc_a" != 0 ] || fail "the damaged setup succeeded"
[ "$rc_a" = "$rc_b" ] || fail "exit codes differ: $rc_a on one thread, $rc_b decoded ahead"
tr -d '\r' < "$work/logs/damaged-0.log" | grep -v '^\(Started\|Ended\|Time\)' > "$work/snap/damaged-0.txt"
tr -d '\r' < "$work/logs/damaged-1.log" | grep -v '^\(Started\|Ended\|Time\)' > "$work/snap/damaged-1.txt"
diff "$work/snap/damaged-0.txt" "$work/snap/damaged-1.txt" >&2 || fail "the run logs differ"
for p in "$prefix_a" "$prefix_b"; do
  WINEPREFIX=$p snapshot "damaged-after-$(basename "$p")"
  for r in files system.reg user.reg; do
    cmp -s "$work/snap/damaged-before-$(basename "$p").$r" "$work/snap/damaged-after-$(basename "$p").$r" \
      || { diff "$work/snap/damaged-before-$(basename "$p").$r" "$work/snap/damaged-after-$(basename "$p").$r" >&2;
           fail "the failed installation left $r changed"; }
  done
done
echo "parallel: same files, times, logs and registry both ways; rc $rc_a for the damaged setup"
rm -rf "$work"
