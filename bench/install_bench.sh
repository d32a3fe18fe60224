#!/usr/bin/env bash
# Installation benchmark: installs the shared benchmark payload under Wine with our setup
# (/Q), with the peer's installer (NSIS, /S) and with the floor (bench/install_floor.cpp:
# the same streams decoded into files with plain file calls; "steps": the floor with the
# system requests the setup must make for each file besides), for zlib and for bzip2, in
# one run: ROUNDS rounds, each running every contender in turn (the order rotates from
# round to round), and prints each one's median and the ratios. Every install is checked (file
# count and bytes, and the first round's files byte for byte): a failed install is never
# timed as a fast one.
# Usage: bench/install_bench.sh [zlib|bzip2|both] [rounds, default 7]
# BASELINE_STUB=path/to/setup.exe adds a fourth contender, "before": the same setup made
# with that stub (an earlier build), for before/after figures from the same run.
# Needs the win32 preset built (the stub and install_floor.exe); builds mksetup (Release)
# and the setups like bench/build_bench.sh, and the NSIS installers with the shared
# peer-nsis.sh (bench/shared.sh finds it) when they are missing (REBUILD=1 remakes them).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
which=${1:-both}
rounds=${2:-7}
# shellcheck source=bench/shared.sh
. "$here/shared.sh"
corpus=$("$shared_bench/corpus.sh")
out=${BENCH_OUT:-/tmp/bench-install}
mkdir -p "$out"

stub=$root/build/win32/src/startup/setup.exe
floor=$root/build/win32/bench/install_floor.exe
for f in "$stub" "$floor"; do
  [ -f "$f" ] || { echo "install_bench.sh: build the win32 preset first ($f)" >&2; exit 2; }
done
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/bench" --target mksetup -j 8 >/dev/null
tool=$root/build/bench/tools/mksetup/mksetup

comps=()
for comp in zlib bzip2; do
  [ "$which" = both ] || [ "$which" = "$comp" ] || continue
  comps+=("$comp")
  # Our setup: always made again (about a second), so it carries the current stub.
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
  "$tool" -q --stub "$stub" -o "$out/setup-$comp.exe" "$out/bench-$comp.toml"
  if [ -n "${BASELINE_STUB:-}" ]; then
    "$tool" -q --stub "$BASELINE_STUB" -o "$out/before-$comp.exe" "$out/bench-$comp.toml"
  fi
  if [ ! -f "$out/nsis-$comp/setup-nsis.exe" ] || [ -n "${REBUILD:-}" ]; then
    WINEPREFIX="$out/nsis-prefix" "$shared_bench/peer-nsis.sh" "$comp" "$out/nsis-$comp" >/dev/null
  fi
done

# One fresh prefix for the whole run, its server kept running between the programs.
install_prefix

# Runs one install into C:\bench\<name>; prints its wall seconds. Fails the whole run when
# the program fails or its folder does not hold the payload (byte for byte when asked).
run() {
  local name=$1 compare=$2; shift 2
  rm -rf "$bench"
  mkdir -p "$bench"
  local t0 t1 rc=0
  t0=$(date +%s.%N)
  wine "$@" >/dev/null 2>&1 || rc=$?
  t1=$(date +%s.%N)
  local dir=$bench/$name files bytes
  files=$(find "$dir" -type f 2>/dev/null | wc -l)
  bytes=$(find "$dir" -type f -printf '%s\n' 2>/dev/null | awk '{s += $1} END {print s + 0}')
  if [ "$rc" != 0 ] || [ "$files" != "$want_files" ] || [ "$bytes" != "$want_bytes" ]; then
    echo "install_bench.sh: $name: exit $rc, $files files of $want_files, $bytes bytes of $want_bytes" >&2
    exit 1
  fi
  if [ "$compare" = 1 ] && ! diff -r -q "$corpus" "$dir" >&2; then
    echo "install_bench.sh: $name: the installed files differ from the payload" >&2
    exit 1
  fi
  echo "$t1 - $t0" | bc
}

# One install of a contender for $comp.
install_one() {
  case $1 in
    ours) run ours "$2" "$out/setup-$comp.exe" /Q '/TC:\bench\ours' ;;
    before) run before "$2" "$out/before-$comp.exe" /Q '/TC:\bench\before' ;;
    nsis) run nsis "$2" "$out/nsis-$comp/setup-nsis.exe" /S '/D=C:\bench\nsis' ;;
    floor) run floor "$2" "$floor" "$out/setup-$comp.exe" 'C:\bench\floor' ;;
    steps) run steps "$2" "$floor" --steps "$out/setup-$comp.exe" 'C:\bench\steps' ;;
  esac
}

results=$out/times.txt
: > "$results"
for comp in "${comps[@]}"; do
  contenders=(ours nsis floor steps)
  [ -z "${BASELINE_STUB:-}" ] || contenders+=(before)
  # A warm-up of each, not counted (the programs and the payload in the page cache),
  # with the installed files compared byte for byte.
  for who in "${contenders[@]}"; do install_one "$who" 1 >/dev/null; done
  for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < ${#contenders[@]}; k++)); do
      who=${contenders[$(((k + r) % ${#contenders[@]}))]}
      t=$(install_one "$who" 0)
      echo "$comp $r $who $t" >> "$results"
    done
  done
done
rm -rf "$bench"

printf 'payload: %d files, %d bytes; %d rounds; %d cores; %s\n' "$want_files" "$want_bytes" "$rounds" "$(nproc)" \
  "$(wine --version)"
python3 - "$results" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
for comp in dict.fromkeys(r[0] for r in rows):
    t = {}
    for c, r, who, s in rows:
        if c == comp:
            t.setdefault(who, {})[int(r)] = float(s)
    med = {who: statistics.median(v.values()) for who, v in t.items()}
    # The ratio round by round (the contenders ran next to each other), then its median.
    def ratio(a, b):
        return statistics.median(t[a][r] / t[b][r] for r in t[a])
    print(f"{comp}: median ours {med['ours']:.3f} s, nsis {med['nsis']:.3f} s, floor {med['floor']:.3f} s;"
          f" ours/nsis {ratio('ours', 'nsis'):.3f}, ours/floor {ratio('ours', 'floor'):.3f},"
          f" nsis/floor {ratio('nsis', 'floor'):.3f}")
    print(f"  floor with the setup's steps {med['steps']:.3f} s: steps/floor {ratio('steps', 'floor'):.3f},"
          f" ours/steps {ratio('ours', 'steps'):.3f}")
    if "before" in t:
        print(f"  before {med['before']:.3f} s: before/nsis {ratio('before', 'nsis'):.3f},"
              f" before/floor {ratio('before', 'floor'):.3f}, ours/before {ratio('ours', 'before'):.3f}")
    for who in t:
        v = sorted(t[who].values())
        print(f"  {who:6s} min {v[0]:.3f} max {v[-1]:.3f}  " + " ".join(f"{x:.3f}" for x in t[who].values()))
PY
