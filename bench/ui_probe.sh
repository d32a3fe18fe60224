#!/usr/bin/env bash
# The wizard's responsiveness while a large file is installed: builds a setup carrying
# one 200 MiB file of real data (a tar of /usr/include, then the compiler and LLVM
# libraries) for zlib and for bzip2, runs each under Wine in Xvfb with bench/ui_probe.exe
# (which walks the wizard to the installing page and times the frame's replies), and
# prints the probe's figures: the idle page first (the floor), then the installation.
# Usage: bench/ui_probe.sh [zlib|bzip2|both] [rounds, default 1]
# PROBE_INTERVAL (ms, default 5): the probe's pace; 1000 times the installation nearly alone.
# Needs the native preset (mksetup) and the win32 preset (the stub and ui_probe.exe).
# The data and the setups are made once in BENCH_OUT (default /tmp/tarnel-ui-probe).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
which=${1:-both}
rounds=${2:-1}
out=${BENCH_OUT:-/tmp/tarnel-ui-probe}
tool=$root/build/native/tools/mksetup/mksetup
stub=$root/build/win32/src/startup/setup.exe
probe=$root/build/win32/bench/ui_probe.exe
for f in "$tool" "$stub" "$probe"; do
  [ -f "$f" ] || { echo "ui_probe.sh: $f is missing: build the native and win32 presets" >&2; exit 2; }
done
mkdir -p "$out"

size=$((200 << 20))
payload=$out/payload.bin
if [ ! -f "$payload" ] || [ "$(stat -c %s "$payload")" != "$size" ]; then
  { tar -C / --sort=name -cf - usr/include 2>/dev/null
    cat /usr/lib/gcc/x86_64-linux-gnu/12/cc1plus /usr/lib/x86_64-linux-gnu/libLLVM-1[45].so.1
  } | head -c "$size" > "$payload.part"
  [ "$(stat -c %s "$payload.part")" = "$size" ] || { echo "ui_probe.sh: not enough data for the payload" >&2; exit 2; }
  mv "$payload.part" "$payload"
fi

winpath() { echo "Z:$1" | tr / '\\'; }

for comp in zlib bzip2; do
  [ "$which" = both ] || [ "$which" = "$comp" ] || continue
  setup=$out/setup-$comp.exe
  if [ ! -f "$setup" ] || [ "$setup" -ot "$stub" ]; then
    # smallest = false: the file keeps the method asked for.
    cat > "$out/probe-$comp.toml" <<TOML
product = "Probe"
pages = ["welcome", "ready", "installing", "finished"]
folder.default = "C:\\\\probe-$comp"
[compression]
files = "$comp:9"
smallest = false
[uninstall]
program = false
[[file]]
source = "$payload"
TOML
    "$tool" -q --stub "$stub" -o "$setup" "$out/probe-$comp.toml"
  fi
  for round in $(seq "$rounds"); do
    prefix=$out/wineprefix
    "$root/scripts/wine-prefix.sh" "$prefix"
    report=$out/report-$comp.txt
    rm -f "$report"
    # A virtual desktop as in the wizard tests: windows get frames without a window manager.
    WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d" \
      xvfb-run -a -s "-screen 0 1024x768x24" \
      wine explorer "/desktop=probe$$,1024x768" "$probe" "$(winpath "$setup")" "$(winpath "$report")" 3 "${PROBE_INTERVAL:-5}" \
      >/dev/null 2>&1 || true
    WINEPREFIX=$prefix wineserver -w
    echo "== $comp ($(stat -c %s "$setup") bytes), round $round"
    if [ -s "$report" ]; then cat "$report"; else echo "no report from the probe"; fi
    installed=$prefix/drive_c/probe-$comp/payload.bin
    if cmp -s "$payload" "$installed"; then echo "installed file: identical"; else echo "installed file: DIFFERS or missing"; fi
  done
done
