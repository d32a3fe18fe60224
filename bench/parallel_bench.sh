#!/usr/bin/env bash
# Parallel installation benchmark: the shared payload installed under Wine, in one run, by
# our setup decoding ahead on worker threads (the default on a machine of several cores),
# by the same setup on one thread (TARNEL_PARALLEL=0), by NSIS, and by the two floors: the
# decode floor (install_floor.exe: each stream decoded into its file with plain calls, one
# thread) and the write floor (write_floor.exe: the files written from memory, same names
# and times; its time is the program's wall time less its loading of the files). For zlib,
# bzip2 and solid LZMA (lzma:9e; NSIS: /SOLID lzma). ROUNDS rounds, each running every
# contender once, the order rotating from round to round; medians, ratios as the median
# of the round-by-round ratios, and each contender's memory peak (the largest resident
# size, /usr/bin/time). Every install is checked (files and bytes; the warm-up's byte for
# byte against the payload).
#   bench/parallel_bench.sh [rounds, default 9] [methods, default "zlib bzip2 lzma"]
# Needs the win32 preset built (the stub, install_floor.exe, write_floor.exe) and makensis.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
rounds=${1:-9}
methods=${2:-zlib bzip2 lzma}
# shellcheck source=bench/shared.sh
. "$here/shared.sh"
corpus=$("$shared_bench/corpus.sh")
out=${BENCH_OUT:-/tmp/bench-parallel}
mkdir -p "$out"
stub=$root/build/win32/src/startup/setup.exe
floor=$root/build/win32/bench/install_floor.exe
writer=$root/build/win32/bench/write_floor.exe
for f in "$stub" "$floor" "$writer"; do
  [ -f "$f" ] || { echo "parallel_bench.sh: build the win32 preset first ($f)" >&2; exit 2; }
done
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/bench" --target mksetup -j 4 >/dev/null
tool=$root/build/bench/tools/mksetup/mksetup

for m in $methods; do
  case $m in
    zlib) lines='files = "zlib:9"' peer=zlib ;;
    bzip2) lines='files = "bzip2:9"' peer=bzip2 ;;
    lzma) lines=$'files = "lzma:9e"\nsolid = true' peer=lzma-solid ;;
    *) echo "parallel_bench.sh: unknown method $m" >&2; exit 2 ;;
  esac
  cat > "$out/bench-$m.toml" <<TOML
product = "Bench"
folder.default = "C:\\\\bench-mksetup"
[compression]
$lines
[uninstall]
program = false
[[file]]
source = "$corpus"
TOML
  "$tool" -q --stub "$stub" -o "$out/setup-$m.exe" "$out/bench-$m.toml"
  if [ ! -f "$out/nsis-$peer/setup-nsis.exe" ] || [ -n "${REBUILD:-}" ]; then
    WINEPREFIX="$out/nsis-prefix" "$shared_bench/peer-nsis.sh" "$peer" "$out/nsis-$peer" >/dev/null
  fi
  ln -sf "$out/nsis-$peer/setup-nsis.exe" "$out/nsis-$m.exe"
done

install_prefix
corpus_win=$(printf 'Z:%s' "$corpus" | tr / '\\')

# Runs one install into C:\bench\<name>; prints wall seconds and peak KiB. The write floor's
# loading is taken off its time.
run() {
  local name=$1 compare=$2; shift 2
  rm -rf "$bench"
  mkdir -p "$bench"
  local t0 t1 rc=0 dir=$bench/$name files bytes load=0 peak
  t0=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$out/peak.txt" wine "$@" > "$out/stdout.txt" 2>/dev/null || rc=$?
  t1=$(date +%s.%N)
  peak=$(tail -1 "$out/peak.txt")
  [ "$name" != write ] || load=$(awk '$1 == "load" { print $2 }' "$out/stdout.txt" | tr -d '\r')
  files=$(find "$dir" -type f 2>/dev/null | wc -l)
  bytes=$(find "$dir" -type f -printf '%s\n' 2>/dev/null | awk '{s += $1} END {print s + 0}')
  if [ "$rc" != 0 ] || [ "$files" != "$want_files" ] || [ "$bytes" != "$want_bytes" ]; then
    echo "parallel_bench.sh: $name: exit $rc, $files files of $want_files, $bytes bytes of $want_bytes" >&2
    exit 1
  fi
  if [ "$compare" = 1 ] && ! diff -r -q "$corpus" "$dir" >&2; then
    echo "parallel_bench.sh: $name: the installed files differ from the payload" >&2
    exit 1
  fi
  echo "$(echo "$t1 - $t0 - ${load:-0}" | bc) $peak"
}

install_one() {  # install_one CONTENDER COMPARE (for $m)
  case $1 in
    ours) TARNEL_PARALLEL= run ours "$2" "$out/setup-$m.exe" /Q '/TC:\bench\ours' ;;
    one) TARNEL_PARALLEL=0 run one "$2" "$out/setup-$m.exe" /Q '/TC:\bench\one' ;;
    nsis) run nsis "$2" "$out/nsis-$m.exe" /S '/D=C:\bench\nsis' ;;
    decode) run decode "$2" "$floor" "$out/setup-$m.exe" 'C:\bench\decode' ;;
    write) run write "$2" "$writer" "$out/setup-$m.exe" "$corpus_win" 'C:\bench\write' ;;
  esac
}

results=$out/times.txt
: > "$results"
contenders=(ours one nsis decode write)
for m in $methods; do
  for who in "${contenders[@]}"; do install_one "$who" 1 >/dev/null; done
  for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < ${#contenders[@]}; k++)); do
      who=${contenders[$(((k + r) % ${#contenders[@]}))]}
      echo "$m $r $who $(install_one "$who" 0)" >> "$results"
    done
  done
done
rm -rf "$bench"

printf 'payload: %d files, %d bytes; %d rounds; %d cores; %s\n' "$want_files" "$want_bytes" "$rounds" "$(nproc)" \
  "$(wine --version)"
for m in $methods; do printf '%s: setup %d bytes\n' "$m" "$(stat -c %s "$out/setup-$m.exe")"; done
python3 - "$results" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
names = {"ours": "ours, decoded ahead", "one": "ours, one thread", "nsis": "NSIS", "decode": "decode floor",
         "write": "write floor"}
print("| method | " + " | ".join(names.values()) + " | ours / NSIS | ours / write floor | ours / one thread |")
print("|---" * 9 + "|")
peaks = {}
for m in dict.fromkeys(r[0] for r in rows):
    t, mem = {}, {}
    for c, r, who, s, kib in rows:
        if c == m:
            t.setdefault(who, {})[int(r)] = float(s)
            mem.setdefault(who, []).append(int(kib))
    med = {who: statistics.median(v.values()) for who, v in t.items()}
    def ratio(a, b):
        return statistics.median(t[a][r] / t[b][r] for r in t[a])
    print(f"| {m} | " + " | ".join(f"{med[w]:.3f} s" for w in names) +
          f" | {ratio('ours', 'nsis'):.3f} | {ratio('ours', 'write'):.3f} | {ratio('ours', 'one'):.3f} |")
    peaks[m] = {w: statistics.median(mem[w]) / 1024 for w in names}
print()
print("memory peak (median of the rounds, MiB):")
for m, p in peaks.items():
    print(f"  {m}: " + ", ".join(f"{names[w]} {p[w]:.1f}" for w in names))
PY
