#!/bin/sh
# The installed builder, as a user gets it: the release tree installed with cmake --install
# into a prefix of its own and packaged with cpack -G DEB.
#
#   install.sh RELEASE_DIR SETUP UNINSTALLER WIN_MKSETUP HELLO WINEPREFIX WORKDIR
#
# RELEASE_DIR is the release preset's tree (mksetup built), SETUP, UNINSTALLER and
# WIN_MKSETUP the win32 build's programs that the installation carries, HELLO the example's
# program. Checks: the layout (bin/mksetup, share/tarnel-setup/ with the three programs,
# byte for byte the win32 build's); a tree built without GoogleTest and without sanitizer
# runtimes (ldd); mksetup started through a link on PATH from another folder builds
# examples/hello without --stub, from the installation's stub and uninstaller; the Windows
# builder finds the stubs beside it; the .deb lists the same layout below /usr, depends on
# what mksetup links, and its own extracted copy finds its stubs too. WORKDIR is emptied.
set -eu
release=$1 setup=$2 uninstaller=$3 win_mksetup=$4 hello=$5 wineprefix=$6 work=$7
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
stubdir=share/tarnel-setup

fail() {
  echo "FAIL (install): $*" >&2
  exit 1
}

[ -x "$release/tools/mksetup/mksetup" ] || fail "no release build at $release: build the release preset first" \
  "(cmake --preset release && cmake --build --preset release; scripts/test.sh does) or set INSTALL_RELEASE_DIR"
for f in "$setup" "$uninstaller" "$win_mksetup" "$hello"; do
  [ -f "$f" ] || fail "no $f: build the win32 preset first"
done

rm -rf "$work"
mkdir -p "$work/path" "$work/elsewhere" "$work/deb" "$work/root"
# Links resolved, as mksetup reports the stubs it takes.
work=$(cd "$work" && pwd -P)
prefix=$work/prefix

# ---- The tree: the tool alone -----------------------------------------------------------

cache=$release/CMakeCache.txt
grep -qx 'BUILD_TESTING:BOOL=OFF' "$cache" || fail "$release is not built with BUILD_TESTING=OFF"
! grep -qi '^GTEST' "$cache" || fail "$release looked for GoogleTest"
! grep -q 'mingw' "$cache" || fail "$release names a mingw tool"

# ---- cmake --install --------------------------------------------------------------------

cmake --install "$release" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# Every file the installation is made of, one a line, relative to the prefix.
layout() {
  (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}
# The setup program's variants by decoder set come with it (setup-zlib.exe, ...).
variants=$(cd "$(dirname "$setup")" && ls setup-*.exe)
[ -n "$variants" ] || fail "the win32 build has no variants of setup.exe beside it"
expected=$(printf '%s\n' bin/mksetup "$stubdir/mksetup.exe" "$stubdir/setup.exe" "$stubdir/uninstall.exe" \
  $(printf "$stubdir/%s\n" $variants) "$stubdir/cmake/tarnel-setup-config.cmake" "$stubdir/cmake/TarnelSetup.cmake" \
  "$stubdir/cmake/TarnelSetupPackage.cmake" | LC_ALL=C sort)
[ "$(layout "$prefix")" = "$expected" ] || fail "installed layout:
$(layout "$prefix")
expected:
$expected"
cmp "$prefix/$stubdir/setup.exe" "$setup" || fail "the installed setup.exe is not the win32 build's (TARNEL_WIN32_BUILD_DIR of $release)"
for v in $variants; do
  cmp "$prefix/$stubdir/$v" "$(dirname "$setup")/$v" || fail "the installed $v is not the win32 build's"
done
cmp "$prefix/$stubdir/uninstall.exe" "$uninstaller" || fail "the installed uninstall.exe is not the win32 build's"
cmp "$prefix/$stubdir/mksetup.exe" "$win_mksetup" || fail "the installed mksetup.exe is not the win32 build's"

# No sanitizer runtime: an installed tool runs without the build's instrumentation.
ldd "$prefix/bin/mksetup" >"$work/ldd.txt" || fail "ldd $prefix/bin/mksetup failed"
! grep -Eq 'lib(asan|ubsan|tsan|lsan|hwasan)' "$work/ldd.txt" || fail "mksetup links a sanitizer runtime:
$(cat "$work/ldd.txt")"

# ---- Through a link on PATH, from another folder ----------------------------------------

ln -s ../prefix/bin/mksetup "$work/path/mksetup"
# A copy of the example beside the folder mksetup runs in, given by a relative path as a
# user would give it.
cp -R "$root/examples/hello" "$work/hello"
# Builds it with the mksetup found in PATH folder $1 into $2, with mksetup's options after.
run_hello() {
  path=$1 out=$2; shift 2
  (cd "$work/elsewhere" && PATH="$path:/usr/bin:/bin" mksetup -v ../hello/project.toml \
     -D "file.0.source=$hello" -o "$out" "$@" 2>&1)
}
got=$(run_hello "$work/path" default.exe) || fail "mksetup through the link failed:
$got"
# The example is zlib alone, without components or web setups: of the installation's
# stubs, the lean zlib variant.
printf '%s\n' "$got" | grep -qxF "stub: $prefix/$stubdir/setup-zlib-lean.exe" || fail "the default stub is not the installation's:
$got"
printf '%s\n' "$got" | grep -qxF "  uninstall.exe <- $prefix/$stubdir/uninstall.exe" || fail "the default uninstaller is not the installation's:
$got"
# The same setup as with the installed stub named: the default is exactly that stub.
run_hello "$work/path" named.exe --stub "$prefix/$stubdir/setup-zlib-lean.exe" >/dev/null || fail "mksetup --stub failed"
cmp "$work/elsewhere/default.exe" "$work/elsewhere/named.exe" || fail "the default and the named stub make different setups"
# --stub still wins over the installation's.
got=$(run_hello "$work/path" other.exe --stub "$setup") || fail "mksetup --stub (win32 build) failed:
$got"
printf '%s\n' "$got" | grep -qxF "stub: $setup" || fail "--stub did not win:
$got"

# The Windows builder of the installation finds the stubs beside it.
got=$(cd "$work/elsewhere" && "$root/scripts/wine-run.sh" "$wineprefix" "$prefix/$stubdir/mksetup.exe" -v \
        ../hello/project.toml -D "file.0.source=$hello" -o windows.exe 2>&1 | tr -d '\r') \
  || fail "the installed mksetup.exe failed under Wine:
$got"
winstub=$(printf 'Z:%s' "$prefix/$stubdir/setup-zlib-lean.exe" | tr / '\\')
printf '%s\n' "$got" | grep -qxF "stub: $winstub" || fail "the installed mksetup.exe did not take the stub beside it:
$got"
[ -s "$work/elsewhere/windows.exe" ] || fail "the installed mksetup.exe wrote no setup"

# ---- cpack for another CMake project --------------------------------------------------

# The example CMake project, cross-compiled, finds the installed modules through
# CMAKE_PREFIX_PATH and the builder beside them, and cpack makes its setup: installed
# quietly under Wine, with its staged files, the shortcut its project gives, exit code 0.
cmake -S "$root/examples/cpack" -B "$work/greeter" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/greeter.log" 2>&1 || { cat "$work/greeter.log" >&2; fail "configuring examples/cpack failed"; }
grep -qx "CPACK_TARNEL_MKSETUP:FILEPATH=$prefix/bin/mksetup" "$work/greeter/CMakeCache.txt" \
  || fail "examples/cpack did not find the installed mksetup: $(grep CPACK_TARNEL_MKSETUP "$work/greeter/CMakeCache.txt")"
cmake --build "$work/greeter" >>"$work/greeter.log" 2>&1 || { cat "$work/greeter.log" >&2; fail "building examples/cpack failed"; }
(cd "$work/greeter" && cpack) >>"$work/greeter.log" 2>&1 || { cat "$work/greeter.log" >&2; fail "cpack of examples/cpack failed"; }
greeter=$work/greeter/Greeter-1.4.2-win32.exe
[ -s "$greeter" ] || fail "cpack made no $greeter"
code=0
"$root/scripts/wine-run.sh" "$wineprefix" "$greeter" /Q '/TC:\Greeter Test' || code=$?
[ "$code" = 0 ] || fail "the cpack setup exited $code"
drive_c=$wineprefix/drive_c
[ -f "$drive_c/Greeter Test/greeter.exe" ] && [ -f "$drive_c/Greeter Test/doc/README.txt" ] \
  || fail "the cpack setup did not install its staged files: $(cd "$drive_c/Greeter Test" 2>/dev/null && find .)"
cmp "$drive_c/Greeter Test/greeter.exe" "$work/greeter/greeter.exe" || fail "the installed greeter.exe differs"
find "$drive_c" -path '*Greeter Example*' -name 'Greeter.lnk' | grep -q . || fail "no Start-menu shortcut Greeter.lnk"
"$root/scripts/wine-run.sh" "$wineprefix" "$drive_c/Greeter Test/uninstall.exe" /Q || fail "its uninstaller failed"
[ ! -e "$drive_c/Greeter Test/greeter.exe" ] || fail "the uninstaller left greeter.exe"

# ---- The Debian package -----------------------------------------------------------------

cpack --config "$release/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/deb/tarnel-setup_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no tarnel-setup_*.deb"
[ "$(dpkg-deb -f "$deb" Package)" = tarnel-setup ] || fail "the package is not named tarnel-setup"
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\./usr/||' | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "the .deb lists:
$listed
expected below /usr:
$expected"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 zlib1g libbz2; do
  printf '%s\n' "$depends" | grep -q "$lib" || fail "the package does not depend on $lib: $depends"
done
! printf '%s\n' "$depends" | grep -Eq 'lib(asan|ubsan)' || fail "the package depends on a sanitizer runtime: $depends"

# The packaged tool, unpacked where dpkg would put it below another root, finds its own stubs.
dpkg-deb -x "$deb" "$work/root"
mkdir -p "$work/debpath"
ln -s "$work/root/usr/bin/mksetup" "$work/debpath/mksetup"
got=$(run_hello "$work/debpath" packaged.exe) || fail "the packaged mksetup failed:
$got"
printf '%s\n' "$got" | grep -qxF "stub: $work/root/usr/$stubdir/setup-zlib-lean.exe" || fail "the packaged mksetup did not take its own stub:
$got"
cmp "$work/root/usr/$stubdir/setup.exe" "$setup" || fail "the packaged setup.exe is not the win32 build's"

rm -rf "$work"
echo "install: the installed and the packaged builder both find their stubs"
