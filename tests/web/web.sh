#!/bin/sh
# Web setups under Wine: setups built by the native mksetup whose volume files are fetched
# from a local server (server.py) over HTTPS, with a root certificate made for the run and
# put into the prefix's trusted roots (trust.py); one case over plain HTTP with
# allow-insecure-http. Each case runs in a fresh prefix of its own; the installed files are
# compared byte for byte with their sources, and the server's request log shows what was
# fetched.
#
#   web.sh CASE MKSETUP STUB WORKDIR [CANCEL_DRIVER]
#
# CASE: install (every volume fetched, nothing left in the temporary folder), mirror_404
# and mirror_tamper (the first mirror answers 404 or a changed file: the second gives it),
# resume (the connection is cut half-way: a range request goes on), tampered (every
# mirror's file is changed: exit 44, nothing installed, nothing left), offline (the
# volumes beside the setup: no request at all), redirect (a redirect from https to http
# is refused: exit 43), skipped (a volume holding only an item this system skips is not
# fetched), components (files of an unchosen component, between chosen ones in the project,
# lie together in the data, and the volumes holding only them are not fetched), insecure (http:// refused by the builder unless allow-insecure-http; then
# installed over plain HTTP), cancel (the wizard's Cancel while a volume is half fetched:
# the partial file goes, nothing installed is left).
set -eu
case_name=$1 mksetup=$2 stub=$3 work=$4 driver=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=python3

fail() {
  echo "FAIL ($case_name): $*" >&2
  for f in "$work"/logs/*.log "$work/requests.log"; do
    [ -f "$f" ] && { echo "--- $(basename "$f")" >&2; tr -d '\r' < "$f" >&2; }
  done
  exit 1
}

[ -x "$mksetup" ] || fail "no native mksetup at $mksetup: build the native preset first"
[ -f "$stub" ] || fail "no setup stub at $stub"

rm -rf "$work"
mkdir -p "$work/src" "$work/logs" "$work/snap" "$work/served" "$work/run"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  server_pid=
}
trap 'status=$?; stop_server; end_case $status' EXIT
# shellcheck source=tests/support/wine.sh
. "$root/tests/support/wine.sh"

# Incompressible bytes, the same on every run (a linear congruential generator).
noise() {
  LC_ALL=C awk -v n="$1" -v x="$2" 'BEGIN { for (i = 0; i < n; i++) { x = (x * 69069 + 1) % 4294967296; printf "%c", int(x / 16777216) } }'
}

s=$work/src
printf 'MZ web program\r\n' > "$s/app.exe"
noise 400000 4242 > "$s/data.bin"
seq 1 60000 > "$s/guide.txt"
noise 1000000 99 > "$s/old.bin"
noise 150000 7 > "$s/tail.bin"
cat > "$s/web.toml" <<'TOML'
product = "Web Product"
volume-size = 200000

[compression]
files = "zlib:9"

[[file]]
source = "app.exe"

[[file]]
source = "data.bin"
target = "bin"

[[file]]
source = "guide.txt"
target = "Documentation"
TOML
# The skipped case: an item for the 9x family alone between two others; its data fills
# whole volumes that an NT system never needs.
cat > "$s/skip.toml" <<'TOML'
product = "Web Product"
volume-size = 200000

[compression]
files = "zlib:9"

[[file]]
source = "app.exe"

[[file]]
source = "old.bin"
os = ["9x"]

[[file]]
source = "tail.bin"
TOML
# The components case: files of the docs component between files of none, each smaller
# than a volume, so that in the project's order every volume would hold some of both.
cat > "$s/comp.toml" <<'TOML'
product = "Web Product"
volume-size = 200000

[compression]
files = "zlib:9"

[[component]]
id = "docs"
TOML
for k in 1 2 3 4; do
  noise 150000 "$k" > "$s/part$k.bin"
  noise 150000 "$((k + 10))" > "$s/doc$k.bin"
  printf '[[file]]\nsource = "part%d.bin"\n\n[[file]]\nsource = "doc%d.bin"\ncomponent = "docs"\n\n' "$k" "$k" >> "$s/comp.toml"
done

# ---- The certificates: a root made for this run, the server's certificate from it -------------

make_certificates() {
  local c=$work/cert
  mkdir -p "$c"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$c/root.key" -out "$c/root.pem" -days 2 \
    -subj "/CN=Web Test Root $$" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null || fail "openssl could not make the root"
  openssl req -newkey rsa:2048 -nodes -keyout "$c/server.key" -out "$c/server.csr" -subj "/CN=localhost" \
    2>/dev/null || fail "openssl could not make the server's request"
  printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' > "$c/ext.cnf"
  openssl x509 -req -in "$c/server.csr" -CA "$c/root.pem" -CAkey "$c/root.key" -CAcreateserial \
    -out "$c/server.pem" -days 2 -extfile "$c/ext.cnf" 2>/dev/null || fail "openssl could not sign the server's certificate"
}

# The root into the prefix's trusted roots (the machine store, as Windows keeps it).
trust_root() {
  "$python" "$here/trust.py" "$work/cert/root.pem" "$work/root.reg" || fail "cannot write the root's .reg file"
  wine regedit /S "$(winpath "$work/root.reg")" || fail "regedit could not import the root"
  wineserver -w
}

# start_server [--tls] --mirror NAME=MODE ...: serves $work/served; $port is its port.
start_server() {
  local tls=
  if [ "$1" = --tls ]; then tls="--tls $work/cert/server.pem $work/cert/server.key"; shift; fi
  rm -f "$work/port"
  : > "$work/requests.log"
  # shellcheck disable=SC2086
  "$python" "$here/server.py" "$work/served" "$work/port" "$work/requests.log" $tls "$@" &
  server_pid=$!
  local n=0
  while [ ! -s "$work/port" ]; do
    n=$((n + 1))
    [ "$n" -le 600 ] || fail "the server did not start"
    kill -0 "$server_pid" 2>/dev/null || fail "the server ended"
    sleep 0.1
  done
  port=$(cat "$work/port")
}

# build PROJECT URLS [-D ...]: the setup in $work/built, its volumes also in $work/served,
# the program file alone in $work/run.
build() {
  local project=$1 urls=$2
  shift 2
  rm -rf "$work/built"
  mkdir -p "$work/built"
  "$mksetup" "$s/$project" -o "$work/built/web.exe" --stub "$stub" -D "volume-url=$urls" "$@" \
    > "$work/logs/mksetup.log" 2>&1 || fail "mksetup failed"
  [ -f "$work/built/web.D02" ] || fail "mksetup wrote fewer than two volume files"
  cp "$work/built"/web.D* "$work/served/"
  cp "$work/built/web.exe" "$work/run/"
  volumes=$(ls "$work/built" | grep -c '\.D[0-9][0-9]$')
}

install_quietly() {  # the exit code in $rc
  run setup "$(winpath "$work/run/web.exe")" /Q /T"C:\\Web Product"
}

target="$WINEPREFIX/drive_c/Web Product"
expect_installed() {
  [ "$rc" -eq 0 ] || fail "the setup exited with $rc"
  cmp -s "$s/app.exe" "$target/app.exe" || fail "app.exe differs from its source"
  cmp -s "$s/data.bin" "$target/bin/data.bin" || fail "bin/data.bin differs from its source"
  cmp -s "$s/guide.txt" "$target/Documentation/guide.txt" || fail "Documentation/guide.txt differs from its source"
}

# Nothing fetched stays in the temporary folder.
expect_no_downloads_left() {
  local left
  left=$(find "$WINEPREFIX/drive_c" -name 'web.D[0-9][0-9]' | head -n 5)
  [ -z "$left" ] || fail "downloaded volumes were left: $left"
}

# requests_for VOLUME: the request log's lines for it ("MIRROR RANGE STATUS").
requests_for() { awk -v v="$1" '$2 ~ "/" v "$" { print $1, $3, $4 }' "$work/requests.log"; }

each_volume() {  # each_volume FUNCTION: calls it with web.D01 ... for every volume built
  local k=1
  while [ "$k" -le "$volumes" ]; do
    "$1" "$(printf 'web.D%02d' "$k")"
    k=$((k + 1))
  done
}

make_certificates
prepare_prefix
trust_root
snapshot before

case $case_name in
  install)
    start_server --tls --mirror m1=files
    build web.toml "[\"https://localhost:$port/m1/{name}\"]"
    install_quietly
    expect_installed
    expect_no_downloads_left
    one() { [ "$(requests_for "$1")" = "m1 - 200" ] || fail "$1 was not fetched once, whole: $(requests_for "$1")"; }
    each_volume one
    [ "$(tr -d '\r' < "$work/logs/setup.log" |
        grep -c '^download: https://localhost:[0-9]*/m1/web\.D[0-9][0-9]: [0-9]* bytes in [0-9]* ms, complete, digest matches (HTTP 200)$')" \
        -eq "$volumes" ] || fail "the run log does not name each download"
    ;;
  mirror_404 | mirror_tamper)
    mode=${case_name#mirror_}
    start_server --tls --mirror m1="$mode" --mirror m2=files
    build web.toml "[\"https://localhost:$port/m1/{name}\", \"https://localhost:$port/m2/{name}\"]"
    install_quietly
    expect_installed
    expect_no_downloads_left
    status=404
    [ "$mode" = tamper ] && status=200
    two() {
      [ "$(requests_for "$1" | tr '\n' ' ')" = "m1 - $status m2 - 200 " ] ||
        fail "$1: not the first mirror and then the second: $(requests_for "$1" | tr '\n' ' ')"
    }
    each_volume two
    if [ "$mode" = tamper ]; then
      grep -q 'web.D01: .*digest does not match' "$work/logs/setup.log" || fail "the run log does not name the mismatch"
    fi
    ;;
  resume)
    start_server --tls --mirror m1=cut
    build web.toml "[\"https://localhost:$port/m1/{name}\"]"
    install_quietly
    expect_installed
    expect_no_downloads_left
    resumed() {
      local size half
      size=$(stat -c %s "$work/built/$1")
      half=$((size / 2))
      [ "$(requests_for "$1" | tr '\n' ' ')" = "m1 - 200 m1 bytes=$half- 206 " ] ||
        fail "$1: not cut at $half and then asked for from there: $(requests_for "$1" | tr '\n' ' ')"
    }
    each_volume resumed
    ;;
  tampered)
    start_server --tls --mirror m1=tamper --mirror m2=tamper
    build web.toml "[\"https://localhost:$port/m1/{name}\", \"https://localhost:$port/m2/{name}\"]"
    install_quietly
    [ "$rc" -eq 44 ] || fail "a setup whose every mirror gives a changed volume exited with $rc, not 44"
    grep -q 'installation failed: result 44: The downloaded file web.D01 is not the one' "$work/logs/setup.log" ||
      fail "the run log does not name the changed volume"
    [ ! -e "$target" ] || fail "the installation folder was left"
    snapshot after
    same_as_before after
    ;;
  offline)
    start_server --tls --mirror m1=files
    build web.toml "[\"https://localhost:$port/m1/{name}\"]"
    cp "$work/built"/web.D* "$work/run/"
    install_quietly
    expect_installed
    [ ! -s "$work/requests.log" ] || fail "the server was asked although every volume lay beside the setup"
    ! grep -q '^download:' "$work/logs/setup.log" || fail "the run log names a download"
    ;;
  redirect)
    start_server --tls --mirror m1=redirect-http
    build web.toml "[\"https://localhost:$port/m1/{name}\"]"
    install_quietly
    [ "$rc" -eq 43 ] || fail "a setup redirected to http exited with $rc, not 43"
    grep -q '^download: https://localhost:[0-9]*/m1/web.D01: 0 bytes in [0-9]* ms, refused (HTTP 302)' \
      "$work/logs/setup.log" || fail "the run log does not show the refused redirect"
    grep -q 'm-plain' "$work/requests.log" && fail "the redirect to http was followed"
    [ ! -e "$target" ] || fail "the installation folder was left"
    snapshot after
    same_as_before after
    ;;
  skipped)
    start_server --tls --mirror m1=files
    build skip.toml "[\"https://localhost:$port/m1/{name}\"]"
    install_quietly
    [ "$rc" -eq 0 ] || fail "the setup exited with $rc"
    cmp -s "$s/app.exe" "$target/app.exe" || fail "app.exe differs from its source"
    cmp -s "$s/tail.bin" "$target/tail.bin" || fail "tail.bin differs from its source"
    [ ! -e "$target/old.bin" ] || fail "the 9x item was installed"
    fetched=$(awk '{ print $2 }' "$work/requests.log" | sort -u | wc -l)
    # old.bin's 1,000,000 bytes lie over at least four whole volumes of 200,000.
    [ "$fetched" -le $((volumes - 4)) ] || fail "$fetched of $volumes volumes were fetched; the skipped item's are not needed"
    expect_no_downloads_left
    ;;
  components)
    start_server --tls --mirror m1=files
    build comp.toml "[\"https://localhost:$port/m1/{name}\"]"
    run setup "$(winpath "$work/run/web.exe")" /Q /T"C:\\Web Product" '/COMPONENTS=!docs'
    [ "$rc" -eq 0 ] || fail "the setup exited with $rc"
    for k in 1 2 3 4; do
      cmp -s "$s/part$k.bin" "$target/part$k.bin" || fail "part$k.bin differs from its source"
      [ ! -e "$target/doc$k.bin" ] || fail "doc$k.bin is installed, but docs is not chosen"
    done
    fetched=$(awk '{ print $2 }' "$work/requests.log" | sort -u | wc -l)
    # The docs' 600,000 bytes lie together over at least two whole volumes of 200,000.
    [ "$fetched" -le $((volumes - 2)) ] || fail "$fetched of $volumes volumes were fetched; the docs' are not needed"
    expect_no_downloads_left
    ;;
  insecure)
    start_server --mirror m1=files
    if "$mksetup" "$s/web.toml" -o "$work/built-refused.exe" --stub "$stub" \
        -D "volume-url=[\"http://localhost:$port/m1/{name}\"]" > "$work/logs/refused.log" 2>&1; then
      fail "mksetup accepted an http:// template without allow-insecure-http"
    fi
    grep -q 'only https:// addresses are accepted (http:// needs allow-insecure-http = true)' "$work/logs/refused.log" ||
      fail "mksetup's refusal does not say why"
    [ ! -e "$work/built-refused.exe" ] || fail "mksetup wrote a setup it refused"
    build web.toml "[\"http://localhost:$port/m1/{name}\"]" -D allow-insecure-http=true
    install_quietly
    expect_installed
    expect_no_downloads_left
    ;;
  cancel)
    [ -n "$DISPLAY" ] || fail "the cancel case needs a display (xvfb-run)"
    start_server --tls --mirror m1=stall
    build web.toml "[\"https://localhost:$port/m1/{name}\"]"
    rc=0
    # Cancel once half of the first volume (100,000 of its 200,000 bytes: 97 KB) has arrived
    # and the server holds the rest back.
    wine "$driver" "97 of 195 KB" "$(winpath "$work/run/web.exe")" /L"$(winpath "$work/logs/setup.log")" > "$work/logs/driver.log" 2>&1 || rc=$?
    touch "$work/served/release"  # the server's stalled answer ends
    wineserver -w
    tr -d '\r' < "$work/logs/driver.log" > "$work/driver.txt"
    grep -q '^progress: Downloading web\.D01: 97 of 195 KB ([0-9]* KB/s, [0-9]* s left)$' "$work/driver.txt" ||
      fail "the installing page showed no download progress: $(cat "$work/driver.txt")"
    grep -q '^question: Files are still being installed' "$work/driver.txt" || fail "no stop question was answered"
    # A cancel in the wizard ends as it does for a setup without downloads: code 0, the run
    # log saying so.
    [ "$rc" -eq 0 ] || fail "the cancelled setup exited with $rc: $(cat "$work/driver.txt")"
    tr -d '\r' < "$work/logs/setup.log" | grep -q '^installation cancelled$' || fail "the run log does not say cancelled"
    grep -q '^download: https://localhost:[0-9]*/m1/web.D01: .*stopped' "$work/logs/setup.log" ||
      fail "the run log does not show the stopped download"
    expect_no_downloads_left
    snapshot after
    same_as_before after
    ;;
  *) fail "unknown case" ;;
esac
stop_server
echo "PASS ($case_name)"
