#!/usr/bin/env bash
# LZMA benchmark: the shared benchmark payload built with mksetup (a Release build, the
# stub it takes by itself: the smallest variant that holds the setup's methods) in zlib,
# LZMA per file and solid LZMA (both with the x86 filter, which mksetup applies to programs by
# their content), and with the peer, makensis,
# in lzma and lzma-solid, side by side in one run: build time (one build each), setup
# size, the stub taken, and install time under Wine (ROUNDS rounds, each running every
# contender in turn, the order rotating from round to round; medians). Every install is
# checked (file count and bytes, the warm-up's files byte for byte): a failed install is
# never timed as a fast one. A mode this mksetup does not have yet (it rejects the
# project) is printed as "not available" and left out of the installs.
# Usage: bench/lzma_bench.sh [rounds, default 9]
# Needs the win32 preset built (the stub variants); builds mksetup (Release) like
# bench/build_bench.sh, and the NSIS installers with the shared peer-nsis.sh.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
rounds=${1:-9}
# shellcheck source=bench/shared.sh
. "$here/shared.sh"
corpus=$("$shared_bench/corpus.sh")
out=${BENCH_OUT:-/tmp/bench-lzma}
mkdir -p "$out"

stubs=$root/build/win32/src/startup
[ -f "$stubs/setup.exe" ] || { echo "lzma_bench.sh: build the win32 preset first ($stubs/setup.exe)" >&2; exit 2; }
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/bench" --target mksetup -j 5 >/dev/null
tool=$root/build/bench/tools/mksetup/mksetup
# The Release tool finds the win32 build's stubs from its own place (build/bench/...).

# Our modes: name, then the [compression] table's lines.
modes=(zlib lzma lzma-solid)
declare -A compression=(
  [zlib]='files = "zlib:9"'
  [lzma]='files = "lzma:9e"'
  [lzma-solid]=$'files = "lzma:9e"\nsolid = true'
)
peers=(lzma lzma-solid)

now() { date +%s.%N; }
# The stub a setup starts with: the variant whose bytes it begins with (the largest
# that matches, as a smaller one cannot be the start of a larger one's setup).
stub_of() {
  local best='' size=0 s n
  for s in "$stubs"/setup*.exe; do
    n=$(stat -c %s "$s")
    if [ "$n" -gt "$size" ] && cmp -s -n "$n" "$s" "$1"; then best=$(basename "$s") size=$n; fi
  done
  echo "${best:-?}"
}

summary=$out/builds.txt
: > "$summary"
contenders=()
for m in "${modes[@]}"; do
  cat > "$out/bench-$m.toml" <<TOML
product = "Bench"
folder.default = "C:\\\\bench-mksetup"
[compression]
${compression[$m]}
[uninstall]
program = false
[[file]]
source = "$corpus"
TOML
  rm -f "$out/setup-$m.exe"
  t0=$(now)
  if "$tool" -q -o "$out/setup-$m.exe" "$out/bench-$m.toml" 2> "$out/build-$m.log"; then
    t1=$(now)
    printf 'ours-%s %.2f %d %s\n' "$m" "$(echo "$t1 - $t0" | bc)" "$(stat -c %s "$out/setup-$m.exe")" \
      "$(stub_of "$out/setup-$m.exe")" >> "$summary"
    contenders+=("ours-$m")
  else
    echo "ours-$m not available ($(head -c 200 "$out/build-$m.log" | tr '\n' ' '))" >> "$summary"
  fi
done
for m in "${peers[@]}"; do
  # peer-nsis.sh builds (timed) and installs once in a prefix of its own.
  line=$(WINEPREFIX="$out/nsis-prefix" "$shared_bench/peer-nsis.sh" "$m" "$out/nsis-$m")
  build=$(echo "$line" | sed -n 's/.*build \([0-9.]*\) s.*/\1/p')
  printf 'nsis-%s %s %d makensis-stub:%s\n' "$m" "$build" "$(stat -c %s "$out/nsis-$m/setup-nsis.exe")" \
    "$(echo "$line" | sed -n 's/.*stub \([0-9]*\) bytes.*/\1/p')" >> "$summary"
  contenders+=("nsis-$m")
done

# One fresh prefix for the installs, its server kept running between the programs.
install_prefix

# Installs contender $1 into C:\bench\<name>; prints its wall seconds.
install_one() {
  local who=$1 compare=$2 rc=0 t0 t1 files bytes
  local dir=$bench/$who
  rm -rf "$bench"
  mkdir -p "$bench"
  t0=$(now)
  case $who in
    ours-*) wine "$out/setup-${who#ours-}.exe" /Q "/TC:\\bench\\$who" >/dev/null 2>&1 || rc=$? ;;
    nsis-*) wine "$out/nsis-${who#nsis-}/setup-nsis.exe" /S "/D=C:\\bench\\$who" >/dev/null 2>&1 || rc=$? ;;
  esac
  t1=$(now)
  files=$(find "$dir" -type f 2>/dev/null | wc -l)
  bytes=$(find "$dir" -type f -printf '%s\n' 2>/dev/null | awk '{s += $1} END {print s + 0}')
  if [ "$rc" != 0 ] || [ "$files" != "$want_files" ] || [ "$bytes" != "$want_bytes" ]; then
    echo "lzma_bench.sh: $who: exit $rc, $files files of $want_files, $bytes bytes of $want_bytes" >&2
    exit 1
  fi
  if [ "$compare" = 1 ] && ! diff -r -q "$corpus" "$dir" >&2; then
    echo "lzma_bench.sh: $who: the installed files differ from the payload" >&2
    exit 1
  fi
  echo "$t1 - $t0" | bc
}

results=$out/times.txt
: > "$results"
for who in "${contenders[@]}"; do install_one "$who" 1 >/dev/null; done  # warm-up, checked byte for byte
for ((r = 0; r < rounds; r++)); do
  for ((k = 0; k < ${#contenders[@]}; k++)); do
    who=${contenders[$(((k + r) % ${#contenders[@]}))]}
    echo "$r $who $(install_one "$who" 0)" >> "$results"
  done
done
rm -rf "$bench"

printf 'payload: %d files, %d bytes; %d rounds; %d cores; %s\n' "$want_files" "$want_bytes" "$rounds" "$(nproc)" \
  "$(wine --version)"
echo "stubs: $(cd "$stubs" && for s in setup*.exe; do printf '%s %d bytes; ' "$s" "$(stat -c %s "$s")"; done)"
python3 - "$summary" "$results" <<'PY'
import statistics, sys
builds, missing = {}, []
for line in open(sys.argv[1]):
    f = line.split()
    if "not available" in line:
        missing.append(line.strip())
    else:
        builds[f[0]] = (float(f[1]), int(f[2]), f[3])
times = {}
for line in open(sys.argv[2]):
    r, who, s = line.split()
    times.setdefault(who, {})[int(r)] = float(s)
med = {who: statistics.median(v.values()) for who, v in times.items()}
print(f"{'contender':22s} {'build s':>8s} {'setup bytes':>12s} {'install s':>9s}  stub")
for who, (b, size, stub) in builds.items():
    print(f"{who:22s} {b:8.2f} {size:12,d} {med.get(who, float('nan')):9.3f}  {stub}")
for m in missing:
    print(m)
# The goals against the peer's solid LZMA setup of the same run and the fixed references.
peer = "nsis-lzma-solid"
if peer in builds:
    for who in builds:
        if who.startswith("ours-lzma"):
            b, size, _ = builds[who]
            ratio = statistics.median(times[who][r] / times[peer][r] for r in times[who])
            print(f"{who}: build {builds[peer][0] / b:.1f}x faster than {peer}, setup {size - builds[peer][1]:+,d} bytes"
                  f" against it, {size - 19627092:+,d} against xz -9e, {size - 18898144:+,d} against xz x86 -9e;"
                  f" install ours/{peer} {ratio:.3f} (median of the rounds' ratios)")
for who in times:
    v = sorted(times[who].values())
    print(f"  {who:22s} min {v[0]:.3f} max {v[-1]:.3f}  " + " ".join(f"{x:.3f}" for x in times[who].values()))
PY
