#!/bin/sh
# The setup program's variants by decoder set under Wine: the native mksetup, copied with
# the stubs and the uninstaller into a folder of its own, builds projects without --stub
# and must take setup-zlib-lean.exe for zlib alone, setup-bzip2-lean.exe for bzip2 alone,
# setup-lzma-lean.exe for LZMA alone and setup-lean.exe for zlib and bzip2, and the full
# setup-zlib.exe for zlib with components, with a product id, for the current user
# alone or with the background window; each setup installs quietly (/Q), every file
# byte for byte, and its uninstaller (/Q) leaves nothing. A variant given streams of a
# method it lacks fails: the setup exits with a failure (bad data for a file) and leaves
# none of the files behind. A lean variant given an archive with components, a product
# id, the user's scope or the background window refuses it at load, as a damaged one:
# the start failure's exit code, the log's reason, no folder.
#
#   stub_variants.sh MKSETUP STUB_FOLDER UNINSTALLER WORKDIR
set -eu
mksetup=$1 stubs=$2 uninstaller=$3 work=$4
root=$(cd "$(dirname "$0")/../.." && pwd)

fail() { echo "FAIL (stub variants): $*" >&2; exit 1; }

[ -x "$mksetup" ] || fail "no native mksetup at $mksetup: build the native preset first"
rm -rf "$work"
mkdir -p "$work/tool" "$work/src/doc"
cp "$mksetup" "$stubs"/setup*.exe "$uninstaller" "$work/tool/"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
trap 'wineserver -k 2>/dev/null || true' EXIT

# Files that compress in both methods (bzip2 alone needs no stored zlib stream).
seq 1 60000 > "$work/src/guide.txt"
seq 1 5000 | sed 's/^/note /' > "$work/src/doc/notes.txt"

# project NAME FILES RECORDS SMALLEST
project() {
  cat > "$work/$1.toml" <<TOML
product = "Variant $1"
folder.default = "C:\\\\variant-$1"
[compression]
files = "$2"
records = "$3"
smallest = $4
[[file]]
source = "src/guide.txt"
[[file]]
source = "src/doc"
target = "doc"
TOML
}
project zlib zlib:9 zlib:9 true
project bzip2 bzip2:9 bzip2:9 false
project both zlib:9 bzip2:9 false
project lzma lzma:9 lzma:9 true
# With components: the notes are the docs component's, chosen by default.
project comp zlib:9 zlib:9 true
cat >> "$work/comp.toml" <<'TOML'
component = "docs"
[[component]]
id = "docs"
TOML
# With a product id (upgrades), and for the current user alone.
project upgrade zlib:9 zlib:9 true
sed -i '1a product-id = "Variant.Upgrade"\nversion = "1.2"' "$work/upgrade.toml"
project user zlib:9 zlib:9 true
printf '[install]\nscope = "user"\n' >> "$work/user.toml"
project back zlib:9 zlib:9 true
printf '[look]\nmode = "background"\ngradient-bottom = "#000000"\n' >> "$work/back.toml"

"$root/scripts/wine-prefix.sh" "$WINEPREFIX"
c=$WINEPREFIX/drive_c

for case in zlib:setup-zlib-lean.exe bzip2:setup-bzip2-lean.exe lzma:setup-lzma-lean.exe both:setup-lean.exe \
            comp:setup-zlib.exe upgrade:setup-zlib.exe user:setup-zlib.exe back:setup-zlib.exe; do
  name=${case%%:*} stub=$work/tool/${case#*:}
  "$work/tool/$(basename "$mksetup")" -v -o "$work/$name.exe" "$work/$name.toml" > "$work/$name.out" 2>&1 \
    || fail "mksetup could not build $name"
  grep -qx "stub: $stub" "$work/$name.out" || fail "$name: not built on $(basename "$stub"): $(grep stub: "$work/$name.out")"
  # The user's scope asks for no elevation in the stub's manifest, so that setup's stub
  # differs from the file; every other setup starts with its stub's bytes.
  [ "$name" = user ] || cmp -s -n "$(wc -c < "$stub")" "$stub" "$work/$name.exe" \
    || fail "$name: the setup does not start with $(basename "$stub")"
  rc=0
  wine "$work/$name.exe" /Q || rc=$?
  wineserver -w
  [ "$rc" -eq 0 ] || fail "$name: setup /Q exited with $rc"
  dir=$c/variant-$name
  cmp -s "$work/src/guide.txt" "$dir/guide.txt" || fail "$name: guide.txt not installed as its source"
  cmp -s "$work/src/doc/notes.txt" "$dir/doc/notes.txt" || fail "$name: doc/notes.txt not installed as its source"
  rc=0
  wine "$dir/uninstall.exe" /Q || rc=$?
  wineserver -w
  [ "$rc" -eq 0 ] || fail "$name: uninstall /Q exited with $rc"
  [ ! -e "$dir" ] || fail "$name: the uninstaller left $(find "$dir" | head -5)"
done

# The zlib variant with bzip2 data: in the records, the archive does not load; in a file
# (the records in zlib), the file is bad data. Either way a failure, and none of the
# files (nor a temporary one) left in the target folder.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
for records in bzip2:9 zlib:9; do
  sed -e 's/variant-bzip2/variant-lacking/' -e "s/^records = .*/records = \"$records\"/" "$work/bzip2.toml" \
    > "$work/lacking.toml"
  "$work/tool/$(basename "$mksetup")" -q --stub "$work/tool/setup-zlib.exe" -o "$work/lacking.exe" "$work/lacking.toml" \
    || fail "mksetup could not build lacking ($records records)"
  rc=0
  wine "$work/lacking.exe" /Q /L"$(winpath "$work/lacking.log")" || rc=$?
  wineserver -w
  [ "$rc" -ne 0 ] || fail "the zlib variant installed bzip2 data ($records records)"
  # The uninstaller, written before the files, stays to remove what was installed.
  left=$(find "$c/variant-lacking" -type f ! -name uninstall.exe 2>/dev/null | head -5)
  [ -z "$left" ] || fail "the failed installation left files: $left"
  if [ "$records" = zlib:9 ]; then
    tr -d '\r' < "$work/lacking.log" | grep -q "invalid data" \
      || fail "the zlib variant did not fail on the bzip2 file as bad data: $(tr -d '\r' < "$work/lacking.log")"
  fi
done

# The components setup with the lean zlib variant in place of its own stub (mksetup
# refuses to build it so): the archive is the same, found behind any stub.
full=$work/tool/setup-zlib.exe lean=$work/tool/setup-zlib-lean.exe
"$work/tool/$(basename "$mksetup")" -q --stub "$lean" -o "$work/refused.exe" "$work/comp.toml" 2>"$work/refused.err" \
  && fail "mksetup built a setup with components on the lean stub"
grep -q "without components" "$work/refused.err" || fail "mksetup's refusal of the lean stub: $(cat "$work/refused.err")"
[ ! -e "$work/refused.exe" ] || fail "mksetup left a setup behind after refusing the lean stub"
sed -e 's/variant-comp/variant-refused/' "$work/comp.toml" > "$work/refused.toml"
"$work/tool/$(basename "$mksetup")" -q --stub "$full" -o "$work/comp-full.exe" "$work/refused.toml" \
  || fail "mksetup could not build the components setup"
{ cat "$lean"; tail -c +$(($(wc -c < "$full") + 1)) "$work/comp-full.exe"; } > "$work/refused.exe"
rc=0
wine "$work/refused.exe" /Q /L"$(winpath "$work/refused.log")" || rc=$?
wineserver -w
[ "$rc" -eq 255 ] || fail "the lean variant given components exited with $rc, not the start failure's -1"
log=$(tr -d '\r' < "$work/refused.log")
printf '%s\n' "$log" | grep -q "components, which this setup program is built without" \
  || fail "the lean variant's log does not say why it refused the archive: $log"
printf '%s\n' "$log" | grep -q "invalid data" || fail "the lean variant did not give the damaged-setup message: $log"
[ ! -e "$c/variant-refused" ] || fail "the lean variant made $(find "$c/variant-refused" | head -5)"
# The same archive behind its own stub installs.
rc=0
wine "$work/comp-full.exe" /Q || rc=$?
wineserver -w
[ "$rc" -eq 0 ] || fail "the components setup on its own stub exited with $rc"
cmp -s "$work/src/doc/notes.txt" "$c/variant-refused/doc/notes.txt" || fail "the components setup did not install the docs"

# The same for an upgrade's setup and a current user's: mksetup refuses the lean stub,
# naming the feature; the archive behind it is refused at load, and nothing is made.
for case in "upgrade:upgrades (product-id)" "user:scope or architecture" "back:the background window"; do
  name=${case%%:*} feature=${case#*:}
  "$work/tool/$(basename "$mksetup")" -q --stub "$lean" -o "$work/refused-$name.exe" "$work/$name.toml" \
    2>"$work/refused-$name.err" && fail "mksetup built the $name setup on the lean stub"
  grep -qF "without $feature" "$work/refused-$name.err" \
    || fail "mksetup's refusal of the lean stub for $name: $(cat "$work/refused-$name.err")"
  sed -e "s/variant-$name/variant-refused-$name/" "$work/$name.toml" > "$work/refused-$name.toml"
  "$work/tool/$(basename "$mksetup")" -q --stub "$full" -o "$work/$name-full.exe" "$work/refused-$name.toml" \
    || fail "mksetup could not build the $name setup"
  # The stub as the setup carries it may have its resources rewritten: the archive starts
  # at its signature.
  at=$(LC_ALL=C grep -obUaP '\x77\x77\x67\x54\x29\x48' "$work/$name-full.exe" | head -1 | cut -d: -f1)
  [ -n "$at" ] || fail "no archive signature in the $name setup"
  { cat "$lean"; tail -c +$((at + 1)) "$work/$name-full.exe"; } > "$work/refused-$name.exe"
  rc=0
  wine "$work/refused-$name.exe" /Q /L"$(winpath "$work/refused-$name.log")" || rc=$?
  wineserver -w
  [ "$rc" -eq 255 ] || fail "the lean variant given the $name setup exited with $rc, not the start failure's -1"
  log=$(tr -d '\r' < "$work/refused-$name.log")
  printf '%s\n' "$log" | grep -qF "$feature, which this setup program is built without" \
    || fail "the lean variant's log does not say why it refused the $name setup: $log"
  printf '%s\n' "$log" | grep -q "invalid data" || fail "the lean variant did not refuse the $name setup as damaged: $log"
  [ ! -e "$c/variant-refused-$name" ] || fail "the lean variant made $(find "$c/variant-refused-$name" | head -5)"
done

wineserver -k 2>/dev/null || true
rm -rf "$work"
echo "stub variants: passed"
