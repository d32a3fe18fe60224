#!/bin/sh
# Large files in independent pieces (format/pieces.h), installed under Wine both ways: a
# program-like file of about 10 MB (x86 code at its start) and a text file of 6 MB beside
# a few small files, in zlib, bzip2 and LZMA, and LZMA across volume files, each
# installed quietly in two prefixes made afresh, TARNEL_PARALLEL=0 in one and =1 in the
# other: every installed file is the source's byte for byte, both machines' files and
# times are the same, both uninstall and leave nothing. Then a piece table that does not
# add up is refused at load (nothing installed), and a piece damaged in its middle fails
# the installation at its file with the invalid-data result, both ways, leaving each
# machine as it was.
#
#   pieces.sh MKSETUP STUB UNINSTALLER WORKDIR
set -eu
mksetup=$1 stub=$2 uninstaller=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
case_name=pieces

fail() {
  echo "FAIL ($case_name): $*" >&2
  for f in "$work"/logs/*.log; do
    [ -f "$f" ] && { echo "--- $(basename "$f")" >&2; tr -d '\r' < "$f" >&2; }
  done
  exit 1
}
[ -x "$mksetup" ] || fail "no native mksetup at $mksetup: build the native preset first"

rm -rf "$work"
mkdir -p "$work/src/payload/bin" "$work/src/payload/doc" "$work/logs" "$work/snap"
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
trap 'status=$?; for p in "$work"/prefix-*; do WINEPREFIX=$p wineserver -k 2>/dev/null || true; done; [ "$status" != 0 ] || rm -rf "$work"/prefix-*' EXIT
# shellcheck source=tests/support/wine.sh
. "$root/tests/support/wine.sh"

# ---- The payload ----------------------------------------------------------------------
s=$work/src/payload
# A program's bytes first (its ELF header makes it x86 code for the LZMA filter), then more
# programs until it is past 10 MB.
big=$s/bin/large.bin
: > "$big"
for f in "$(command -v bash)" /usr/lib/x86_64-linux-gnu/libstdc++.so.6 "$(command -v ls)" "$(command -v cmake)"; do
  [ -f "$f" ] && cat "$f" >> "$big"
done
while [ "$(stat -c %s "$big")" -lt 10500000 ]; do cat "$(command -v bash)" >> "$big"; done
python3 -c "
import random, sys
r = random.Random(99)
words = [''.join(r.choice('abcdefghij') for _ in range(r.randint(2, 9))) for _ in range(3000)]
out = []
n = 0
while n < 6 * 1024 * 1024 + 777:
    line = ' '.join(r.choice(words) for _ in range(12)) + '\n'
    out.append(line)
    n += len(line)
sys.stdout.write(''.join(out))" > "$s/doc/large.txt"
printf 'small one\r\n' > "$s/doc/a.txt"
printf 'small two\r\n' > "$s/doc/z.txt"
find "$s" -type f -exec touch -d '2001-02-03 04:05:06 UTC' {} +

project() {  # project NAME FILES [EXTRA-LINE]
  cat > "$work/src/$1.toml" <<TOML
product = "Pieces $1"
version = "1.0"
publisher = "Pieces Tests"
${3:-}

[compression]
records = "none"
files = "$2"

[folder]
default = "#Program Files#\\\\Pieces $1"

[[file]]
source = "payload/doc/a.txt"
target = "doc"

[[file]]
source = "payload/bin/large.bin"
target = "bin"

[[file]]
source = "payload/doc/large.txt"
target = "doc"

[[file]]
source = "payload/doc/z.txt"
target = "doc"
TOML
  "$mksetup" "$work/src/$1.toml" -o "$work/$1.exe" --stub "$stub" > "$work/logs/build-$1.txt" 2>&1 \
    || { cat "$work/logs/build-$1.txt" >&2; fail "mksetup failed for $1"; }
  grep -q " in pieces" "$work/logs/build-$1.txt" || { cat "$work/logs/build-$1.txt" >&2; fail "$1 has no files in pieces"; }
}

prefix_a=$work/prefix-one prefix_b=$work/prefix-parallel
for p in "$prefix_a" "$prefix_b"; do WINEPREFIX=$p; export WINEPREFIX; prepare_prefix; done

install() {  # install PREFIX MODE NAME: the quiet installation with TARNEL_PARALLEL=MODE; $rc
  WINEPREFIX=$1
  export WINEPREFIX
  TARNEL_PARALLEL=$2 run "$3-$2" "$work/$3.exe" /Q
}
folder_of() { printf '%s/drive_c/%s/Pieces %s' "$1" "$pf" "$2"; }

for mode in zlib:zlib:9 bzip2:bzip2:9 lzma:lzma:9 volumes:lzma:6; do
  name=${mode%%:*} method=${mode#*:}
  case_name=pieces-$name
  extra=
  [ "$name" = volumes ] && extra='volume-size = 3000000'
  project "$name" "$method" "$extra"
  for p in "$prefix_a" "$prefix_b"; do WINEPREFIX=$p snapshot "$name-before-$(basename "$p")"; done
  install "$prefix_a" 0 "$name"
  [ "$rc" = 0 ] || fail "the installation on one thread exited $rc"
  install "$prefix_b" 1 "$name"
  [ "$rc" = 0 ] || fail "the installation decoded ahead exited $rc"
  a=$(folder_of "$prefix_a" "$name") b=$(folder_of "$prefix_b" "$name")
  for d in "$a" "$b"; do
    for f in bin/large.bin doc/large.txt doc/a.txt doc/z.txt; do
      cmp "$d/$f" "$s/$f" || fail "$f is not the source's in $d"
    done
  done
  diff -r "$a" "$b" >&2 || fail "the installed files differ"
  (cd "$a" && find . -type f ! -iname 'uninstall*' -printf '%P %s %T@\n' | LC_ALL=C sort) > "$work/snap/$name-one.times"
  (cd "$b" && find . -type f ! -iname 'uninstall*' -printf '%P %s %T@\n' | LC_ALL=C sort) > "$work/snap/$name-parallel.times"
  diff "$work/snap/$name-one.times" "$work/snap/$name-parallel.times" >&2 || fail "sizes or times differ"
  for p in "$prefix_a" "$prefix_b"; do
    WINEPREFIX=$p
    export WINEPREFIX
    u=$(ls "$(folder_of "$p" "$name")" | grep -i '^uninstall.*\.exe$' | head -1)
    run "uninstall-$name" "$(folder_of "$p" "$name")/$u" /Q
    [ "$rc" = 0 ] || fail "the uninstallation exited $rc"
    restart
    [ ! -e "$(folder_of "$p" "$name")" ] || fail "the uninstallation left the folder"
  done
done

# ---- Damage: a table that does not add up, a piece damaged in its middle ---------------
# damage.py MODE SETUP OUT: "table" adds one to a piece's decoded length in the record;
# "piece" overwrites bytes in the middle of the large program's second piece.
cat > "$work/damage.py" <<'PY'
import struct, sys
mode, src, out = sys.argv[1:4]
b = bytearray(open(src, 'rb').read())
sig = b.find(bytes([0x77, 0x77, 0x67, 0x54, 0x29, 0x48]), 1020, 600000)
at = sig + 6
items = pieces = None
while True:
    tag, flags, _, length = struct.unpack_from('<HBBI', b, at)
    at += 8
    if tag == 0x7F7F:
        data = at + 4
        break
    assert flags == 0, 'records are raw in these setups'
    if tag == 0x143A: items = at
    if tag == 0x1451: pieces = at
    at += length
assert items and pieces
if mode == 'table':
    b[pieces + 8] ^= 1  # the first piece's decoded length
else:
    # The first pieced item is the large program: its data offset, then its pieces.
    count = struct.unpack_from('<I', b, items)[0]
    e = items + 4
    for _ in range(count):
        size, extra, offset = struct.unpack_from('<I', b, e)[0], struct.unpack_from('<I', b, e + 12)[0], struct.unpack_from('<I', b, e + 28)[0]
        if extra & 0x400000: break
        e += size
    first, second = struct.unpack_from('<I', b, pieces + 4)[0], struct.unpack_from('<I', b, pieces + 12)[0]
    where = data + offset + first + second // 2
    b[where:where + 64] = bytes(64)
open(out, 'wb').write(b)
PY
for kind in table piece; do
  case_name=pieces-damaged-$kind
  python3 "$work/damage.py" "$kind" "$work/zlib.exe" "$work/damaged-$kind.exe" || fail "cannot damage the setup"
  for p in "$prefix_a" "$prefix_b"; do WINEPREFIX=$p snapshot "damaged-$kind-before-$(basename "$p")"; done
  install "$prefix_a" 0 "damaged-$kind"
  rc_a=$rc
  install "$prefix_b" 1 "damaged-$kind"
  rc_b=$rc
  [ "$rc_a" != 0 ] || fail "the damaged setup succeeded"
  [ "$rc_a" = "$rc_b" ] || fail "exit codes differ: $rc_a on one thread, $rc_b decoded ahead"
  if [ "$kind" = piece ]; then
    [ "$rc_a" = 31 ] || fail "a damaged piece ended with $rc_a, not the invalid-data result 31"
    tr -d '\r' < "$work/logs/damaged-piece-0.log" | grep -q 'large.bin' || fail "the run log does not name the file"
  fi
  tr -d '\r' < "$work/logs/damaged-$kind-0.log" | grep -v '^\(Started\|Ended\|Time\)' > "$work/snap/damaged-$kind-0.txt"
  tr -d '\r' < "$work/logs/damaged-$kind-1.log" | grep -v '^\(Started\|Ended\|Time\)' > "$work/snap/damaged-$kind-1.txt"
  diff "$work/snap/damaged-$kind-0.txt" "$work/snap/damaged-$kind-1.txt" >&2 || fail "the run logs differ"
  for p in "$prefix_a" "$prefix_b"; do
    WINEPREFIX=$p snapshot "damaged-$kind-after-$(basename "$p")"
    for r in files system.reg user.reg; do
      cmp -s "$work/snap/damaged-$kind-before-$(basename "$p").$r" "$work/snap/damaged-$kind-after-$(basename "$p").$r" \
        || { diff "$work/snap/damaged-$kind-before-$(basename "$p").$r" "$work/snap/damaged-$kind-after-$(basename "$p").$r" >&2;
             fail "the failed installation left $r changed"; }
    done
  done
done
echo "pieces: every file the source's both ways in zlib, bzip2, LZMA and across volumes; bad table rc $rc_a refused; damaged piece rc 31"
rm -rf "$work"
