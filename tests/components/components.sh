#!/bin/sh
# Components and setup types under Wine with the real programs: a setup built by the
# native mksetup from product-c.toml, installed quietly (/Q) with each setup type and with
# chosen components, checked for exactly its components' files and shortcuts, then removed
# by its uninstaller; drive_c and the registry must be as before. Switches that name what
# the setup does not have end the run with their message's number before anything changes.
#
#   components.sh CASE MKSETUP STUB UNINSTALLER WORKDIR [WALKER]
#
# CASE: types (each type in turn, each with a round trip), custom (lists of components with
# and without /TYPE), upgrade (a second installation chooses what the first chose), dropped
# (an upgrade without docs removes the docs' files, shortcut and folders; with
# keep-removed-components = true they stay), registry (uninstall keys and values and a
# folder record of components: logged, written and removed only with them; an upgrade that
# drops them removes them, unless the project keeps removed components), refused (unknown ids, a required one dropped, two of an exclusive group),
# wizard (WALKER, components_wizard.exe, walks the wizard under Xvfb and takes pictures of
# the components page; the space it shows must be what is installed).
set -eu
case_name=$1 mksetup=$2 stub=$3 uninstaller=$4 work=$5 walker=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "FAIL ($case_name): $*" >&2
  for f in "$work"/logs/*.log; do
    [ -f "$f" ] && { echo "--- $(basename "$f")" >&2; tr -d '\r' < "$f" >&2; }
  done
  exit 1
}

[ -x "$mksetup" ] || fail "no native mksetup at $mksetup: build the native preset first"
[ -f "$stub" ] || fail "no setup stub at $stub"
[ -f "$uninstaller" ] || fail "no uninstaller at $uninstaller"
uninstaller=$(readlink -f "$uninstaller")

rm -rf "$work"
mkdir -p "$work/src/c/samples" "$work/logs" "$work/snap"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
trap end_case EXIT
# shellcheck source=tests/support/wine.sh
. "$root/tests/support/wine.sh"

s=$work/src
cp "$here/product-c.toml" "$s/"
printf 'MZ program C\r\n' > "$s/c/app.exe"
printf 'Read me\r\n' > "$s/c/readme.txt"
seq 1 3000 > "$s/c/manual.txt"
printf 'one\r\n' > "$s/c/samples/one.txt"
seq 1 500 > "$s/c/samples/two.txt"
printf 'Deutsch\r\n' > "$s/c/de.lng"
printf 'Francais\r\n' > "$s/c/fr.lng"
"$mksetup" -q "$s/product-c.toml" --stub "$stub" -o "$s/c.exe" || fail "mksetup could not build product-c.toml"

prepare_prefix
dir="$c/$pf/Components C"
menu="$programs/Components C"
snapshot before

# The files each component brings, as paths below the installation folder.
files_of() {
  case $1 in
    program) echo app.exe ;;
    manual) echo Docs/manual.txt ;;
    samples) printf '%s\n' Samples/one.txt Samples/two.txt ;;
    german) echo de.lng ;;
    french) echo fr.lng ;;
  esac
}
all_files="app.exe Docs/manual.txt Samples/one.txt Samples/two.txt de.lng fr.lng"

# expect_installed LOG COMPONENTS...: exactly these components' files (and the readme,
# which belongs to none), their shortcuts and the folder of manual or samples; the run log
# names the components.
expect_installed() {
  local log=$1 want="readme.txt" f comp listed
  shift
  for comp in "$@"; do want="$want $(files_of "$comp" | tr '\n' ' ')"; done
  for f in readme.txt $all_files; do
    case " $want " in
      *" $f "*) cmp -s "$s/c/$(echo "$f" | sed 's|^Docs/||;s|^Samples/|samples/|')" "$dir/$f" \
                   || fail "$f is not installed as packaged (components: $*)" ;;
      *) [ ! -e "$dir/$f" ] || fail "$f is installed, but none of its components is chosen (components: $*)" ;;
    esac
  done
  case " $* " in
    *" manual "*|*" samples "*) [ -d "$dir/Docs/Notes" ] || fail "the folder of manual and samples is missing" ;;
    *) [ ! -e "$dir/Docs/Notes" ] || fail "the folder of manual and samples is there without them" ;;
  esac
  [ -f "$menu/App C.lnk" ] || fail "the program's shortcut is missing"
  case " $* " in
    *" manual "*) [ -f "$menu/Manual C.lnk" ] || fail "the manual's shortcut is missing" ;;
    *) [ ! -e "$menu/Manual C.lnk" ] || fail "the manual's shortcut is there without the manual" ;;
  esac
  listed=$(tr -d '\r' < "$work/logs/$log.log" | sed -n 's/^components: //p')
  [ "$listed" = "$(echo "$*" | tr ' ' ',')" ] || fail "the run log names \"$listed\", not the components $*"
  # The uninstall log's record of the chosen components (tag 0x123D: u32 count, then
  # u16-counted ids), the last of the chain's records of that kind.
  listed=$(python3 - "$dir/uninstall.exe" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = data.rfind(b'\x3d\x12\x00\x00')
if at < 0:
    sys.exit(0)
length, count = struct.unpack_from('<II', data, at + 4)
p, ids = at + 12, []
for _ in range(count):
    n, = struct.unpack_from('<H', data, p)
    ids.append(data[p + 2:p + 2 + n].decode())
    p += 2 + n
print(','.join(ids) if p == at + 8 + length else 'misframed')
PY
)
  [ "$listed" = "$(echo "$*" | tr ' ' ',')" ] || fail "the uninstall log records \"$listed\", not the components $*"
}

# log_entries UNINSTALLER: the records of the uninstall log at the end of the program, by
# kind ("record 1237"), with the keys ("key ROOT PATH") and values ("value ROOT KEY [NAME]")
# of the key and value records; the chain is walked from where the image ends.
log_entries() {
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
pe, = struct.unpack_from('<I', d, 0x3c)
sections, = struct.unpack_from('<H', d, pe + 6)
optional, = struct.unpack_from('<H', d, pe + 20)
end, = struct.unpack_from('<I', d, pe + 24 + 60)  # SizeOfHeaders
for i in range(sections):
    size, at = struct.unpack_from('<II', d, pe + 24 + optional + 40 * i + 16)
    end = max(end, at + size)
def text(p):
    n, = struct.unpack_from('<H', d, p)
    return d[p + 2:p + 2 + n].decode('latin-1'), p + 2 + n
p, out = end, []
if struct.unpack_from('<H', d, p)[0] != 0x1238:
    sys.exit('no start record where the image ends')
while p + 8 <= len(d):
    tag, flags, _, length = struct.unpack_from('<HBBI', d, p)
    out.append('record %04x' % tag)
    if tag in (0x1237, 0x1239):
        count, = struct.unpack_from('<I', d, p + 8)
        q = p + 12
        for _ in range(count):
            root, = struct.unpack_from('<I', d, q)
            a, q = text(q + 4)
            if tag == 0x1239:
                b, q = text(q)
                out.append('value %x %s [%s]' % (root, a, b))
            else:
                out.append('key %x %s' % (root, a))
        if q != p + 8 + length:
            sys.exit('misframed record %04x' % tag)
    if tag == 0x7f7f:
        break
    p += 8 + length
print('\n'.join(out))
PY
}

# winpath_c PATH: a path below the prefix's drive_c as Windows names it.
winpath_c() { printf 'C:%s' "${1#"$WINEPREFIX/drive_c"}" | tr / '\\'; }

# round_trip NAME SWITCHES -- COMPONENTS...: installs with the switches, checks, removes.
round_trip() {
  local name=$1 switches=""
  shift
  while [ "$1" != -- ]; do switches="$switches $1"; shift; done
  shift
  # shellcheck disable=SC2086
  run "$name" "$s/c.exe" /Q $switches
  [ "$rc" -eq 0 ] || fail "setup /Q$switches exited with $rc"
  expect_installed "$name" "$@"
  run "un-$name" "$dir/uninstall.exe" /Q
  [ "$rc" -eq 0 ] || fail "the uninstaller exited with $rc after /Q$switches"
  restart
  snapshot "after-$name"
  same_as_before "after-$name"
}

case $case_name in
  types)
    round_trip full /TYPE=full -- program docs manual samples lang german
    round_trip compact /TYPE=Compact -- program
    # Without /TYPE: the first type's set.
    round_trip default -- program docs manual samples lang german
    round_trip custom /TYPE=custom -- program docs manual
    ;;
  custom)
    # Only the named ones (with the required program and the parents they need).
    round_trip named '/COMPONENTS=samples,french' -- program docs samples lang french
    # The type's set with one added and one dropped; the exclusive group's named member
    # replaces the type's.
    round_trip changed /TYPE=full '/COMPONENTS=!samples,french' -- program docs manual lang french
    # A dropped parent takes its children along.
    round_trip dropped '/COMPONENTS=!docs' -- program lang german
    ;;
  upgrade)
    # A second installation over the first starts from the first one's choice, which its
    # uninstall log records; switches still win.
    run first "$s/c.exe" /Q '/COMPONENTS=samples,french'
    [ "$rc" -eq 0 ] || fail "the first installation exited with $rc"
    expect_installed first program docs samples lang french
    run again "$s/c.exe" /Q
    [ "$rc" -eq 0 ] || fail "the second installation exited with $rc"
    expect_installed again program docs samples lang french
    tr -d '\r' < "$work/logs/again.log" | grep -qx "setup type: custom" \
      || fail "the earlier choice, which no fixed type makes, is not under the custom type"
    run un-again "$dir/uninstall.exe" /Q
    [ "$rc" -eq 0 ] || fail "the uninstaller exited with $rc"
    restart
    snapshot after-again
    same_as_before after-again
    ;;
  dropped)
    # v1 with the documentation, v2 without it: its files, its shortcut and the folders
    # they leave empty go; the new log and the uninstaller know nothing of them.
    run first "$s/c.exe" /Q /TYPE=full
    [ "$rc" -eq 0 ] || fail "the first installation exited with $rc"
    expect_installed first program docs manual samples lang german
    # An upgrade that fails (a folder where the German file goes) puts the documentation back.
    rm "$dir/de.lng" && mkdir "$dir/de.lng"
    run failed "$s/c.exe" /Q '/COMPONENTS=!docs'
    [ "$rc" -ne 0 ] || fail "the upgrade over a folder in place of a file succeeded"
    tr -d '\r' < "$work/logs/failed.log" | grep -q '^removed with a dropped component: .*manual.txt' \
      || fail "the failed upgrade did not take the manual away before it failed"
    rmdir "$dir/de.lng" && cp "$s/c/de.lng" "$dir/de.lng"
    expect_installed first program docs manual samples lang german
    [ -z "$(find "$dir" "$menu" -name '*.$$?')" ] || fail "the failed upgrade left files renamed aside"
    run second "$s/c.exe" /Q '/COMPONENTS=!docs'
    [ "$rc" -eq 0 ] || fail "the upgrade without docs exited with $rc"
    expect_installed second program lang german
    [ ! -e "$dir/Docs" ] && [ ! -e "$dir/Samples" ] || fail "the dropped documentation's folders are left"
    [ -z "$(find "$dir" "$menu" -name '*.$$?')" ] || fail "files renamed aside are left: $(find "$dir" "$menu" -name '*.$$?')"
    removed=$(tr -d '\r' < "$work/logs/second.log" | grep -c '^removed with a dropped component: ' || true)
    [ "$removed" -eq 4 ] || fail "the run log names $removed removed files, not the manual, two samples and a shortcut"
    grep -a -q 'manual.txt' "$dir/uninstall.exe" && fail "the new uninstall log still lists the manual"
    run un-second "$dir/uninstall.exe" /Q
    [ "$rc" -eq 0 ] || fail "the uninstaller exited with $rc after the upgrade"
    restart
    snapshot after-second
    same_as_before after-second

    # The same with keep-removed-components: the upgrade leaves the documentation as it is;
    # a full installation after it takes it in again, and its uninstaller leaves nothing.
    sed 's/^version = "2.0"$/&\nkeep-removed-components = true/' "$here/product-c.toml" > "$s/keep.toml"
    "$mksetup" -q "$s/keep.toml" --stub "$stub" -o "$s/keep.exe" || fail "mksetup could not build keep.toml"
    run keep-first "$s/keep.exe" /Q /TYPE=full
    [ "$rc" -eq 0 ] || fail "the first installation (kept) exited with $rc"
    run keep-second "$s/keep.exe" /Q '/COMPONENTS=!docs'
    [ "$rc" -eq 0 ] || fail "the upgrade without docs (kept) exited with $rc"
    for f in Docs/manual.txt Samples/one.txt Samples/two.txt; do
      [ -f "$dir/$f" ] || fail "$f is removed although the project keeps removed components"
    done
    [ -f "$menu/Manual C.lnk" ] || fail "the manual's shortcut is removed although the project keeps removed components"
    ! tr -d '\r' < "$work/logs/keep-second.log" | grep -q '^removed with' || fail "the kept run log names removed files"
    run keep-third "$s/keep.exe" /Q /TYPE=full
    [ "$rc" -eq 0 ] || fail "the full installation after the kept upgrade exited with $rc"
    expect_installed keep-third program docs manual samples lang german
    run un-keep "$dir/uninstall.exe" /Q
    [ "$rc" -eq 0 ] || fail "the uninstaller exited with $rc after the kept upgrade"
    restart
    snapshot after-keep
    same_as_before after-keep
    ;;
  registry)
    # Uninstall keys and values of components, and a folder record of one: the log takes
    # only the chosen components' entries (and never their masks), the record is written
    # only with its component, and the uninstaller removes exactly what the log names.
    sed 's/^default = "#Program Files#\\\\Components C"$/&\nregistry = { root = "HKCU", key = "Software\\\\Components C\\\\Samples", value = "Dir", component = "samples" }/' \
      "$here/product-c.toml" > "$s/reg.toml"
    grep -q '^registry = ' "$s/reg.toml" || fail "the folder record was not added to reg.toml"
    cat "$here/registry-c.toml" >> "$s/reg.toml"
    "$mksetup" -q "$s/reg.toml" --stub "$stub" -o "$s/reg.exe" || fail "mksetup could not build reg.toml"
    key='HKCU\Software\Components C'
    # reg_round NAME SWITCH KEYS VALUES: installs with the switch; KEYS and VALUES are the
    # subkeys (Docs, Samples) and values (Manual) of the components the choice makes. The
    # log must name exactly those besides the ones of no component; once every entry is
    # written (as a program of all the components would), the uninstaller must remove
    # exactly the logged ones.
    reg_round() {
      local name=$1 switch=$2 keys=$3 values=$4 listed sub v
      run "$name" "$s/reg.exe" /Q "$switch"
      [ "$rc" -eq 0 ] || fail "setup /Q $switch exited with $rc"
      listed=$(log_entries "$dir/uninstall.exe") || fail "the uninstall log cannot be read: $listed"
      printf '%s\n' "$listed" > "$work/logs/$name-entries.log"
      ! printf '%s\n' "$listed" | grep -qx 'record 1240' || fail "the log of $switch holds the table's masks"
      printf '%s\n' "$listed" | grep -qxF 'key 80000001 Software\Components C' || fail "the log of $switch lacks the key of no component"
      printf '%s\n' "$listed" | grep -qxF 'value 80000001 Software\Components C [Always]' \
        || fail "the log of $switch lacks the value of no component"
      for sub in Docs Samples; do
        case " $keys " in
          *" $sub "*) printf '%s\n' "$listed" | grep -qxF "key 80000001 Software\\Components C\\$sub" || fail "the log of $switch lacks the key $sub" ;;
          *) ! printf '%s\n' "$listed" | grep -qF "Components C\\$sub" || fail "the log of $switch names the key $sub of a component not chosen" ;;
        esac
      done
      case " $values " in
        *" Manual "*) printf '%s\n' "$listed" | grep -qF '[Manual]' || fail "the log of $switch lacks the value Manual" ;;
        *) ! printf '%s\n' "$listed" | grep -qF '[Manual]' || fail "the log of $switch names the manual's value, not chosen" ;;
      esac
      case " $keys " in
        *" Samples "*) expect_value "$key\\Samples" Dir "$(winpath_c "$dir")" ;;
        *) [ -z "$(reg_value "$key\\Samples" Dir)" ] || fail "the folder record of the samples is written without them ($switch)" ;;
      esac
      # A subkey nobody lists (the user's settings) keeps the key of no component, and so
      # the values in it that are not removed.
      wine reg add "$key\\User" /f >/dev/null
      wine reg add "$key\\Docs" /f >/dev/null
      wine reg add "$key\\Samples" /v Cache /d x /f >/dev/null
      wine reg add "$key" /v Manual /d m /f >/dev/null
      wine reg add "$key" /v Always /d a /f >/dev/null
      run "un-$name" "$dir/uninstall.exe" /Q
      [ "$rc" -eq 0 ] || fail "the uninstaller exited with $rc after /Q $switch"
      [ -z "$(reg_value "$key" Always)" ] || fail "the value of no component is left after $switch"
      for sub in Docs Samples; do
        if wine reg query "$key\\$sub" >/dev/null 2>&1; then v=there; else v=gone; fi
        case " $keys " in
          *" $sub "*) [ $v = gone ] || fail "the key $sub, logged, is left after $switch" ;;
          *) [ $v = there ] || fail "the key $sub of a component not chosen is removed after $switch" ;;
        esac
      done
      case " $values " in
        *" Manual "*) [ -z "$(reg_value "$key" Manual)" ] || fail "the value Manual, logged, is left after $switch" ;;
        *) [ "$(reg_value "$key" Manual)" = m ] || fail "the value Manual of a component not chosen is removed after $switch" ;;
      esac
      wine reg delete "$key" /f >/dev/null 2>&1 || true
      restart
      snapshot "after-$name"
      same_as_before "after-$name"
    }
    reg_round compact /TYPE=compact "" ""
    reg_round samples /COMPONENTS=samples "Docs Samples" ""
    reg_round full /TYPE=full "Docs Samples" "Manual"

    # An upgrade that drops the documentation (and so the manual and the samples) removes
    # their keys and values that the earlier log lists, once it has succeeded; the new log
    # lists none of them, and what belongs to no component stays.
    run up-first "$s/reg.exe" /Q /TYPE=full
    [ "$rc" -eq 0 ] || fail "the full installation before the upgrade exited with $rc"
    wine reg add "$key\\User" /f >/dev/null
    wine reg add "$key\\Docs" /f >/dev/null
    wine reg add "$key\\Samples" /v Cache /d x /f >/dev/null
    wine reg add "$key" /v Manual /d m /f >/dev/null
    wine reg add "$key" /v Always /d a /f >/dev/null
    run up-second "$s/reg.exe" /Q '/COMPONENTS=!docs'
    [ "$rc" -eq 0 ] || fail "the upgrade without docs exited with $rc"
    for sub in Docs Samples; do
      ! wine reg query "$key\\$sub" >/dev/null 2>&1 || fail "the key $sub of the dropped documentation is left"
    done
    [ -z "$(reg_value "$key" Manual)" ] || fail "the value of the dropped manual is left"
    [ "$(reg_value "$key" Always)" = a ] || fail "the upgrade removed the value of no component"
    wine reg query "$key\\User" >/dev/null 2>&1 || fail "the upgrade removed a key nobody lists"
    removed=$(tr -d '\r' < "$work/logs/up-second.log" | grep -c '^registry \(key\|value\) removed with a dropped component: ' || true)
    [ "$removed" -eq 3 ] || fail "the run log names $removed removed registry entries, not two keys and a value"
    listed=$(log_entries "$dir/uninstall.exe") || fail "the uninstall log cannot be read: $listed"
    ! printf '%s\n' "$listed" | grep -q 'Docs\|Samples\|\[Manual\]' || fail "the new log still names the dropped entries"
    run un-up "$dir/uninstall.exe" /Q
    [ "$rc" -eq 0 ] || fail "the uninstaller exited with $rc after the upgrade"
    [ -z "$(reg_value "$key" Always)" ] || fail "the value of no component is left after the upgrade's uninstallation"
    wine reg delete "$key" /f >/dev/null 2>&1 || true
    restart
    snapshot after-up
    same_as_before after-up

    # With keep-removed-components the upgrade leaves them as it leaves the files; a full
    # installation after it logs them again, and its uninstaller removes them.
    sed 's/^version = "2.0"$/&\nkeep-removed-components = true/' "$s/reg.toml" > "$s/reg-keep.toml"
    "$mksetup" -q "$s/reg-keep.toml" --stub "$stub" -o "$s/reg-keep.exe" || fail "mksetup could not build reg-keep.toml"
    run keep-first "$s/reg-keep.exe" /Q /TYPE=full
    [ "$rc" -eq 0 ] || fail "the first installation (kept) exited with $rc"
    wine reg add "$key\\User" /f >/dev/null
    wine reg add "$key\\Docs" /f >/dev/null
    wine reg add "$key" /v Manual /d m /f >/dev/null
    run keep-second "$s/reg-keep.exe" /Q '/COMPONENTS=!docs'
    [ "$rc" -eq 0 ] || fail "the upgrade without docs (kept) exited with $rc"
    wine reg query "$key\\Docs" >/dev/null 2>&1 || fail "the docs' key is removed although the project keeps removed components"
    [ "$(reg_value "$key" Manual)" = m ] || fail "the manual's value is removed although the project keeps removed components"
    ! tr -d '\r' < "$work/logs/keep-second.log" | grep -q '^registry .* removed with' || fail "the kept run log names removed entries"
    run keep-third "$s/reg-keep.exe" /Q /TYPE=full
    [ "$rc" -eq 0 ] || fail "the full installation after the kept upgrade exited with $rc"
    run un-keep "$dir/uninstall.exe" /Q
    [ "$rc" -eq 0 ] || fail "the uninstaller exited with $rc after the kept upgrade"
    ! wine reg query "$key\\Docs" >/dev/null 2>&1 || fail "the docs' key, logged again, is left"
    [ -z "$(reg_value "$key" Manual)" ] || fail "the manual's value, logged again, is left"
    wine reg delete "$key" /f >/dev/null 2>&1 || true
    restart
    snapshot after-keep
    same_as_before after-keep
    ;;
  refused)
    for bad in '/COMPONENTS=docs,nosuch:33:nosuch' '/TYPE=huge:34:huge' '/COMPONENTS=!program:35:program' \
               '/COMPONENTS=german,french:35:french'; do
      switch=${bad%%:*} rest=${bad#*:}
      code=${rest%%:*} argument=${rest#*:}
      run refused "$s/c.exe" /Q "$switch"
      [ "$rc" -eq "$code" ] || fail "setup /Q $switch exited with $rc, not $code"
      tr -d '\r' < "$work/logs/refused.log" | grep -q "installation failed: result $code: .*$argument" \
        || fail "the run log of $switch does not name $argument"
      snapshot "after-refused"
      same_as_before "after-refused"
    done
    ;;
  wizard)
    [ -f "$walker" ] || fail "no wizard walker at $walker"
    shots=$work/shots
    mkdir -p "$shots"
    xvfb-run -a -s "-screen 0 1024x768x24" sh -c \
      'wine explorer /desktop=components,1024x768 "$1" "$2" "$3" /L"$4" > "$5"; wineserver -w' \
      walk "$walker" "$s/c.exe" "$shots" "$(winpath "$work/logs/wizard.log")" "$work/walk.out" || true
    tr -d '\r' < "$work/walk.out" > "$work/logs/walk.log"
    grep -qx "setup exit code: 0" "$work/logs/walk.log" || fail "the wizard walk did not finish"
    [ "$(ls "$shots"/*.png | wc -l)" -eq 5 ] || fail "not five pictures of the walk"
    expect_installed wizard program docs manual samples lang french
    # The total the page showed: each installed file in whole kilobytes, the readme too,
    # and the uninstaller as it is carried (the installed one has its log after it).
    shown=$(sed -n 's/^total: \([0-9]*\) KB$/\1/p' "$work/logs/walk.log")
    installed=$( (cd "$dir" && find . -type f ! -name uninstall.exe -printf '%s\n'; stat -c %s "$uninstaller") \
      | awk '{ kb += int(($1 + 1023) / 1024) } END { print kb }')
    [ -n "$shown" ] && [ "$shown" -eq "$installed" ] || fail "the page showed \"$shown\" KB; $installed KB are installed"
    run un-wizard "$dir/uninstall.exe" /Q
    [ "$rc" -eq 0 ] || fail "the uninstaller exited with $rc after the wizard"
    restart
    snapshot after-wizard
    same_as_before after-wizard
    # The pictures stay for a look (docs/ holds some).
    mkdir -p "$work/../pictures"
    cp "$shots"/*.png "$work/../pictures/"
    ;;
  *) fail "unknown case" ;;
esac
echo "components $case_name: ok"
rm -rf "$work"
