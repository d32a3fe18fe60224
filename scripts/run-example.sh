#!/bin/sh
# The main job: installs the builder into build/install, builds the example setup
# (examples/hello) with that mksetup and runs it under Wine in a fresh prefix, quietly
# (/Q) with a run log, then shows what it installed: files, shortcuts and registry
# values, then uninstalls it quietly.
# With WIZARD=1 and a display, the wizard is shown instead of the quiet run.
# Without a display the wizard tour follows (examples/tour): it walks the wizard under
# Xvfb and saves a picture of every page in build/examples/tour/. TOUR=1 asks for the
# tour on a desktop too, TOUR=0 leaves it out.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
jobs=$(nproc)

# The builder as a user installs it (README, Install the builder): the release preset,
# installed with the win32 build's stubs into build/install; that mksetup finds them
# from its own folder, without --stub.
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
cmake --install build/release --prefix "$root/build/install" >/dev/null
mkdir -p build/examples
build/install/bin/mksetup examples/hello/project.toml \
  -D "file.0.source=$root/build/win32/examples/hello/hello.exe" -o build/examples/hello-setup.exe

setup=build/examples/hello-setup.exe
ls -l "$setup" build/win32/src/startup/setup.exe | awk '{print $5 " bytes  " $9}'

prefix=$root/build/examples/wineprefix
./scripts/wine-prefix.sh "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
log=$prefix/drive_c/hello-run.log
if [ -n "${DISPLAY:-}" ]; then tour=${TOUR:-0}; else tour=${TOUR:-1}; fi

if [ "${WIZARD:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
  wine "$setup" /L"C:\\hello-run.log" || true
  wineserver -w
else
  rc=0
  wine "$setup" /Q /L"C:\\hello-run.log" || rc=$?
  wineserver -w
  echo "exit code: $rc"
fi

echo "--- run log"
[ -f "$log" ] && cat "$log" || echo "(no run log)"
echo "--- installed files"
find "$prefix/drive_c" -path "*Hello Example*" \( -type f -o -type d \) 2>/dev/null | sed "s|$prefix/drive_c|C:|" | sort
echo "--- shortcuts"
find "$prefix/drive_c/users" \( -iname "Hello.lnk" -o -iname "Read me.lnk" \) 2>/dev/null | sed "s|$prefix/drive_c|C:|" | sort -u
echo "--- registry"
wine reg query 'HKCU\Software\Tarnel Examples\Hello' 2>/dev/null | tr -d '\r' || true
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello' 2>/dev/null | tr -d '\r' || true

if [ "${WIZARD:-0}" != 1 ]; then
  echo "--- uninstall (quiet)"
  rc=0
  wine "$prefix/drive_c/Program Files (x86)/Hello Example/uninstall.exe" /Q /L"C:\\hello-uninstall.log" || rc=$?
  wineserver -w
  echo "exit code: $rc"
  cat "$prefix/drive_c/hello-uninstall.log" 2>/dev/null || echo "(no uninstall log)"
  echo "--- left behind"
  find "$prefix/drive_c" -path "*Hello Example*" 2>/dev/null | sed "s|$prefix/drive_c|C:|" | sort
  find "$prefix/drive_c/users" -iname "Hello.lnk" 2>/dev/null | sed "s|$prefix/drive_c|C:|"
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello' >/dev/null 2>&1 \
    && echo "uninstall entry still present" || echo "uninstall entry removed"
fi

if [ "$tour" = 1 ]; then
  shots=$root/build/examples/tour
  echo "--- wizard tour under Xvfb: a picture of every page in build/examples/tour/"
  rm -rf "$shots" && mkdir -p "$shots"
  wineserver -w
  # The wizard in a Wine virtual desktop, which draws frames and captions itself (Xvfb
  # has no window manager); the desktop does not pass the exit code on: pages.txt does.
  xvfb-run -a -s "-screen 0 1024x768x24" sh -c \
    'wine explorer /desktop=tour,1024x768 "$1" "$2" "$3" /L"C:\\hello-tour.log" >/dev/null; wineserver -w' \
    tour build/win32/examples/tour/tour.exe "$root/$setup" "$shots"
  [ -f "$shots/pages.txt" ] && cat "$shots/pages.txt" || echo "(no list of pages)"
  if ! grep -qx "setup exit code: 0" "$shots/pages.txt" 2>/dev/null || grep -q "^tour:" "$shots/pages.txt"; then
    echo "the wizard tour did not finish"
    exit 1
  fi
  rc=0
  wine "$prefix/drive_c/Program Files (x86)/Hello Example/uninstall.exe" /Q || rc=$?
  wineserver -w
  echo "the tour's installation uninstalled again (exit code $rc)"
fi
