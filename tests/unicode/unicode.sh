#!/bin/sh
# UTF-8 setups under Wine with the real programs: the project beside this script names its
# product, folder, files, subfolders, shortcuts, registry and INI entries in Russian, Greek,
# Japanese and Chinese, with characters outside the BMP, so the native mksetup makes a
# UTF-8 setup. Each case runs in a fresh prefix of its own, with a CJK font in its Fonts
# folder.
#
#   unicode.sh CASE MKSETUP STUB UNINSTALLER READBACK WORKDIR [TOUR [DIALOG]]
#
# CASE: quiet (installed with /Q, every name read back as UTF-16 by READBACK, removed by
# the uninstaller it installed), refused (a system that does not give the UTF-8 code page:
# the setup stops with its message and exit code -1 before anything is done), limit (a
# default folder and a /T folder that reach the 259-byte limit inside a character are
# refused as invalid folders, nothing is created) or wizard (the same setup through the
# wizard, walked by TOUR under Xvfb: a picture of every page; the names read back; then
# uninstalled) or languages (a setup of three languages with their ids started quietly:
# the user's interface language, /LANG by name and by id, a fixed start language) or dialog
# (the same with language-dialog: DIALOG checks the names it lists and picks one, the
# wizard runs in it). WORKDIR is emptied; the prefix lies in it and is removed when the case passes.
set -eu
case_name=$1 mksetup=$2 stub=$3 uninstaller=$4 readback=$5 work=$6 tour=${7:-} dialog=${8:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "FAIL ($case_name): $*" >&2
  for f in "$work"/logs/*; do
    [ -f "$f" ] && { echo "--- $(basename "$f")" >&2; tr -d '\r' < "$f" >&2; }
  done
  exit 1
}

[ -x "$mksetup" ] || fail "no native mksetup at $mksetup: build the native preset first" \
  "(cmake --preset native && cmake --build --preset native; scripts/test.sh does) or set UNICODE_MKSETUP"
[ -f "$stub" ] || fail "no setup stub at $stub"
[ -f "$uninstaller" ] || fail "no uninstaller at $uninstaller"

rm -rf "$work"
mkdir -p "$work/src" "$work/logs"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
trap end_case EXIT
# winpath and run; the prefix is prepared below, with its font.
# shellcheck source=tests/support/wine.sh
. "$root/tests/support/wine.sh"

# ---- The names -------------------------------------------------------------------------

product='Тест Ελληνικά 日本語 中文 𠮷'
folder='Программа Πρόγραμμα プログラム 程序 𠀋'
subfolder='Подпапка Υποφάκελος サブ 子目录 𠀋'
program='программа.exe'
group='Группа グループ 组 𠀋'
menu_link='Ярлык Συντόμευση ショートカット 😀.lnk'
desktop_link='桌面 Επιφάνεια 😀.lnk'
arguments='/имя=日本 😀'
logs='Журнал ログ 日志'
key='Software\Тест Юникод\日本語 𠀋'
value='Папка 😀'
ini='тест 日本 😀.ini'
section='Раздел 中文'
ini_key='ключ 𠀋'
documents='ファイル.txt
文件 𠮷.txt
αρχείο.txt
子\𠀋.txt'

make_sources() {
  local s=$work/src
  cp "$here/project.toml" "$s/"
  mkdir -p "$s/src/документы/子"
  printf 'MZ a program\r\n' > "$s/src/$program"
  printf 'one\r\n' > "$s/src/документы/ファイル.txt"
  printf 'two\r\n' > "$s/src/документы/文件 𠮷.txt"
  printf 'three\r\n' > "$s/src/документы/αρχείο.txt"
  printf 'four\r\n' > "$s/src/документы/子/𠀋.txt"
  cp "$here/licence.txt" "$s/"
}

build() {  # build NAME PROJECT [-D ...]: src/NAME.exe
  local name=$1 project=$2
  shift 2
  "$mksetup" -q "$work/src/$project" --stub "$stub" -o "$work/src/$name.exe" "$@" \
    > "$work/logs/mksetup-$name.out" 2>&1 || fail "mksetup could not build $project"
}

# The manifest of a program file asks for the UTF-8 code page.
utf8_manifest() {
  grep -aq '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' "$1" \
    || fail "the manifest of $1 does not ask for the UTF-8 code page"
}

# ---- The prefix ------------------------------------------------------------------------

prepare_prefix() {
  "$root/scripts/wine-prefix.sh" "$WINEPREFIX"
  c=$WINEPREFIX/drive_c
  pf="Program Files (x86)"
  [ -d "$c/$pf" ] || pf="Program Files"
  user=
  for d in "$c"/users/*; do
    [ "$(basename "$d")" != Public ] && [ -d "$d/AppData" ] && user=$(basename "$d")
  done
  [ -n "$user" ] || fail "no user profile in the prefix"
  # A CJK font from Debian (fonts-hanazono, scripts/install-deps.sh) that has every
  # character the wizard shows, Greek and the ideographs of plane 2 too, linked into the
  # prefix's Fonts folder and to the faces Wine draws captions and message boxes with
  # (DejaVu Sans, without Tahoma in the prefix), as Windows links its own.
  hana=/usr/share/fonts/truetype/hanazono/HanaMinA.ttf
  [ -f "$hana" ] || fail "no $hana: install fonts-hanazono (scripts/install-deps.sh)"
  ln -s "$hana" "$c/windows/Fonts/"
  for face in Tahoma 'MS Shell Dlg' 'MS Shell Dlg 2' 'Microsoft Sans Serif' 'DejaVu Sans' 'DejaVu Sans Bold'; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
      /t REG_MULTI_SZ /d "$(basename "$hana"),HanaMinA" /f >/dev/null
  done
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /f >/dev/null
  wineserver -w
  win_folder="C:\\$pf\\$folder"
  desktop="C:\\users\\$user\\Desktop"
  programs="C:\\users\\$user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"
}

# readback NAME: the checks of $work/NAME.checks (one a line, fields split by tabs) through
# the W API; every failed one is printed.
readback() {
  wine "$readback" "$(winpath "$work/$1.checks")" > "$work/logs/readback-$1.out" 2>&1 || fail "readback $1:
$(tr -d '\r' < "$work/logs/readback-$1.out")"
}

tab=$(printf '\t')
check() { (IFS=$tab; printf '%s\n' "$*"); }

installed_checks() {
  check folder "$win_folder"
  check file "$win_folder\\$program"
  check file "$win_folder\\uninstall.exe"
  check folder "$win_folder\\$logs"
  printf '%s\n' "$documents" | while IFS= read -r d; do check file "$win_folder\\$subfolder\\$d"; done
  check link "$programs\\$group\\$menu_link" "$win_folder\\$program" "$arguments"
  check link "$desktop\\$desktop_link" "$win_folder\\$program" ""
  check value "$key" "$value" "$win_folder"
  check value "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" DisplayName "$product"
  check value "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" UninstallString \
    "$win_folder\\uninstall.exe"
  check ini "C:\\windows\\$ini" "$section" "$ini_key" "$win_folder"
}

removed_checks() {
  check gone "$win_folder"
  check gone "$programs\\$group"
  check gone "$desktop\\$desktop_link"
  check nokey "$key"
  check nokey "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
}

# The run log names the folder in UTF-8, as the setup wrote it.
log_names_folder() {
  tr -d "\r" < "$work/logs/$1.log" | grep -qxF "folder: $win_folder" \
    || fail "the run log $1 does not name the folder $win_folder"
}

uninstall_quietly() {
  run uninstall "$c/$pf/$folder/uninstall.exe" /Q
  [ "$rc" -eq 0 ] || fail "uninstall.exe /Q exited with $rc"
  removed_checks > "$work/removed.checks"
  readback removed
}

# ---- The cases -------------------------------------------------------------------------

quiet() {
  build utf8 project.toml
  utf8_manifest "$work/src/utf8.exe"
  prepare_prefix
  run install "$work/src/utf8.exe" /Q
  [ "$rc" -eq 0 ] || fail "setup /Q exited with $rc"
  log_names_folder install
  utf8_manifest "$c/$pf/$folder/uninstall.exe"
  installed_checks > "$work/installed.checks"
  readback installed
  # The installed files hold what the sources hold.
  cmp -s "$work/src/src/документы/子/𠀋.txt" "$c/$pf/$folder/$subfolder/子/𠀋.txt" \
    || fail "an installed file differs from its source"
  uninstall_quietly
}

refused() {
  build utf8 project.toml
  # The manifest's request taken out (a comment of the same length): the program runs in
  # the system's own code page, as on Windows before 10 1903.
  python3 - "$work/src/utf8.exe" "$work/src/legacy.exe" <<'EOF'
import sys
d = open(sys.argv[1], 'rb').read()
s = b'<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>'
assert d.count(s) == 1
open(sys.argv[2], 'wb').write(d.replace(s, b'<!--' + b' ' * (len(s) - 7) + b'-->'))
EOF
  prepare_prefix
  run refused "$work/src/legacy.exe" /Q
  [ "$rc" -eq 255 ] || fail "setup /Q without the UTF-8 code page exited with $rc, not -1"
  grep -q "^This setup needs Windows 10 version 1903 or later" "$work/logs/refused.log" \
    || fail "the run log does not say why the setup stopped"
  ! grep -q "^folder: " "$work/logs/refused.log" || fail "the setup went on after the check"
  removed_checks > "$work/removed.checks"
  readback removed
}

limit() {
  prepare_prefix
  # The default folder: "C:\Program Files (x86)\" (23 bytes), then ASCII up to 257 bytes,
  # then a character of three bytes: it would end at byte 260, past the 259 that fit.
  base="C:\\$pf\\"
  pad=$(printf '%*s' $((257 - ${#base})) '' | tr ' ' 'a')
  [ $((${#base} + ${#pad})) -eq 257 ] || fail "the padding is wrong"
  build long project.toml -D "folder.default=#Program Files#\\${pad}日"
  run long "$work/src/long.exe" /Q
  [ "$rc" -eq 5 ] || fail "setup /Q with a default folder past the limit exited with $rc, not 5 (invalid folder)"
  grep -q "^installation failed: result 5: The folder name is not valid" "$work/logs/long.log" || fail "no invalid-folder message"
  [ -z "$(ls "$c/$pf" | grep '^aaa')" ] || fail "a folder was created: $(ls "$c/$pf" | grep '^aaa')"
  # The same with /T: 256 ASCII bytes and a character of four bytes end at byte 260.
  build utf8 project.toml
  tpad=$(printf '%*s' $((256 - 3)) '' | tr ' ' 'b')
  run given "$work/src/utf8.exe" /Q /T"C:\\${tpad}😀"
  [ "$rc" -eq 5 ] || fail "setup /Q /T with a folder past the limit exited with $rc, not 5 (invalid folder)"
  [ -z "$(ls "$c" | grep '^bbb')" ] || fail "a folder was created: $(ls "$c" | grep '^bbb')"
  removed_checks > "$work/removed.checks"
  readback removed
}

wizard() {
  [ -f "$tour" ] || fail "no wizard tour at $tour"
  build utf8 project.toml
  prepare_prefix
  shots=$work/shots
  mkdir -p "$shots"
  xvfb-run -a -s "-screen 0 1024x768x24" sh -c \
    'wine explorer /desktop=tour,1024x768 "$1" "$2" "$3" /L"$4" >/dev/null; wineserver -w' \
    tour "$tour" "$work/src/utf8.exe" "$shots" "$(winpath "$work/logs/wizard.log")"
  [ -f "$shots/pages.txt" ] || fail "the tour left no list of pages"
  cp "$shots/pages.txt" "$work/logs/pages.txt"
  grep -qx "setup exit code: 0" "$shots/pages.txt" && ! grep -q "^tour:" "$shots/pages.txt" \
    || fail "the wizard tour did not finish"
  [ "$(ls "$shots"/*.png | wc -l)" -ge 6 ] || fail "fewer than six pictures of pages"
  installed_checks > "$work/installed.checks"
  readback installed
  uninstall_quietly
  # The pictures stay for a look (docs/ holds some).
  mkdir -p "$work/../pictures"
  cp "$shots"/*.png "$work/../pictures/"
}

# language_of LOGNAME: the "language: N name" line of a run log.
language_of() { tr -d '\r' < "$work/logs/$1.log" | sed -n 's/^language: //p'; }

languages() {
  cp "$here/languages.toml" "$work/src/"
  build languages languages.toml
  build fixed languages.toml -D language-choice=fixed -D start-language=2
  prepare_prefix
  # Wine's interface language here is US English: its primary language is the UK English one's.
  for run in "auto languages" "by-name languages /LANG=Русский" "by-id languages /LANG=0x0408" \
             "by-decimal languages /LANG=2057" "fixed fixed" "fixed-by-name fixed /LANG=Ελληνικά"; do
    set -- $run
    name=$1 setup=$2
    shift 2
    run "$name" "$work/src/$setup.exe" /Q "$@"
    [ "$rc" -eq 0 ] || fail "setup $setup /Q $* exited with $rc"
  done
  for expect in "auto:1 English (United Kingdom)" "by-name:2 Русский" "by-id:0 Ελληνικά" \
                "by-decimal:1 English (United Kingdom)" "fixed:2 Русский" "fixed-by-name:0 Ελληνικά"; do
    got=$(language_of "${expect%%:*}")
    [ "$got" = "${expect#*:}" ] || fail "run ${expect%%:*} chose language \"$got\", not \"${expect#*:}\""
  done
}

dialog() {
  [ -f "$dialog" ] || fail "no dialog helper at $dialog"
  cp "$here/languages.toml" "$work/src/"
  build dialog languages.toml -D language-dialog=true -D look.font.face=HanaMinA
  prepare_prefix
  printf '%s\n' 'Ελληνικά' 'English (United Kingdom)' 'Русский' > "$work/names.txt"
  # Wine's interface language is US English here: the dialog opens on English (UK).
  xvfb-run -a -s "-screen 0 1024x768x24" sh -c \
    'wine explorer /desktop=dialog,1024x768 "$1" "$2" "$3" 1 2 /L"$4" > "$5" 2>&1; wineserver -w' \
    dialog "$dialog" "$work/src/dialog.exe" "$(winpath "$work/names.txt")" "$(winpath "$work/logs/dialog.log")" \
    "$work/logs/dialog.out"
  [ -z "$(tr -d '\r' < "$work/logs/dialog.out" | grep -v '^$')" ] || fail "the language dialog:
$(tr -d '\r' < "$work/logs/dialog.out")"
  got=$(language_of dialog)
  [ "$got" = "2 Русский" ] || fail "the dialog's choice gave language \"$got\", not \"2 Русский\""
}

make_sources
case "$case_name" in
  quiet | refused | limit | wizard | languages | dialog) "$case_name" ;;
  *) fail "unknown case" ;;
esac
wineserver -k 2>/dev/null || true
rm -rf "$work"
echo "PASS ($case_name)"
