#!/usr/bin/env bash
# Web setup benchmark: the shared benchmark payload in a zlib setup with volume files,
# installed under Wine (/Q) three ways in one run: from disk (the volumes beside the
# setup), fetched over HTTPS from a local server (tests/web/server.py, a root certificate
# made for the run in the prefix's trusted roots), and fetched over plain HTTP
# (allow-insecure-http). ROUNDS rounds, the order rotating; prints each one's median and
# the ratios to the disk install: the cost of fetching over a loopback link (the setup's
# download, digest and temporary copy, Wine's WinHTTP and TLS), not a network's speed.
# Every install is checked (file count and bytes; the first round's files byte for byte).
# Usage: bench/web_bench.sh [rounds, default 5] [volume size, default 8388608]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
rounds=${1:-5}
volume=${2:-8388608}
# shellcheck source=bench/shared.sh
. "$here/shared.sh"
corpus=$("$shared_bench/corpus.sh")
out=${BENCH_OUT:-/tmp/bench-web}
rm -rf "$out"
mkdir -p "$out/served" "$out/served-http" "$out/cert"
python=/usr/bin/python3
[ -x "$python" ] || python=python3

stub=$root/build/win32/src/startup/setup.exe
[ -f "$stub" ] || { echo "web_bench.sh: build the win32 preset first ($stub)" >&2; exit 2; }
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/bench" --target mksetup -j 8 >/dev/null
tool=$root/build/bench/tools/mksetup/mksetup

c=$out/cert
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$c/root.key" -out "$c/root.pem" -days 2 -subj "/CN=Bench Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$c/server.key" -out "$c/server.csr" -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' > "$c/ext.cnf"
openssl x509 -req -in "$c/server.csr" -CA "$c/root.pem" -CAkey "$c/root.key" -CAcreateserial -out "$c/server.pem" \
  -days 2 -extfile "$c/ext.cnf" 2>/dev/null

servers=()
serve() {  # serve FOLDER PORTFILE [--tls CERT KEY]: one mirror m1 of FOLDER
  local folder=$1 portfile=$2
  shift 2
  mkdir -p "$folder"
  "$python" "$root/tests/web/server.py" "$folder" "$portfile" "$out/requests.log" "$@" --mirror m1=files &
  servers+=($!)
  while [ ! -s "$portfile" ]; do sleep 0.1; done
}
serve "$out/served" "$out/https.port" --tls "$c/server.pem" "$c/server.key"
serve "$out/served-http" "$out/http.port"
trap 'kill "${servers[@]}" 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT

cat > "$out/bench.toml" <<TOML
product = "Bench"
folder.default = "C:\\\\bench-mksetup"
volume-size = $volume
allow-insecure-http = true
[compression]
files = "zlib:9"
[uninstall]
program = false
[[file]]
source = "$corpus"
TOML
mkdir -p "$out/disk" "$out/https" "$out/http"
"$tool" -q --stub "$stub" -o "$out/disk/bench.exe" "$out/bench.toml" \
  -D "volume-url=[\"https://localhost:$(cat "$out/https.port")/m1/{name}\"]"
cp "$out/disk/bench.exe" "$out/https/"
cp "$out/disk"/bench.D* "$out/served/"
"$tool" -q --stub "$stub" -o "$out/http/bench.exe" "$out/bench.toml" \
  -D "volume-url=[\"http://localhost:$(cat "$out/http.port")/m1/{name}\"]"
# The two program files differ in their templates, so their data may be cut elsewhere:
# each build's volumes are served by its own server.
mv "$out/http"/bench.D* "$out/served-http/"
volumes=$(ls "$out/disk" | grep -c '\.D[0-9][0-9]$')

install_prefix
"$python" "$root/tests/web/trust.py" "$c/root.pem" "$out/root.reg"
wine regedit /S "Z:$(printf '%s' "$out/root.reg" | tr / '\\')"  # the server stays up (install_prefix)

run() {  # run NAME COMPARE: one install; prints its wall seconds
  local name=$1 compare=$2 t0 t1 rc=0 dir files bytes
  rm -rf "$bench"
  mkdir -p "$bench"
  t0=$(date +%s.%N)
  wine "$out/$name/bench.exe" /Q "/TC:\\bench\\$name" >/dev/null 2>&1 || rc=$?
  t1=$(date +%s.%N)
  dir=$bench/$name
  files=$(find "$dir" -type f 2>/dev/null | wc -l)
  bytes=$(find "$dir" -type f -printf '%s\n' 2>/dev/null | awk '{s += $1} END {print s + 0}')
  if [ "$rc" != 0 ] || [ "$files" != "$want_files" ] || [ "$bytes" != "$want_bytes" ]; then
    echo "web_bench.sh: $name: exit $rc, $files files of $want_files, $bytes bytes of $want_bytes" >&2
    exit 1
  fi
  if [ "$compare" = 1 ] && ! diff -r -q "$corpus" "$dir" >&2; then
    echo "web_bench.sh: $name: the installed files differ from the payload" >&2
    exit 1
  fi
  echo "$t1 - $t0" | bc
}

results=$out/times.txt
: > "$results"
contenders=(disk https http)
for who in "${contenders[@]}"; do run "$who" 1 >/dev/null; done
for ((r = 0; r < rounds; r++)); do
  for ((k = 0; k < ${#contenders[@]}; k++)); do
    who=${contenders[$(((k + r) % ${#contenders[@]}))]}
    echo "$r $who $(run "$who" 0)" >> "$results"
  done
done
rm -rf "$bench"
fetched=$(grep -c ' 200$' "$out/requests.log" || true)
printf 'payload: %d files, %d bytes; %d volume files of %d bytes; %d rounds; %d requests answered; %s\n' \
  "$want_files" "$want_bytes" "$volumes" "$volume" "$rounds" "$fetched" "$(wine --version)"
"$python" - "$results" <<'PY'
import statistics, sys
t = {}
for line in open(sys.argv[1]):
    r, who, s = line.split()
    t.setdefault(who, {})[int(r)] = float(s)
med = {who: statistics.median(v.values()) for who, v in t.items()}
ratio = lambda a: statistics.median(t[a][r] / t["disk"][r] for r in t[a])
print(f"median: disk {med['disk']:.3f} s, https {med['https']:.3f} s, http {med['http']:.3f} s;"
      f" https/disk {ratio('https'):.3f}, http/disk {ratio('http'):.3f}")
for who in t:
    v = sorted(t[who].values())
    print(f"  {who:5s} min {v[0]:.3f} max {v[-1]:.3f}  " + " ".join(f"{x:.3f}" for x in t[who].values()))
PY
