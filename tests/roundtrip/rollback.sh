#!/bin/sh
# Rollback under Wine with the real programs: a setup that fails, is cancelled or is killed
# leaves the machine as it was (snapshots of drive_c and the registry, as roundtrip.sh takes
# them), or a later run completes the installation; never a mix, never a temporary file.
#
#   rollback.sh CASE MKSETUP STUB UNINSTALLER WORKDIR [HOLDFILE]
#
# CASE: positions (a damaged file at each position of product R's table: exit 21 or 31, the
# snapshot as before, the user's replaced file back), in_use (a replaced file held open is
# due at the restart, then a later file fails: the user's file back, no restart operation
# left), kill (a larger installation killed at ten moments, then run again: complete,
# and its uninstallation leaves the machine as before), kill_then_uninstall (an upgrade
# killed halfway, then the installed uninstaller: it completes the rollback first),
# file_full, log_full (a small drive E: fills during a file, or during the uninstall log's
# append: exit 19, nothing left on the drive, everything undone; skipped without tmpfs),
# wizard_cancel (product R with a large last file, walked through its wizard by CANCEL
# under Xvfb and cancelled while that file decodes: the whole prefix as before).
#
# replaced (a registered component and a font that were there before are replaced, then
# the uninstall log's append fails on a full drive: the old component registered again,
# the old font back; the prefix as before; skipped without tmpfs).
#
#   rollback.sh CASE MKSETUP STUB UNINSTALLER WORKDIR [HOLDFILE [CANCEL [COMPONENT]]]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cancel=${7:-} component=${8:-}
ROUNDTRIP_HELPERS_ONLY=1
# shellcheck source=tests/roundtrip/roundtrip.sh
. "$here/roundtrip.sh"

# ---- Product R ---------------------------------------------------------------------------

# The files whose bytes the table damages: incompressible, so each is stored as it is
# and its bytes can be found in the setup program.
r_files="r/app.exe r/one/a1.bin r/one/a2.bin r/one/a3.bin r/one/a4.bin shared/common.dll r/user.txt
r/two/b1.bin r/two/b2.bin r/two/b3.bin r/two/b4.bin r/two/b5.bin r/two/b6.bin r/two/b7.bin r/two/b8.bin
r/two/b9.bin r/last.bin"

make_r() {
  local s=$work/src seed=100 f font
  cp "$here"/product-r.toml "$s/"
  mkdir -p "$s/r/one" "$s/r/two" "$s/shared"
  for f in $r_files; do
    seed=$((seed + 7))
    noise 6000 "$seed" > "$s/$f"
  done
  font=$(find /usr/share/fonts /usr/share/wine/fonts -name 'DejaVuSans-ExtraLight.ttf' 2>/dev/null | head -n 1)
  [ -n "$font" ] || font=$(find /usr/share/fonts -name '*.ttf' 2>/dev/null | head -n 1)
  [ -n "$font" ] || fail "no TrueType font on this machine for the font item"
  cp "$font" "$s/r/rollfont.ttf"
  find "$s" -type f -exec touch -d '2001-02-03 04:05:06 UTC' {} +
}

# damage SETUP SOURCE OUT: a copy of SETUP with one byte of SOURCE's stored bytes flipped.
damage() {
  python3 - "$1" "$2" "$3" <<'EOF' || fail "cannot damage $2 in $1"
import sys
setup, source, out = sys.argv[1:4]
data = bytearray(open(setup, 'rb').read())
probe = open(source, 'rb').read()[3000:3032]
at = data.find(probe)
if at < 0 or data.find(probe, at + 1) >= 0:
    sys.exit("the bytes of %s are not stored once in %s" % (source, setup))
data[at + 7] ^= 0x55
open(out, 'wb').write(data)
EOF
}

# The user's own file that product R replaces, and the SharedDLLs count of the shared file
# that another product holds: both must come back as they were.
user_file() {
  dir="$c/$pf/Rollback R"
  mkdir -p "$dir"
  printf 'the user'"'"'s own\r\n' > "$dir/user.txt"
}
user_file_back() {
  [ "$(cat "$dir/user.txt")" = "$(printf 'the user'"'"'s own\r\n')" ] || fail "the user's file is not back: $(cat "$dir/user.txt")"
}

# No temporary of ours below drive_c, and no journal.
no_leftovers() {
  local found
  found=$(find "$WINEPREFIX/drive_c" \( -name '*.$$?' -o -name '*.$$?' -o -name '*.setup-journal' \) -print)
  [ -z "$found" ] || fail "left behind: $found"
}

positions() {
  make_r
  build r product-r.toml
  prepare_prefix
  # Another product's count of the shared file: the rollback puts back 1, not nothing.
  wine reg add "$shared_dlls" /v "C:\\$pf\\Rollback Shared\\common.dll" /t REG_DWORD /d 1 /reg:32 /f >/dev/null
  user_file
  snapshot before
  local f n=0
  for f in $r_files; do
    n=$((n + 1))
    damage "$work/src/r.exe" "$work/src/$f" "$work/src/r-bad.exe"
    run "install-bad-$n" "$work/src/r-bad.exe" /Q
    # The stored stream's own check (31) or the item's checksum (21) finds the damage.
    case $rc in 21 | 31) ;; *) fail "damaged $f: setup exited with $rc, not 21 or 31" ;; esac
    grep -q "rollback: " "$work/logs/install-bad-$n.log" || fail "damaged $f: the run log lists nothing undone"
    user_file_back
    no_leftovers
    snapshot "bad-$n"
    same_as_before "bad-$n"
  done
  # The undamaged setup still installs, and its uninstaller leaves the machine as before
  # but for the user's file, which the installation replaced.
  install r
  same_bytes "$work/src/r/last.bin" "$dir/last.bin"
  same_bytes "$work/src/r/user.txt" "$dir/user.txt"
  no_leftovers
}

in_use() {
  [ -f "$holdfile" ] || fail "no holdfile helper at $holdfile"
  make_r
  build r product-r.toml
  damage "$work/src/r.exe" "$work/src/r/last.bin" "$work/src/r-bad.exe"
  prepare_prefix
  user_file
  snapshot before
  local holder ready=$work/held
  rm -f "$ready"
  wine "$holdfile" "$(winpath "$dir/user.txt")" none "RollbackHold$$" "RollbackRelease$$" "$(winpath "$ready")" &
  holder=$!
  wait_for_file "$ready"
  run install-bad "$work/src/r-bad.exe" /Q
  case $rc in 21 | 31) ;; *) fail "setup exited with $rc, not 21 or 31" ;; esac
  grep -q "restart operation taken out" "$work/logs/install-bad.log" || fail "no restart operation was taken out"
  rm -f "$ready"
  wait "$holder" || fail "the holdfile helper failed"
  user_file_back
  no_leftovers
  snapshot after
  same_as_before after
  # The restart changes nothing: no operation of ours is left for it.
  restart
  user_file_back
}

# A larger installation (compressible, about 150 MB) killed at several moments, each a
# file that has appeared; the next run completes it, the uninstaller then removes it all.
make_k() {
  local s=$work/src i
  mkdir -p "$s/k/data"
  cat > "$s/product-k.toml" <<'EOF'
product = "Rollback K"
[compression]
records = "zlib:9"
files = "zlib:1"
[folder]
default = "#Program Files#\\Rollback K"
[[file]]
source = "k/data"
target = "data"
EOF
  for i in 01 02 03 04 05 06 07 08 09 10; do seq -f "line $i %.0f of the kill case" 1 700000 > "$s/k/data/part$i.txt"; done
  build k product-k.toml
  prepare_prefix
  snapshot before
  dir="$c/$pf/Rollback K"
}

# kill_at WHEN: runs k.exe and kills it with everything it started once WHEN has come:
# "tSECONDS" after its start, wherever it is then (preparing, decoding, placing, completing,
# or already done), or else once the file WHEN (below the installation folder) is there.
kill_at() {
  local pid
  wine "$work/src/k.exe" /Q &
  pid=$!
  case $1 in
    t*) sleep "${1#t}" ;;
    *) wait_for_file "$dir/$1" ;;
  esac
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w
}

kill_case() {
  local s=$work/src i moment
  make_k
  # Ten kills: six as a file has just been put in place, four at moments by the clock
  # (where those land depends on the machine: before, during or after the installation).
  for moment in 01 03 05 07 09 10 t0.5 t0.7 t0.9 t1.1; do
    # A file's moment: it is in place, the next one is being decoded.
    case $moment in t*) kill_at "$moment" ;; *) kill_at "data/part$moment.txt" ;; esac
    run "install-k-$moment" "$s/k.exe" /Q
    [ "$rc" -eq 0 ] || fail "the run after the kill at part$moment exited with $rc"
    for i in 01 02 03 04 05 06 07 08 09 10; do same_bytes "$s/k/data/part$i.txt" "$dir/data/part$i.txt"; done
    no_leftovers
    uninstall "$dir" "uninstall-k-$moment"
    restart
    no_leftovers
    snapshot "kill-$moment"
    same_as_before "kill-$moment"
  done
}

# A complete installation, then a second run of the same setup (it replaces every file)
# killed halfway: the first installation's uninstaller completes the rollback before it
# reads its log (the second run had not extended it yet, or it is cut back), then removes
# the first installation whole.
kill_then_uninstall() {
  local s=$work/src
  make_k
  install k
  # The second run renames each installed file aside before it puts its own in place.
  kill_at 'data/part05.txt.$$R'
  [ -n "$(find "$WINEPREFIX/drive_c" -name '*.setup-journal')" ] || fail "the killed run left no journal"
  uninstall "$dir" uninstall-k
  grep -q "Completing the rollback" "$work/logs/uninstall-k.log" || fail "the uninstaller did not complete the rollback"
  restart
  no_leftovers
  snapshot after
  same_as_before after
}

# A cancel in the wizard: product R and, last, a large file (about 60 MB, compressible)
# whose decoding the cancel lands in. Everything before it is undone (the files, the
# replaced user's file, the shared count, the font); the completion never came.
wizard_cancel() {
  [ -f "$cancel" ] || fail "no cancel helper at $cancel"
  make_r
  mkdir -p "$work/src/c/big"
  seq -f "line %.0f of the large last file of the cancel case" 1 1200000 > "$work/src/c/big/big.txt"
  { cat "$work/src/product-r.toml"; printf '\n[[file]]\nsource = "c/big"\ntarget = "big"\n'; } > "$work/src/product-c.toml"
  build c product-c.toml
  prepare_prefix
  wine reg add "$shared_dlls" /v "C:\\$pf\\Rollback Shared\\common.dll" /t REG_DWORD /d 1 /reg:32 /f >/dev/null
  user_file
  snapshot before
  rc=0
  xvfb-run -a -s "-screen 0 1024x768x24" sh -c \
    'wine "$1" "$2" "$3" "$4" /L"$5"; code=$?; wineserver -w; exit $code' \
    cancel "$cancel" "$work/src/c.exe" "$(winpath "$dir")\\big\\big.\$\$A" "$work/logs/cancel.txt" \
    "$(winpath "$work/logs/install-cancel.log")" || rc=$?
  [ -f "$work/logs/cancel.txt" ] || fail "the cancel helper left no report"
  cp "$work/logs/cancel.txt" "$work/logs/cancel.log"
  grep -q "^asked: Files are still being installed" "$work/logs/cancel.txt" || fail "the stop was not asked"
  grep -q "^told: Setup has not finished" "$work/logs/cancel.txt" || fail "the stop was not told"
  # A cancel is the user's choice: the setup's own exit code stays 0, its run log says so.
  [ "$rc" -eq 0 ] || fail "the cancelled setup exited with $rc, not 0"
  tr -d '\r' < "$work/logs/install-cancel.log" | grep -qx "installation cancelled" || fail "the run log does not say cancelled"
  grep -q "rollback: placed file removed: .*rollfont.ttf" "$work/logs/install-cancel.log" || fail "the font was not taken back"
  grep -q "rollback: old file put back: .*user.txt" "$work/logs/install-cancel.log" || fail "the user's file was not put back"
  user_file_back
  no_leftovers
  snapshot after
  same_as_before after
}

# A component and a font that were there before, replaced by the installation, which then
# fails at its completion, after the component is registered: the uninstall log does not
# fit on the small drive E: that holds the installation folder (as in log_full; skipped
# without tmpfs). COMPONENT registers its own file's size (under HKCU), so the registry
# shows which copy is registered: the new one must be unregistered and the old one
# registered again. The old font comes back into the font table.
replaced() {
  [ -f "$component" ] || fail "no component at $component"
  local s=$work/src fonts=/usr/share/wine/fonts regsvr components line long i data free largest
  long=$(printf '%0180d' 0 | tr 0 n)
  mkdir -p "$s/p" "$s/l"
  cp "$component" "$s/p/sized.dll"
  printf 'the newer copy' >> "$s/p/sized.dll"
  # The old copies are the larger ones: the space check counts no room for the new, and
  # the fonts (Wine's own, small) are smaller than the uninstaller, whose temporary copy
  # the check counts as the largest file's.
  cp "$component" "$s/old.dll"
  printf '%0200d' 0 >> "$s/old.dll"
  cp "$fonts/courier.ttf" "$s/p/pfont.ttf" || fail "no fonts of Wine's in $fonts"
  for i in $(seq 100 899); do printf 'new %s\r\n' "$i" > "$s/l/file $i $long.txt"; done
  cat > "$s/product-p.toml" <<'EOF2'
product = "Rollback P"
[folder]
default = "E:\\Rollback P"
[[file]]
source = "p/sized.dll"
register = "component"
folder = "custom"
folder-path = "C:\\Rollback P data"
[[file]]
source = "p/pfont.ttf"
folder = "fonts"
[[file]]
source = "l"
folder = "custom"
folder-path = "C:\\Rollback P data"
EOF2
  find "$s" -type f -exec touch -d '2001-02-03 04:05:06 UTC' {} +
  build p product-p.toml
  prepare_prefix
  data="$c/Rollback P data"
  mkdir -p "$data"
  cp "$s/old.dll" "$data/sized.dll"
  for i in $(seq 100 899); do printf 'old %s\r\n' "$i" > "$data/file $i $long.txt"; done
  regsvr='C:\windows\syswow64\regsvr32.exe'
  [ -d "$c/windows/syswow64" ] || regsvr='C:\windows\system32\regsvr32.exe'
  wine "$regsvr" /s 'C:\Rollback P data\sized.dll' || fail "the old component does not register"
  wineserver -w
  components='HKCU\Software\Rollback Tests\Components'
  expect_value "$components" 'C:\Rollback P data\sized.dll' "$(printf '0x%x' "$(wc -c < "$s/old.dll")")"
  cp "$fonts/small_fonts.ttf" "$c/windows/Fonts/pfont.ttf"
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' /v 'Rollback P old font (TrueType)' \
    /d pfont.ttf /reg:32 /f >/dev/null
  restart
  small_drive 1024
  # Room for the uninstaller and the largest file's temporary copy, in whole 4 KB clusters,
  # with 4 KB to spare: the log of 800 long names (about 160 KB) does not fit.
  largest=$(wc -c < "$uninstaller")
  [ "$(wc -c < "$s/p/sized.dll")" -le "$largest" ] || largest=$(wc -c < "$s/p/sized.dll")
  free=$(( ($(wc -c < "$uninstaller") + 4095) / 4096 * 4 + (largest + 4095) / 4096 * 4 + 4 ))
  dd if=/dev/zero of="$small/filler" bs=1k count=$((1024 - free)) 2>/dev/null
  snapshot before
  run install-p "$s/p.exe" /Q
  [ "$rc" -eq 19 ] || fail "setup exited with $rc, not 19 (cannot write)"
  for line in "registration undone: .*sized.dll" "registered again: .*sized.dll" "old file put back: .*sized.dll" \
              "font removed: .*pfont.ttf" "font added again: .*pfont.ttf" "old file put back: .*pfont.ttf"; do
    grep -q "rollback: $line" "$work/logs/install-p.log" || fail "the run log lacks \"rollback: $line\""
  done
  cmp -s "$s/old.dll" "$data/sized.dll" || fail "the old component is not back"
  cmp -s "$fonts/small_fonts.ttf" "$c/windows/Fonts/pfont.ttf" || fail "the old font is not back"
  [ "$(cat "$data/file 250 $long.txt")" = "$(printf 'old 250\r\n')" ] || fail "the replaced files are not back"
  [ "$(ls -A "$small")" = filler ] || fail "left on the full drive: $(ls -A "$small")"
  no_leftovers
  snapshot after
  same_as_before after
}

# ---- A full disk ---------------------------------------------------------------------------

# small_drive KB: a tmpfs of that size as drive E: of the prefix ($small); the case is
# skipped (77) where this machine cannot mount one.
small_drive() {
  small=$work/small
  mkdir -p "$small"
  mount -t tmpfs -o size="$1"k tmpfs "$small" 2>/dev/null || { echo "rollback $case_name: skipped (no tmpfs mount here)"; exit 77; }
  trap 'status=$?; umount "$small" 2>/dev/null || true; end_case $status' EXIT
  ln -sfn "$small" "$WINEPREFIX/dosdevices/e:"
}

# A file that does not fit on its drive: the space check counts the installation
# folder's drive, so a custom folder on the small drive passes it and fills it.
file_full() {
  local s=$work/src
  mkdir -p "$s/f"
  noise 20000 31 > "$s/f/a.bin"
  noise 2000000 32 > "$s/f/big.bin"
  noise 20000 33 > "$s/f/z.bin"
  cat > "$s/product-f.toml" <<'EOF2'
product = "Rollback F"
[folder]
default = "#Program Files#\\Rollback F"
[[file]]
source = "f/a.bin"
[[file]]
source = "f/big.bin"
folder = "custom"
folder-path = "E:\\Full"
[[file]]
source = "f/z.bin"
EOF2
  build f product-f.toml
  prepare_prefix
  small_drive 1024
  snapshot before
  run install-f "$s/f.exe" /Q
  [ "$rc" -eq 19 ] || fail "setup exited with $rc, not 19 (cannot write)"
  grep -q "rollback: placed file removed: .*a.bin" "$work/logs/install-f.log" || fail "a.bin was not taken back"
  [ -z "$(ls -A "$small")" ] || fail "left on the full drive: $(ls -A "$small")"
  no_leftovers
  snapshot after
  same_as_before after
}

# The uninstall log does not fit: the installation folder (the uninstaller's) is on the
# small drive, filled so that the space check passes but the log of many long names
# cannot be appended. The files go to a folder on C: whose files exist already (the
# same sizes: the check counts no space for them), and must come back as they were.
log_full() {
  local s=$work/src i data long free
  # 180 characters: the log of 400 such names is about 80 KB.
  long=$(printf '%0180d' 0 | tr 0 n)
  mkdir -p "$s/l"
  for i in $(seq 100 499); do
    printf 'new %s\r\n' "$i" > "$s/l/file $i $long.txt"
  done
  cat > "$s/product-l.toml" <<'EOF2'
product = "Rollback L"
[folder]
default = "E:\\Rollback L"
[[file]]
source = "l"
folder = "custom"
folder-path = "C:\\Rollback L data"
EOF2
  build l product-l.toml
  prepare_prefix
  data="$c/Rollback L data"
  mkdir -p "$data"
  for i in $(seq 100 499); do
    printf 'old %s\r\n' "$i" > "$data/file $i $long.txt"
  done
  small_drive 1024
  # Room for the uninstaller and its temporary copy, each in whole 4 KB clusters as the
  # setup counts them, with 8 KB to spare, whatever the uninstaller's size: its log of 400
  # long names (about 80 KB) does not fit.
  free=$(( ($(wc -c < "$uninstaller") + 4095) / 4096 * 8 + 8 ))
  dd if=/dev/zero of="$small/filler" bs=1k count=$((1024 - free)) 2>/dev/null
  snapshot before
  run install-l "$s/l.exe" /Q
  [ "$rc" -eq 19 ] || fail "setup exited with $rc, not 19 (cannot write)"
  grep -q "rollback: uninstall log cut back\|rollback: placed file removed: E:.*uninstall.exe" "$work/logs/install-l.log" \
    || fail "the uninstaller and its log were not taken back"
  [ "$(ls -A "$small")" = filler ] || fail "left on the full drive: $(ls -A "$small")"
  [ "$(cat "$data/file 250 $long.txt")" = "$(printf 'old 250\r\n')" ] \
    || fail "the replaced files are not back"
  no_leftovers
  snapshot after
  same_as_before after
}

case $case_name in
  positions) positions ;;
  in_use) in_use ;;
  kill) kill_case ;;
  kill_then_uninstall) kill_then_uninstall ;;
  file_full) file_full ;;
  log_full) log_full ;;
  wizard_cancel) wizard_cancel ;;
  replaced) replaced ;;
  *) fail "unknown case (positions, in_use, kill, kill_then_uninstall, file_full, log_full, wizard_cancel, replaced)" ;;
esac
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
echo "rollback $case_name: passed"
