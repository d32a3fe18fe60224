#!/usr/bin/env bash
# Builder benchmark: builds the shared benchmark payload into a setup with mksetup
# (a Release build of it, on every core) and with the peer, makensis, for zlib and
# bzip2, and prints build time and output size side by side. One run each.
# Usage: bench/build_bench.sh [zlib|bzip2|both] [parts]
#   parts: also build each part of the payload alone (the headers, the compiler, the
#   random data, nothing) with both tools, to see where the bytes go.
# MKSETUP_OPTS adds options to mksetup, e.g. MKSETUP_OPTS='-D compression.smallest=false'.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
which=${1:-both}
parts=${2:-}
# shellcheck source=bench/shared.sh
. "$here/shared.sh"
corpus=$("$shared_bench/corpus.sh")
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
  # shellcheck disable=SC2086
  "$tool" -q ${MKSETUP_OPTS:-} --stub "$stub" -o "$out/setup-$comp.exe" "$out/bench-$comp.toml"
  t1=$(now)
  printf 'mksetup %s: build %.2f s, installer %d bytes, files %d, stub %d bytes, %d cores\n' "$comp" \
    "$(echo "$t1 - $t0" | bc)" "$(stat -c %s "$out/setup-$comp.exe")" "$(find "$corpus" -type f | wc -l)" \
    "$(stat -c %s "$stub")" "$(nproc)"
  "$shared_bench/peer-nsis.sh" "$comp" "$out/nsis-$comp"
done

[ "$parts" = parts ] || exit 0
# Each part alone: setup sizes, and for mksetup the file data alone (from its report).
for comp in zlib bzip2; do
  [ "$which" = both ] || [ "$which" = "$comp" ] || continue
  for part in include bin data none; do
    if [ "$part" = none ]; then
      sed -e '/^\[\[file\]\]/d' -e '/^source = /d' "$out/bench-$comp.toml" > "$out/part-$comp-$part.toml"
      sed -e "s|^OutFile .*|OutFile \"$out/part-nsis-$comp-$part.exe\"|" -e '/^  File /d' \
        "$out/nsis-$comp/bench.nsi" > "$out/part-$comp-$part.nsi"
    else
      sed "s|^source = .*|source = \"$corpus/$part\"|" "$out/bench-$comp.toml" > "$out/part-$comp-$part.toml"
      sed -e "s|^OutFile .*|OutFile \"$out/part-nsis-$comp-$part.exe\"|" -e "s|^  File /r .*|  File /r \"$corpus/$part/*\"|" \
        "$out/nsis-$comp/bench.nsi" > "$out/part-$comp-$part.nsi"
    fi
    # shellcheck disable=SC2086
    data=$("$tool" ${MKSETUP_OPTS:-} --stub "$stub" -o "$out/part-$comp-$part.exe" "$out/part-$comp-$part.toml" |
           sed -n 's/.* \([0-9]*\) bytes of data.*/\1/p')
    makensis -V1 "$out/part-$comp-$part.nsi" >/dev/null
    printf '%s %-7s mksetup %10d bytes (file data %d), makensis %10d bytes\n' "$comp" "$part" \
      "$(stat -c %s "$out/part-$comp-$part.exe")" "$data" "$(stat -c %s "$out/part-nsis-$comp-$part.exe")"
  done
done
