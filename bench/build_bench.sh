#!/usr/bin/env bash
# Builder benchmark: builds the shared benchmark payload into a setup with mksetup
# (a Release build of it, on every core) and with the peer, makensis, for zlib and
# bzip2, and prints build time and output size side by side. One run each.
# Usage: bench/build_bench.sh [zlib|bzip2|both]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
which=${1:-both}
corpus=$(/work/shared/bench/corpus.sh)
out=${BENCH_OUT:-/tmp/bench-mksetup}
mkdir -p "$out"

# A Release build of the tool alone (the native preset is a sanitizer build).
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/bench" --target mksetup -j 8 >/dev/null
tool=$root/build/bench/tools/mksetup/mksetup
stub=$root/build/win32/src/startup/setup.exe
[ -f "$stub" ] || { echo "build_bench.sh: build the win32 preset first (the stub $stub)" >&2; exit 2; }

now() { date +%s.%N; }
for comp in zlib bzip2; do
  [ "$which" = both ] || [ "$which" = "$comp" ] || continue
  cat > "$out/bench-$comp.toml" <<TOML
product = "Bench"
folder.default = "C:\\\\bench-mksetup"
[compression]
files = "$comp:9"
[uninstall]
program = false
[[file]]
source = "$corpus"
TOML
  t0=$(now)
  "$tool" -q --stub "$stub" -o "$out/setup-$comp.exe" "$out/bench-$comp.toml"
  t1=$(now)
  printf 'mksetup %s: build %.2f s, installer %d bytes, files %d, stub %d bytes, %d cores\n' "$comp" \
    "$(echo "$t1 - $t0" | bc)" "$(stat -c %s "$out/setup-$comp.exe")" "$(find "$corpus" -type f | wc -l)" \
    "$(stat -c %s "$stub")" "$(nproc)"
  /work/shared/bench/peer-nsis.sh "$comp" "$out/nsis-$comp"
done
