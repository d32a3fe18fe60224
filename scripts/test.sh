#!/bin/sh
# Builds every preset and runs every test: native (ASan/UBSan), the decode pipeline's
# tests under the thread sanitizer, the release builder (which
# the Windows run installs and packages), the fuzz targets for a bounded time, and the
# Windows tests under Wine in a fresh prefix inside the build folder.
# Exits non-zero on any failure.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

# The decode pipeline's tests under the thread sanitizer.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan

# The builder as it is installed (tests/install installs and packages it).
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --test-dir build/fuzz -j "$jobs" --output-on-failure

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
./scripts/wine-prefix.sh build/win32/wineprefix
# Windows with a display: some tests create windows, the tests never need a visible screen.
# A case that fails is run once more (the log keeps both tries): under full load a Wine
# prefix's start-up now and then ends a case in its first second without a word.
xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --preset win32 -j "$jobs" --repeat until-pass:2
for f in build/win32/src/startup/setup*.exe build/win32/uninstaller/uninstall.exe; do
  ls -l "$f" | awk '{n = $9; sub(".*/", "", n); print "stub " n ": " $5 " bytes"}'
done
