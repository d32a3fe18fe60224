#!/bin/sh
# Scope and architecture under Wine, with the real programs: setups built by the native
# mksetup with [install] scope or arch, installed quietly (/Q), removed quietly by the
# uninstaller they installed, each case in a fresh prefix of its own, with snapshots of
# drive_c and the registry files before the installation and after the uninstallation.
#
#   target.sh CASE MKSETUP STUB WORKDIR
#
# CASE: x64 (a 64-bit product on a 64-bit prefix: the native Program Files and System32,
# the 64-bit registry view for the entry, the folder record and the shared-file count,
# nothing in the 32-bit view, a 64-bit component registered and unregistered by the
# native regsvr32), x64_on_32bit (the same setup on a 32-bit prefix stops at
# once with message 36 and changes nothing), user (a per-user setup: the user's programs
# folder, HKEY_CURRENT_USER only: the machine's registry file is unchanged by the
# installation, both manifests ask for no elevation), ask (a setup that asks: /Q takes its
# default, everyone; /Q /CURRENTUSER the user's scope; /Q /ALLUSERS everyone). WORKDIR is
# emptied; the prefix lies in it and is removed when the case passes.
set -eu
case_name=$1 mksetup=$2 stub=$3 work=$4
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

rm -rf "$work"
mkdir -p "$work/src" "$work/logs" "$work/snap"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
export WINEARCH=win64
[ "$case_name" = x64_on_32bit ] && WINEARCH=win32
trap end_case EXIT
# shellcheck source=tests/support/wine.sh
. "$root/tests/support/wine.sh"

s=$work/src
printf 'MZ target program\r\n' > "$s/app.exe"
seq 1 3000 | sed 's/^/native helper /' > "$s/helper.dll"
if [ "$case_name" != user ] && [ "$case_name" != ask ]; then
  # A real 64-bit component: its registration proves the native regsvr32 ran.
  x86_64-w64-mingw32-gcc -shared -O2 -s -o "$s/component64.dll" "$here/component64.c" -ladvapi32 \
    || fail "x86_64-w64-mingw32-gcc could not build the 64-bit component (scripts/install-deps.sh installs mingw-w64)"
fi
find "$s" -type f -exec touch -d '2001-02-03 04:05:06 UTC' {} +

cat > "$s/x64.toml" <<'EOF'
product = "Target Sixty Four"
version = "2.0"
[install]
arch = "x64"
[folder]
registry = { root = "HKLM", key = "Software\\Target Tests\\X64", value = "InstallDir" }
[uninstall]
all-users = true
keys = [{ root = "HKLM", key = "Software\\Target Tests\\X64" }, { root = "HKLM", key = "Software\\Target Tests" }]
[[file]]
source = "app.exe"
start-menu = { name = "Target Sixty Four", folders = "Target Sixty Four" }
[[file]]
source = "helper.dll"
folder = "system"
shared = true
[[file]]
source = "component64.dll"
folder = "system"
register = "component"
EOF

cat > "$s/user.toml" <<'EOF'
product = "Target Per User"
version = "1.0"
[install]
scope = "user"
[folder]
registry = { key = "Software\\Target Tests\\User", value = "InstallDir" }
[uninstall]
keys = [{ root = "HKCU", key = "Software\\Target Tests\\User" }, { root = "HKCU", key = "Software\\Target Tests" }]
[[file]]
source = "app.exe"
start-menu = { name = "Target Per User", folders = "Target Per User" }
desktop = { name = "Target Per User" }
EOF

cat > "$s/ask.toml" <<'EOF'
product = "Target Asked"
[install]
scope = "ask"
[[file]]
source = "app.exe"
EOF

build() {  # build NAME: src/NAME.exe from src/NAME.toml
  "$mksetup" -q "$s/$1.toml" --stub "$stub" -o "$s/$1.exe" || fail "mksetup could not build $1.toml"
}

# The manifest's execution level in a program file: asInvoker or requireAdministrator.
level_of() {
  if grep -q 'level="asInvoker"' "$1"; then echo asInvoker
  elif grep -q 'level="requireAdministrator"' "$1"; then echo requireAdministrator
  else echo none; fi
}

c=$WINEPREFIX/drive_c
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
user_uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'

dospath() { printf '%s' "$1" | tr / '\\'; }  # C:/a/b -> C:\a\b

# uninstall FOLDER LOG: the installed uninstaller, quietly; then the restart that deletes its moved file.
uninstall() {
  run "$2" "$(dospath "$1")\\uninstall.exe" /Q
  [ "$rc" = 0 ] || fail "the uninstaller exited with $rc"
  restart
}

# The user's programs folder is the shell's (the setup makes it when the profile lacks it,
# as a fresh prefix does; the uninstaller leaves it to every other per-user product).
user_programs_folder() {
  grep -qx 'users/[^/]*/AppData/Local/Programs/' "$work/snap/before.files" \
    || printf 'users/%s/AppData/Local/Programs/' "$(basename "$profile")"
}

case $case_name in
  x64)
    build x64
    prepare_prefix
    [ -d "$c/Program Files (x86)" ] || fail "the prefix is not 64-bit"
    wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /reg:64 /f >/dev/null
    snapshot before
    run install "$(winpath "$s/x64.exe")" /Q
    [ "$rc" = 0 ] || fail "the setup exited with $rc"
    dir="$c/Program Files/Target Sixty Four"
    [ -f "$dir/app.exe" ] && [ -f "$dir/uninstall.exe" ] || fail "the files are not in the native Program Files"
    [ ! -e "$c/Program Files (x86)/Target Sixty Four" ] || fail "the product went to Program Files (x86)"
    [ -f "$c/windows/system32/helper.dll" ] || fail "the System folder item is not in the native System32"
    [ ! -e "$c/windows/syswow64/helper.dll" ] || fail "the System folder item went to SysWOW64"
    expect_value "$uninstall_key\\Target Sixty Four" DisplayName "Target Sixty Four" /reg:64
    expect_value "$uninstall_key\\Target Sixty Four" DisplayVersion "2.0" /reg:64
    expect_value "$uninstall_key\\Target Sixty Four" InstallLocation 'C:\Program Files\Target Sixty Four\' /reg:64
    expect_value "$uninstall_key\\Target Sixty Four" DisplayName "" /reg:32
    expect_value 'HKLM\Software\Target Tests\X64' InstallDir 'C:\Program Files\Target Sixty Four' /reg:64
    expect_value 'HKLM\Software\Target Tests\X64' InstallDir "" /reg:32
    expect_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' 'C:\windows\System32\helper.dll' 0x1 /reg:64
    expect_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' 'C:\windows\System32\helper.dll' "" /reg:32
    grep -q '^scope: everyone, 64-bit' "$work/logs/install.log" || fail "the run log does not name the 64-bit view"
    [ -f "$c/windows/system32/component64.dll" ] || fail "the component is not in the native System32"
    expect_value 'HKLM\Software\Target Tests\Component64' Bits 0x40 /reg:64
    uninstall "C:/Program Files/Target Sixty Four" uninstall
    grep -q 'Installed: for everyone, 64-bit' "$work/logs/uninstall.log" || fail "the uninstaller did not take the 64-bit view"
    expect_value 'HKLM\Software\Target Tests\Component64' Bits "" /reg:64
    snapshot after
    same_as_before after
    ;;
  x64_on_32bit)
    build x64
    prepare_prefix
    [ ! -d "$c/Program Files (x86)" ] || fail "the prefix is not 32-bit"
    snapshot before
    run install "$(winpath "$s/x64.exe")" /Q
    [ "$rc" = 36 ] || fail "the 64-bit setup on 32-bit Windows exited with $rc, not 36"
    grep -q 'needs a 64-bit version of Windows' "$work/logs/install.log" || fail "the run log does not say why"
    grep -q '^folder:' "$work/logs/install.log" && fail "the setup went on to its folder"
    snapshot after
    same_as_before after
    ;;
  user)
    build user
    [ "$(level_of "$s/user.exe")" = asInvoker ] || fail "the per-user setup's manifest asks for elevation"
    [ "$(level_of "$stub")" = requireAdministrator ] || fail "the stub's own manifest changed"
    prepare_prefix
    snapshot before
    run install "$(winpath "$s/user.exe")" /Q
    [ "$rc" = 0 ] || fail "the setup exited with $rc"
    dir="$profile/AppData/Local/Programs/Target Per User"
    [ -f "$dir/app.exe" ] || fail "the file is not in the user's programs folder"
    [ "$(level_of "$dir/uninstall.exe")" = asInvoker ] || fail "the installed uninstaller asks for elevation"
    [ -f "$programs/Target Per User/Target Per User.lnk" ] || fail "no shortcut in the user's Start menu"
    expect_value "$user_uninstall_key\\Target Per User" DisplayName "Target Per User"
    expect_value 'HKCU\Software\Target Tests\User' InstallDir "C:\\users\\$(basename "$profile")\\AppData\\Local\\Programs\\Target Per User"
    snapshot installed
    # Nothing of the machine's: its registry file is as before the installation.
    diff -u "$work/snap/before.system.reg" "$work/snap/installed.system.reg" >&2 \
      || fail "the per-user installation changed the machine's registry"
    uninstall "C:/users/$(basename "$profile")/AppData/Local/Programs/Target Per User" uninstall
    grep -q 'Installed: for the current user' "$work/logs/uninstall.log" || fail "the uninstaller did not read the scope"
    snapshot after
    same_as_before after $(user_programs_folder)
    ;;
  ask)
    build ask
    [ "$(level_of "$s/ask.exe")" = asInvoker ] || fail "the asking setup's manifest asks for elevation at start"
    prepare_prefix
    snapshot before
    # switches, the folder and the entry's root each gives
    for run_case in "default||C:/Program Files (x86)/Target Asked|HKLM" \
                    "machine|/ALLUSERS|C:/Program Files (x86)/Target Asked|HKLM" \
                    "user|/CURRENTUSER|C:/users/$(basename "$profile")/AppData/Local/Programs/Target Asked|HKCU"; do
      name=${run_case%%|*} rest=${run_case#*|}
      switch=${rest%%|*} rest=${rest#*|}
      folder=${rest%|*} entry_root=${rest##*|}
      # shellcheck disable=SC2086
      run "install-$name" "$(winpath "$s/ask.exe")" /Q $switch
      [ "$rc" = 0 ] || fail "$name: the setup exited with $rc"
      [ -f "$c/${folder#C:/}/app.exe" ] || fail "$name: the file is not in $folder"
      expect_value "$entry_root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Target Asked" \
        UninstallString "$(dospath "$folder")\\uninstall.exe"
      other=HKLM
      [ "$entry_root" = HKLM ] && other=HKCU
      expect_value "$other\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Target Asked" UninstallString ""
      uninstall "$folder" "uninstall-$name"
      snapshot "after-$name"
      kept=
      [ "$name" = user ] && kept=$(user_programs_folder)
      # shellcheck disable=SC2086
      same_as_before "after-$name" $kept
    done
    ;;
  *) fail "unknown case" ;;
esac
rm -rf "$work"
echo "PASS ($case_name)"
