#!/bin/sh
# Round trips under Wine with the real programs: setups built by the native mksetup from
# the projects beside this script, installed quietly by the setup (/Q), removed quietly by
# the uninstaller they installed (/Q). Each case runs in a fresh prefix of its own and
# compares snapshots of drive_c and of the registry files taken before the installation and
# after the uninstallation (and the restart that deletes the uninstaller's moved file).
#
#   roundtrip.sh CASE MKSETUP STUB UNINSTALLER WORKDIR [HOLDFILE]
#
# CASE: basic_zlib, basic_bzip2, basic_lzma, basic_volumes (install, check, user files,
# uninstall), basic_signed, basic_signed_volumes (the same with the setup and its
# uninstaller signed: the log goes beside the uninstaller, which keeps its signature),
# volume_digests (a changed volume fails the installation, one without the list installs),
# upgrade (a second installation keeps the uninstaller and appends its log), upgrade_beside
# (the same with the log beside the uninstaller), upgrade_to_beside, upgrade_from_beside
# (the first installation's log on the uninstaller and the second's build asking for it
# beside, or the other way round: the second log follows the first), product_upgrade (a
# product id: an upgrade in place, the same version again, a downgrade refused and then
# allowed, one uninstallation), shared (two products
# share a file), resources (the product's icon and version, [setup], in the setup and in
# the uninstaller it installs), solid_zlib, solid_bzip2, solid_lzma, solid_volumes,
# solid_lzma_volumes (the basic cases with solid blocks) or solid_in_use (a kept file and a file in use inside a
# solid block; HOLDFILE is the test helper that holds a file open). WORKDIR is emptied;
# the prefix lies in it and is removed when the case passes.
set -eu
case_name=$1 mksetup=$2 stub=$3 uninstaller=$4 work=$5 holdfile=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "FAIL ($case_name): $*" >&2
  for f in "$work"/logs/*.log; do
    [ -f "$f" ] && { echo "--- $(basename "$f")" >&2; tr -d '\r' < "$f" >&2; }
  done
  exit 1
}

[ -x "$mksetup" ] || fail "no native mksetup at $mksetup: build the native preset first" \
  "(cmake --preset native && cmake --build --preset native; scripts/test.sh does) or set ROUNDTRIP_MKSETUP"
[ -f "$stub" ] || fail "no setup stub at $stub"
[ -f "$uninstaller" ] || fail "no uninstaller at $uninstaller"

rm -rf "$work"
mkdir -p "$work/src" "$work/logs" "$work/snap"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
trap end_case EXIT
# shellcheck source=tests/support/wine.sh
. "$root/tests/support/wine.sh"

# ---- The sources ---------------------------------------------------------------------

# Incompressible bytes, the same on every run (a linear congruential generator).
noise() {
  LC_ALL=C awk -v n="$1" -v x="$2" 'BEGIN { for (i = 0; i < n; i++) { x = (x * 69069 + 1) % 4294967296; printf "%c", int(x / 16777216) } }'
}

make_sources() {
  local s=$work/src
  cp "$here"/product-*.toml "$s/"
  mkdir -p "$s/a/doc/sub" "$s/a2" "$s/b" "$s/shared" "$s/s"
  printf 'MZ program A, version 1\r\n' > "$s/a/app.exe"
  noise 300000 12345 > "$s/a/data.bin"
  seq 1 40000 > "$s/a/doc/guide.txt"
  : > "$s/a/doc/empty.txt"
  printf 'Notes\r\n' > "$s/a/doc/sub/notes.txt"
  # Above 4 MiB and several bzip2 blocks: compressed in pieces that the setup reads as one stream.
  seq 1 900000 > "$s/a/big.txt"
  printf 'MZ program A, version 2\r\n' > "$s/a2/app.exe"
  noise 5000 777 > "$s/a2/extra.dll"
  printf 'MZ program B\r\n' > "$s/b/b.exe"
  seq 1 3000 | sed 's/^/shared component /' > "$s/shared/common.dll"
  printf 'S one\r\n' > "$s/s/one.txt"
  printf 'S kept, as packaged\r\n' > "$s/s/kept.txt"
  seq 1 2000 | sed 's/^/busy library /' > "$s/s/busy.dll"
  printf 'S two\r\n' > "$s/s/two.txt"
  # A time the installation cannot make by chance: the setup gives files their source's.
  find "$s" -type f -exec touch -d '2001-02-03 04:05:06 UTC' {} +
}

# A self-signed code-signing certificate, made afresh, and the sign command that uses it.
make_certificate() {
  local t
  for t in openssl osslsigncode; do command -v "$t" >/dev/null || fail "$t is missing: run scripts/install-deps.sh"; done
  mkdir -p "$work/sign"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/sign/key.pem" -out "$work/sign/cert.pem" -days 2 \
    -subj "/CN=Test Signer" -addext "extendedKeyUsage=codeSigning" 2>/dev/null || fail "openssl could not make the certificate"
  openssl pkcs12 -export -in "$work/sign/cert.pem" -inkey "$work/sign/key.pem" -out "$work/sign/cert.p12" -passout pass:x \
    || fail "openssl pkcs12 failed"
  sign_command="sign.command=[\"osslsigncode\", \"sign\", \"-pkcs12\", \"$work/sign/cert.p12\", \"-pass\", \"x\", \"-n\", \"Roundtrip\", \"-in\", \"{in}\", \"-out\", \"{out}\"]"
}
verified() { osslsigncode verify -CAfile "$work/sign/cert.pem" -in "$1" > "$work/logs/verify.out" 2>&1; }

build() {  # build NAME PROJECT [-D ...]: src/NAME.exe
  local name=$1 project=$2
  shift 2
  "$mksetup" -q "$work/src/$project" --stub "$stub" -o "$work/src/$name.exe" "$@" \
    || fail "mksetup could not build $project"
}

# ---- The programs (the prefix, its snapshots and run: tests/support/wine.sh) ----------

install() {  # install NAME [SWITCHES]: src/NAME.exe quietly, exit code 0
  local name=$1
  shift
  run "install-$name" "$work/src/$name.exe" /Q "$@"
  [ "$rc" -eq 0 ] || fail "setup $name.exe /Q exited with $rc"
}

uninstall() {  # uninstall FOLDER LOGNAME: the uninstaller of FOLDER quietly, exit code 0
  [ -f "$1/uninstall.exe" ] || fail "no uninstaller in $1"
  run "$2" "$1/uninstall.exe" /Q
  [ "$rc" -eq 0 ] || fail "uninstall.exe /Q of $1 exited with $rc"
}

# ---- Checks --------------------------------------------------------------------------

same_bytes() {  # same_bytes SOURCE INSTALLED
  [ -f "$2" ] || fail "not installed: $2"
  cmp -s "$1" "$2" || fail "installed $2 differs from its source $1"
  [ "$(stat -c %Y "$1")" = "$(stat -c %Y "$2")" ] || fail "installed $2 has not the time of its source"
}

gone() { local p; for p in "$@"; do [ ! -e "$p" ] || fail "still there: $p"; done; }

shortcut() {  # shortcut PATH: a shell link file
  [ -f "$1" ] || fail "no shortcut $1"
  [ "$(od -An -tx1 -N4 "$1" | tr -d ' ')" = 4c000000 ] || fail "not a shell link: $1"
}

shared_dlls='HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs'

# Product A as installed into folder $1 (Windows form $2), version $3.
check_a() {
  local dir=$1 win=$2 version=$3 s=$work/src n
  if [ "$version" = 1 ]; then same_bytes "$s/a/app.exe" "$dir/app.exe"; else same_bytes "$s/a2/app.exe" "$dir/app.exe"; fi
  same_bytes "$s/a/data.bin" "$dir/bin/data.bin"
  case $(stat -c %A "$dir/bin/data.bin") in *w*) fail "bin/data.bin is not read-only" ;; esac
  same_bytes "$s/a/doc/guide.txt" "$dir/Documentation/guide.txt"
  same_bytes "$s/a/doc/empty.txt" "$dir/Documentation/empty.txt"
  same_bytes "$s/a/doc/sub/notes.txt" "$dir/Documentation/sub/notes.txt"
  same_bytes "$s/a/big.txt" "$dir/Data/big.txt"
  same_bytes "$s/shared/common.dll" "$c/$pf/Roundtrip Shared/common.dll"
  case $log_place in
    end)
      # The builder carried the built uninstaller: its bytes, then the log in place of the end record.
      n=$(($(wc -c < "$uninstaller") - 8))
      cmp -s -n "$n" "$uninstaller" "$dir/uninstall.exe" || fail "the installed uninstaller is not the built one" ;;
    beside)
      cmp -s "$uninstaller" "$dir/uninstall.exe" || fail "the installed uninstaller is not the built one, unchanged"
      log_beside "$dir" ;;
    signed)
      verified "$dir/uninstall.exe" || { cat "$work/logs/verify.out" >&2; fail "the installed uninstaller does not verify"; }
      log_beside "$dir" ;;
  esac
  shortcut "$programs/Roundtrip A/Tools/App A.lnk"
  shortcut "$profile/Desktop/App A.lnk"
  expect_value 'HKCU\Software\Roundtrip Tests\A' InstallDir "$win"
  entry="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$entry_name"
  expect_value "$entry" UninstallString "$win\\uninstall.exe"
  # What the list of installed programs shows of it (the uninstaller removes the entry whole:
  # the snapshots after it prove that).
  expect_value "$entry" DisplayVersion "$display_version"
  expect_value "$entry" Publisher "Roundtrip Tests Ltd"
  expect_value "$entry" URLInfoAbout "https://example.com/roundtrip-a"
  expect_value "$entry" InstallLocation "$win\\"
  expect_value "$entry" QuietUninstallString "\"$win\\uninstall.exe\" /Q"
  expect_value "$entry" NoModify 0x1
  [ "$(reg_value "$entry" EstimatedSize)" != "" ] || fail "no EstimatedSize in the uninstall entry"
}

# The entry's key name and version that check_a expects (product_upgrade changes them).
entry_name='Roundtrip A' display_version=1.0.7

# The log beside the uninstaller: a file that starts with the log's start record ("ULOG").
log_place=end
log_beside() {
  [ -f "$1/uninstall.dat" ] || fail "no uninstall.dat beside the uninstaller"
  [ "$(od -An -tx1 -N12 "$1/uninstall.dat" | tr -d ' \n')" = 3812000008000000554c4f47 ] \
    || fail "uninstall.dat does not start with the log's start record"
}

# The folders and files the user adds: one in an installed subfolder, one in a folder of
# the user's own; they stay, with every folder above them.
add_user_files() {
  local dir=$1
  printf 'mine\r\n' > "$dir/Documentation/sub/my notes.txt"
  mkdir -p "$dir/My Data"
  printf 'mine too\r\n' > "$dir/My Data/keep.txt"
}
user_entries() {  # the snapshot entries of add_user_files, for folder $1 below drive_c
  printf '%s\n' "$1/" "$1/Documentation/" "$1/Documentation/sub/" "$1/Documentation/sub/my notes.txt f 6" \
    "$1/My Data/" "$1/My Data/keep.txt f 10"
}

# ---- The cases -----------------------------------------------------------------------

basic() {  # basic zlib|bzip2|lzma|volumes|signed|signed_volumes [-D ...]: product A in zlib, in bzip2, in LZMA, or in zlib with volume files, signed or not
  local variant=$1 dir win
  shift
  make_sources
  case $variant in
    signed*)
      make_certificate
      log_place=signed
      if [ "$variant" = signed_volumes ]; then
        build a product-a.toml -D volume-size=1000000 -D "$sign_command"
        [ -f "$work/src/a.D01" ] || fail "mksetup wrote no volume file"
      else
        # With the product's version block too: the builder writes it before it signs.
        build a product-a.toml -D "$sign_command" -D setup.version=2.5.0.7 -D 'setup.company=Roundtrip Company'
        has_version "$work/src/a.exe" 2.5.0.7 'Roundtrip Company'
      fi
      verified "$work/src/a.exe" || { cat "$work/logs/verify.out" >&2; fail "the signed setup does not verify"; } ;;
    # Only bzip2: no file or record may fall back to zlib or stored.
    bzip2) build a product-a.toml -D compression.files=bzip2:9 -D compression.records=bzip2:9 -D compression.smallest=false "$@" ;;
    # Only LZMA, with a program among the files (the setup's own code over and over,
    # beyond 8 MiB: an x86 program the builder splits with BCJ2 and compresses in three
    # pieces, each after the first going on with the dictionary of the one before) and the
    # uninstaller in the records (through the x86 filter there).
    lzma)
      for _ in $(seq 1 80); do cat "$stub"; done > "$work/src/a/doc/sub/tool.exe"
      touch -d '2001-02-03 04:05:06 UTC' "$work/src/a/doc/sub/tool.exe"
      build a product-a.toml -D compression.files=lzma:9 -D compression.records=lzma:9e -D compression.smallest=false "$@" ;;
    # The data goes on in a.D01, which the setup reads beside its program file.
    volumes)
      build a product-a.toml -D volume-size=1000000 "$@"
      [ -f "$work/src/a.D01" ] || fail "mksetup wrote no volume file" ;;
    *) build a product-a.toml "$@" ;;
  esac
  prepare_prefix
  snapshot before
  install a
  dir="$c/$pf/Roundtrip A" win="C:\\$pf\\Roundtrip A"
  check_a "$dir" "$win" 1
  [ "$variant" != signed ] || has_version "$dir/uninstall.exe" 2.5.0.7 'Roundtrip Company' 'Roundtrip A Uninstall'
  [ "$variant" != lzma ] || same_bytes "$work/src/a/doc/sub/tool.exe" "$dir/Documentation/sub/tool.exe"
  [ -d "$dir/Logs" ] || fail "the folder item Logs was not made"
  expect_value "$shared_dlls" "C:\\$pf\\Roundtrip Shared\\common.dll" 0x1 /reg:32
  add_user_files "$dir"
  uninstall "$dir" uninstall-a
  gone "$dir/app.exe" "$dir/uninstall.exe" "$dir/uninstall.dat" "$dir/bin" "$dir/Data" "$dir/Logs" "$dir/Documentation/guide.txt" \
    "$c/$pf/Roundtrip Shared" "$programs/Roundtrip A" "$profile/Desktop/App A.lnk"
  restart
  snapshot after
  IFS='
'
  # shellcheck disable=SC2046
  set -- $(user_entries "$pf/Roundtrip A")
  unset IFS
  same_as_before after "$@"
}

# The program file vouches for its volume files (a SHA-256 of each in its records), so a
# signature of the program file covers them too. Sets of the same build: with the last
# byte of a.D02 changed, the installation fails as for a missing volume, before a byte of
# a.D02 is used: not even the files that lie wholly in it, before the changed byte, are
# installed (a program file without the list, as made before it existed, installs them and
# fails later); the program file without the list and the volumes as built installs as
# before; the set as built installs and uninstalls without a trace.
volume_digests() {
  local set=$work/src dir win kind name path
  make_sources
  # a.D02 holds the documentation whole, then the start of Data\big.txt.
  build a product-a.toml -D volume-size=200000
  [ -f "$set/a.D03" ] || fail "mksetup wrote fewer than three volume files"
  python3 "$here/volumes.py" digests "$set/a.exe" > "$work/volume-count" || fail "the program file's digests do not match its volumes"
  python3 "$here/volumes.py" from "$set/a.exe" 2 > "$work/from-d02" || fail "cannot read the item table"
  python3 "$here/volumes.py" within "$set/a.exe" 2 > "$work/within-d02" || fail "cannot read the item table"
  [ -s "$work/within-d02" ] || fail "no file lies wholly in a.D02: choose another volume size"
  mkdir "$work/tampered" "$work/tampered-today" "$work/today"
  cp "$set/a.exe" "$set"/a.D0? "$work/tampered/"
  # The last byte, flipped: the size stays, the digest does not.
  python3 -c 'import sys; p = sys.argv[1]; b = bytearray(open(p, "rb").read()); b[-1] ^= 1; open(p, "wb").write(b)' \
    "$work/tampered/a.D02"
  cp "$set"/a.D0? "$work/today/"
  python3 "$here/volumes.py" strip "$set/a.exe" "$work/today/a.exe" || fail "cannot strip the list"
  cp "$work/today/a.exe" "$work/tampered"/a.D0? "$work/tampered-today/"
  prepare_prefix
  snapshot before
  dir="$c/$pf/Roundtrip A" win="C:\\$pf\\Roundtrip A"

  run install-tampered "$work/tampered/a.exe" /Q
  [ "$rc" -eq 18 ] || fail "the setup with a changed a.D02 exited with $rc, not 18 (a missing volume's result)"
  grep -q '^installation failed: result 18' "$work/logs/install-tampered.log" || fail "the log shows no failure with result 18"
  while read -r kind name; do
    path=$(printf '%s' "$name" | tr '\\' /)
    case $kind in
      8) gone "$c/$pf/Roundtrip Shared/$path" ;;
      *) gone "$dir/$path" ;;
    esac
  done < "$work/from-d02"
  [ -z "$(find "$c" -name '*.$$*' 2>/dev/null)" ] || fail "the failed installation left a temporary file"
  expect_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Roundtrip A' UninstallString ""

  run install-tampered-today "$work/tampered-today/a.exe" /Q
  [ "$rc" -ne 0 ] || fail "the setup without the list installed a changed a.D02"
  # Each file wholly in a.D02 was put in place from the changed volume; the failure later
  # rolled it back, as the run log lists.
  while read -r kind name; do
    grep -qF "rollback: placed file removed: $win\\$name" "$work/logs/install-tampered-today.log" \
      || fail "without the list $name, wholly in a.D02, was not installed"
  done < "$work/within-d02"

  run install-today "$work/today/a.exe" /Q
  [ "$rc" -eq 0 ] || fail "the setup without the digest list exited with $rc"
  check_a "$dir" "$win" 1
  uninstall "$dir" uninstall-today

  install a
  check_a "$dir" "$win" 1
  uninstall "$dir" uninstall-a
  gone "$dir" "$c/$pf/Roundtrip Shared" "$programs/Roundtrip A" "$profile/Desktop/App A.lnk"
  restart
  snapshot after
  same_as_before after
}

# upgrade FIRST SECOND: where each version's build asks for the log, end (on the
# uninstaller) or beside; the second keeps the uninstaller, and its log follows the first's
# wherever that is.
upgrade() {
  local place=$1 second=$2
  make_sources
  place_option() { [ "$1" = end ] || printf '%s\n' -D uninstall.log="$1"; }
  # shellcheck disable=SC2046
  build a product-a.toml $(place_option "$place")
  # shellcheck disable=SC2046
  build a2 product-a2.toml $(place_option "$second")
  log_place=$place
  prepare_prefix
  snapshot before
  # /T takes the folder; Wine would quote an argument with a blank, which hides the switch.
  local dir="$c/RoundtripUpgrade" win='C:\RoundtripUpgrade' first
  install a /T"$win"
  check_a "$dir" "$win" 1
  cp "$dir/uninstall.exe" "$work/uninstall-1.exe"
  [ "$place" = end ] || cp "$dir/uninstall.dat" "$work/uninstall-1.dat"
  install a2 /T"$win"
  check_a "$dir" "$win" 2
  same_bytes "$work/src/a2/extra.dll" "$dir/bin/extra.dll"
  # Version 2 left out the large file and the Logs folder: they stay, and only the first
  # log names them.
  same_bytes "$work/src/a/big.txt" "$dir/Data/big.txt"
  [ -d "$dir/Logs" ] || fail "the second installation removed the Logs folder"
  # The first log stays as it was; the second follows it in place of the end record.
  # Beside the uninstaller, the file beside it grows and the program stays as built.
  local log=exe
  [ "$place" = end ] || log=dat
  [ "$place" = beside ] || gone "$dir/uninstall.dat"
  first=$(($(wc -c < "$work/uninstall-1.$log") - 8))
  [ "$(wc -c < "$dir/uninstall.$log")" -gt "$((first + 8))" ] && cmp -s -n "$first" "$work/uninstall-1.$log" "$dir/uninstall.$log" \
    || fail "the second installation did not append its log to the first"
  expect_value "$shared_dlls" "C:\\$pf\\Roundtrip Shared\\common.dll" 0x2 /reg:32
  uninstall "$dir" uninstall-a
  gone "$dir" "$c/$pf/Roundtrip Shared" "$programs/Roundtrip A" "$profile/Desktop/App A.lnk"
  restart
  snapshot after
  same_as_before after
}

# same_snapshot A B: the snapshots A and B are equal, files and registry.
same_snapshot() {
  local r
  for r in files system.reg user.reg userdef.reg; do
    diff -u "$work/snap/$1.$r" "$work/snap/$2.$r" >&2 || fail "$r changed from $1 to $2"
  done
}

# A product that names itself (product-id), versions 1.0.7 and 2.0 of product A: version 2,
# built without keep-existing and started with /T elsewhere, finds version 1 by its entry and
# upgrades it in place (its folder, its log extended, one entry that says 2.0); the same
# version installs again; version 1 is refused unattended (exit 40) without a change, and
# (1638 with exit-codes = "standard") and replaces version 2 with /DOWNGRADE; one uninstallation then removes every version's files.
product_upgrade() {
  local id='{7C1D2E3F-Roundtrip-A}' dir win='C:\RoundtripUpgrade' first
  make_sources
  build a product-a.toml -D "product-id=$id"
  build a-standard product-a.toml -D "product-id=$id" -D exit-codes=standard
  build a2 product-a2.toml -D "product-id=$id" -D 'version="2.0"' -D uninstall.keep-existing=false \
    -D 'publisher=Roundtrip Tests Ltd' -D url=https://example.com/roundtrip-a
  prepare_prefix
  dir="$c/RoundtripUpgrade"
  snapshot before
  entry_name=$id
  install a /T"$win"
  check_a "$dir" "$win" 1
  grep -qF "product $id: not installed" "$work/logs/install-a.log" || fail "the first setup did not look for its product"
  cp "$dir/uninstall.exe" "$work/uninstall-1.exe"

  install a2 /T'C:\Elsewhere'
  gone "$c/Elsewhere"
  display_version=2.0
  check_a "$dir" "$win" 2
  same_bytes "$work/src/a2/extra.dll" "$dir/bin/extra.dll"
  same_bytes "$work/src/a/big.txt" "$dir/Data/big.txt"
  grep -qF "product $id: version 1.0.7 installed in $win\\" "$work/logs/install-a2.log" \
    || fail "the second setup did not find version 1"
  grep -qF "installing 2.0: upgrade" "$work/logs/install-a2.log" || fail "the second setup did not upgrade"
  first=$(($(wc -c < "$work/uninstall-1.exe") - 8))
  [ "$(wc -c < "$dir/uninstall.exe")" -gt "$((first + 8))" ] && cmp -s -n "$first" "$work/uninstall-1.exe" "$dir/uninstall.exe" \
    || fail "the upgrade did not append its log to the installed one"
  # One entry, under the product id: none under the product's name, none for the machine.
  [ -z "$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Roundtrip A' DisplayName)" ] \
    || fail "an entry under the product's name"
  [ -z "$(reg_value "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id" DisplayName /reg:32)" ] \
    || fail "an entry for the machine"
  [ "$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' | grep -c 'Uninstall\\.')" = 1 ] \
    || fail "not one entry in the list of installed programs"

  install a2
  grep -qF "installing 2.0: the same version again" "$work/logs/install-a2.log" || fail "the same version was not installed again"
  check_a "$dir" "$win" 2

  snapshot upgraded
  run install-old "$work/src/a.exe" /Q
  [ "$rc" -eq 40 ] || fail "the older setup exited with $rc, not 40 (downgrade refused)"
  grep -q '^message 39: A newer version of Roundtrip A (2.0) is already installed.' "$work/logs/install-old.log" \
    || fail "the older setup did not ask"
  grep -q '^installation failed: result 40: A newer version of Roundtrip A (2.0) is installed' "$work/logs/install-old.log" \
    || fail "the log does not give the refusal"
  # With the package managers' codes: 1638, which the shell sees as its low byte.
  run install-old-standard "$work/src/a-standard.exe" /Q
  [ "$rc" -eq $((1638 % 256)) ] || fail "the older setup with standard codes exited with $rc, not 1638's low byte"
  grep -q '^exit code: 1638' "$work/logs/install-old-standard.log" || fail "the standard code is not 1638"
  snapshot refused
  same_snapshot upgraded refused

  install a /DOWNGRADE
  display_version=1.0.7
  check_a "$dir" "$win" 1
  grep -qF "installing 1.0.7: downgrade" "$work/logs/install-a.log" || fail "the downgrade was not logged"

  uninstall "$dir" uninstall-a
  gone "$dir" "$c/$pf/Roundtrip Shared" "$programs/Roundtrip A" "$profile/Desktop/App A.lnk"
  restart
  snapshot after
  same_as_before after
}

shared() {
  make_sources
  build a product-a.toml
  build b product-b.toml
  prepare_prefix
  snapshot before
  local a="$c/$pf/Roundtrip A" b="$c/$pf/Roundtrip B" common="$c/$pf/Roundtrip Shared/common.dll"
  local value="C:\\$pf\\Roundtrip Shared\\common.dll"
  install a
  install b
  check_a "$a" "C:\\$pf\\Roundtrip A" 1
  same_bytes "$work/src/b/b.exe" "$b/b.exe"
  shortcut "$programs/Roundtrip B/App B.lnk"
  expect_value "$shared_dlls" "$value" 0x2 /reg:32
  uninstall "$a" uninstall-a
  gone "$a" "$programs/Roundtrip A"
  same_bytes "$work/src/shared/common.dll" "$common"
  same_bytes "$work/src/b/b.exe" "$b/b.exe"
  expect_value "$shared_dlls" "$value" 0x1 /reg:32
  expect_value 'HKCU\Software\Roundtrip Tests\B' InstallDir "C:\\$pf\\Roundtrip B"
  uninstall "$b" uninstall-b
  gone "$b" "$common" "$programs/Roundtrip B"
  restart
  snapshot after
  same_as_before after
}

# A solid block with a kept file and a file in use in its middle. The user's kept file and
# the old library come after the first snapshot: the kept file stays as it is, the library
# is replaced at the restart. The log names the library, not the kept file: that one was
# the user's before the installation, and the uninstallation leaves it (and its folder)
# alone, removing everything else.
solid_in_use() {
  [ -f "$holdfile" ] || fail "no holdfile helper at $holdfile"
  make_sources
  build s product-s.toml
  prepare_prefix
  snapshot before
  local dir="$c/$pf/Roundtrip S" s=$work/src holder ready=$work/held
  mkdir -p "$dir"
  printf 'the user'"'"'s own\r\n' > "$dir/kept.txt"
  printf 'old busy library\r\n' > "$dir/busy.dll"
  rm -f "$ready"
  wine "$holdfile" "$(winpath "$dir/busy.dll")" none "RoundtripHold$$" "RoundtripRelease$$" "$(winpath "$ready")" &
  holder=$!
  wait_for_file "$ready"
  run install-s "$s/s.exe" /Q
  # ExitRestartNeeded, -2, as the shell sees it.
  [ "$rc" -eq 254 ] || fail "setup s.exe /Q exited with $rc, not 254 (-2: a restart is needed)"
  rm -f "$ready"  # the helper lets go of the file
  wait "$holder" || fail "the holdfile helper failed"
  same_bytes "$s/s/one.txt" "$dir/one.txt"
  same_bytes "$s/s/two.txt" "$dir/two.txt"
  same_bytes "$s/a/big.txt" "$dir/big.txt"
  [ "$(cat "$dir/kept.txt")" = "$(printf 'the user'"'"'s own\r\n')" ] || fail "the kept file was overwritten"
  [ "$(cat "$dir/busy.dll")" = "$(printf 'old busy library\r\n')" ] || fail "the file in use was replaced at once"
  restart
  same_bytes "$s/s/busy.dll" "$dir/busy.dll"
  uninstall "$dir" uninstall-s
  [ "$(cat "$dir/kept.txt")" = "$(printf 'the user'"'"'s own\r\n')" ] || fail "the uninstaller removed the user's kept file"
  [ "$(ls -A "$dir")" = "kept.txt" ] || fail "left beside the user's file: $(ls -A "$dir" | tr '\n' ' ')"
  rm -rf "$dir"  # the user's own file, which no uninstallation removes
  restart
  snapshot after
  same_as_before after
}

# same_icon PROGRAM ICO: the program's icon group IconMain holds the images of ICO (as
# icotool decodes them both).
same_icon() {
  local d=$work/icons/$(basename "$1") f
  rm -rf "$d" && mkdir -p "$d/want" "$d/got"
  wrestool -x -t14 -n800 -o "$d/group.ico" "$1" || fail "no icon group 800 in $1"
  icotool -x -o "$d/want" "$2" && icotool -x -o "$d/got" "$d/group.ico" 2>/dev/null || fail "icotool cannot read the icons"
  [ "$(ls "$d/want" | sed 's/^app_//')" = "$(ls "$d/got" | sed 's/^group_//')" ] || fail "$1 has not the images of $2"
  for f in "$d/want"/*; do
    cmp -s "$f" "$d/got/group_${f##*/app_}" || fail "$1: icon image ${f##*/} differs"
  done
}

# has_version PROGRAM TEXT...: each TEXT is among the version block's strings.
has_version() {
  local p=$1 block
  shift
  block=$(wrestool -x --raw -t16 "$p" | tr -d '\000')
  for t in "$@"; do
    case $block in *"$t"*) ;; *) fail "the version block of $p lacks \"$t\"" ;; esac
  done
}

resources() {
  local dir win key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Roundtrip A'
  make_sources
  convert -size 64x64 gradient:red-blue -define icon:auto-resize=48,32,16 "$work/src/app.ico" \
    || fail "convert could not make the icon"
  build a product-a.toml -D setup.icon=app.ico -D setup.version=2.5.0.7 -D 'setup.company=Roundtrip Company'
  same_icon "$work/src/a.exe" "$work/src/app.ico"
  has_version "$work/src/a.exe" 2.5.0.7 'Roundtrip Company' 'Roundtrip A Setup' a.exe
  prepare_prefix
  snapshot before
  install a
  dir="$c/$pf/Roundtrip A" win="C:\\$pf\\Roundtrip A"
  same_bytes "$work/src/a/app.exe" "$dir/app.exe"
  same_bytes "$work/src/a/big.txt" "$dir/Data/big.txt"
  same_icon "$dir/uninstall.exe" "$work/src/app.ico"
  has_version "$dir/uninstall.exe" 2.5.0.7 'Roundtrip Company' 'Roundtrip A Uninstall' uninstall.exe
  expect_value "$key" UninstallString "$win\\uninstall.exe"
  expect_value "$key" DisplayIcon "$win\\uninstall.exe"
  uninstall "$dir" uninstall-a
  gone "$dir" "$c/$pf/Roundtrip Shared" "$programs/Roundtrip A" "$profile/Desktop/App A.lnk"
  restart
  snapshot after
  same_as_before after
}

# Sourced by rollback.sh for the helpers above: it runs cases of its own.
[ -z "${ROUNDTRIP_HELPERS_ONLY:-}" ] || return 0

case $case_name in
  basic_zlib) basic zlib ;;
  basic_bzip2) basic bzip2 ;;
  basic_lzma) basic lzma ;;
  basic_volumes) basic volumes ;;
  basic_signed) basic signed ;;
  basic_signed_volumes) basic signed_volumes ;;
  volume_digests) volume_digests ;;
  upgrade) upgrade end end ;;
  upgrade_beside) upgrade beside beside ;;
  upgrade_to_beside) upgrade end beside ;;
  upgrade_from_beside) upgrade beside end ;;
  product_upgrade) product_upgrade ;;
  shared) shared ;;
  resources) resources ;;
  # Blocks of 256 KiB: several blocks and files of their own between them.
  solid_zlib) basic zlib -D compression.solid=256K ;;
  solid_bzip2) basic bzip2 -D compression.solid=true ;;
  solid_lzma) basic lzma -D compression.solid=true ;;
  # One block for all the files, which goes on from the program file into a.D01.
  solid_volumes) basic volumes -D compression.solid=true ;;
  # The LZMA block, its pieces going on with one dictionary, from the program file into a.D01.
  solid_lzma_volumes)
    basic lzma -D compression.solid=true -D volume-size=200000
    [ -f "$work/src/a.D01" ] || fail "mksetup wrote no volume file" ;;
  solid_in_use) solid_in_use ;;
  *) fail "unknown case (basic_zlib, basic_bzip2, basic_lzma, basic_volumes, basic_signed, basic_signed_volumes,"\
    "volume_digests, upgrade, upgrade_beside, upgrade_to_beside, upgrade_from_beside, product_upgrade, shared, resources,"\
    "solid_zlib, solid_bzip2, solid_lzma, solid_volumes, solid_lzma_volumes, solid_in_use)" ;;
esac
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
echo "roundtrip $case_name: passed"
