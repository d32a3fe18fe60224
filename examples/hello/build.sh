#!/bin/sh
# Builds the example setup: the win32 preset makes the stub and the program, the
# native preset makes mksetup. Output: build/examples/hello-setup.exe.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
[ -f build/win32/src/startup/setup.exe ] || { cmake --preset win32 >/dev/null && cmake --build --preset win32; }
[ -f build/win32/examples/hello/hello.exe ] || cmake --build --preset win32 --target hello
[ -x build/native/tools/mksetup/mksetup ] || { cmake --preset native >/dev/null && cmake --build --preset native --target mksetup; }
mkdir -p build/examples
build/native/tools/mksetup/mksetup examples/hello/project.toml \
  --stub build/win32/src/startup/setup.exe \
  -D "file.0.source=$root/build/win32/examples/hello/hello.exe" \
  -o build/examples/hello-setup.exe "$@"
