#!/bin/sh
# The builder's signing step with the real tools: a self-signed code-signing certificate
# made by openssl, osslsigncode as the project's sign command and as the check.
#
#   sign_build.sh MKSETUP PE APPEND_LOG_START WORKDIR
#
# PE is a small Windows program: the stub, and (with the empty log appended by
# APPEND_LOG_START, as the uninstaller's build does) the uninstaller. WORKDIR is emptied.
set -eu
mksetup=$1 pe=$2 append_log_start=$3 work=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in openssl osslsigncode; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done

rm -rf "$work"
mkdir -p "$work/out"
cd "$work"

# ---- The certificate and the programs -------------------------------------------------
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=Test Signer" \
  -addext "extendedKeyUsage=codeSigning" 2>/dev/null || fail "openssl could not make the certificate"
openssl pkcs12 -export -in cert.pem -inkey key.pem -out cert.p12 -passout pass:x || fail "openssl pkcs12 failed"
cp "$pe" stub.exe
cp "$pe" uninstall.exe
sh "$append_log_start" uninstall.exe
printf 'payload\r\n' > readme.txt
seq 1 20000 > data.txt

sign='command = ["osslsigncode", "sign", "-pkcs12", "cert.p12", "-pass", "x", "-n", "Sign Test", "-in", "{in}", "-out", "{out}"]'
# project NAME [LINES]: NAME.toml with the lines at its end (a [sign] table); $uninstall_log,
# when set, is the [uninstall] table's log key, $extra_file one more file's source.
uninstall_log= extra_file=
project() {
  local name=$1
  shift
  {
    printf 'product = "Sign Test"\n\n[uninstall]\nprogram = "uninstall.exe"\n'
    [ -z "$uninstall_log" ] || printf 'log = "%s"\n' "$uninstall_log"
    [ -z "$extra_file" ] || printf '\n[[file]]\nsource = "%s"\n' "$extra_file"
    printf '\n'
    printf '[[file]]\nsource = "readme.txt"\n\n[[file]]\nsource = "data.txt"\n\n'
    for line in "$@"; do printf '%s\n' "$line"; done
  } > "$name.toml"
}

verified() { osslsigncode verify -CAfile cert.pem -in "$1" > "$1.verify" 2>&1; }

# ---- A signed setup ---------------------------------------------------------------------
project signed '[sign]' "$sign"
"$mksetup" -q signed.toml --stub stub.exe -o out/signed.exe > mksetup.out 2>&1 || { cat mksetup.out >&2; fail "the signed build failed"; }
[ ! -s mksetup.out ] || { cat mksetup.out >&2; fail "mksetup -q printed more than errors"; }
verified out/signed.exe || { cat out/signed.exe.verify >&2; fail "the signed setup does not verify"; }
[ "$(ls out)" = "$(printf 'signed.exe\nsigned.exe.verify')" ] || fail "the build left other files: $(ls out)"
if osslsigncode verify -CAfile cert.pem -in stub.exe > /dev/null 2>&1; then fail "the stub itself verifies"; fi

# One byte changed in the archive (after the stub) voids the signature.
cp out/signed.exe tampered.exe
at=$(($(wc -c < stub.exe) + 100))
byte=$(od -An -tu1 -j "$at" -N1 tampered.exe | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of=tampered.exe bs=1 seek="$at" conv=notrunc 2>/dev/null
cmp -s tampered.exe out/signed.exe && fail "the byte was not changed"
if verified tampered.exe; then fail "a setup with one byte changed still verifies"; fi

# -D gives the command as well; it runs in the project's folder (cert.p12 is found
# there) whichever folder mksetup runs in.
project plain
(cd out && "$mksetup" -q ../plain.toml --stub ../stub.exe -o by-d.exe \
  -D 'sign.command=["osslsigncode", "sign", "-pkcs12", "cert.p12", "-pass", "x", "-in", "{in}", "-out", "{out}"]' \
) || fail "the build with -D sign.command failed"
verified out/by-d.exe || { cat out/by-d.exe.verify >&2; fail "the setup signed by -D sign.command does not verify"; }

# ---- Bad commands: an error naming file:line:key, and no output ---------------------------
# bad NAME EXPECTED-TEXT [LINES]: the build fails, says EXPECTED-TEXT and names
# NAME.toml:LINE:COLUMN: the key ($key, a pattern: sign or sign.command unless set), and
# writes nothing.
key='sign(\.command)?'
bad() {
  local name=$1 expected=$2
  shift 2
  project "$name" "$@"
  rm -rf badout && mkdir badout
  if "$mksetup" -q "$name.toml" --stub stub.exe -o badout/setup.exe > "$name.err" 2>&1; then
    fail "$name: the build succeeded"
  fi
  grep -q "$expected" "$name.err" || { cat "$name.err" >&2; fail "$name: the error does not say \"$expected\""; }
  grep -Eq "$name\\.toml:[0-9]+:[0-9]+: $key: " "$name.err" \
    || { cat "$name.err" >&2; fail "$name: the error names no file:line:key"; }
  [ -z "$(ls -A badout)" ] || fail "$name: the failed build left $(ls -A badout)"
}
bad failing "failed on the uninstaller" '[sign]' 'command = ["false", "{in}", "{out}"]'
bad missing "could not run" '[sign]' 'command = ["no-such-signing-tool", "{in}", "{out}"]'
bad no-output "wrote no signed file" '[sign]' 'command = ["true", "{in}", "{out}"]'
bad shell-line "expected an array of texts" '[sign]' 'command = "osslsigncode sign -in {in} -out {out}"'
bad no-marks "as {in} and the signed file as {out}" '[sign]' 'command = ["osslsigncode", "sign", "x.exe"]'
bad no-command "needs command" '[sign]' 'program = "osslsigncode"'
# A command that signs the uninstaller but not the setup program: the setup program's
# failure still leaves nothing.
cat > half.sh <<'SH'
case $2 in *uninstall*|*.mksetup-sign-*) cp "$1" "$2" ;; *) exit 3 ;; esac
SH
bad half "failed on the setup program" '[sign]' "command = [\"sh\", \"$work/half.sh\", \"{in}\", \"{out}\"]"
[ -z "$(ls -A "$work" | grep -e '\.part' -e mksetup-sign)" ] || fail "temporary files were left: $(ls -A "$work")"

# The place of the uninstall log: a signed uninstaller keeps it beside itself, and no
# file may be installed where it goes.
key='uninstall\.log'
uninstall_log=end bad signed-on-end "would void its signature" '[sign]' "$sign"
uninstall_log=sideways bad unknown-place "expected one of: beside, end"
mkdir -p other && printf 'not a log\r\n' > other/uninstall.dat
key='file\[0\]\.source'
uninstall_log=beside extra_file=other/uninstall.dat bad log-in-the-way "where the setup writes the uninstall log"
# Where the log goes on the uninstaller's own end, that name is an ordinary file.
uninstall_log=end extra_file=other/uninstall.dat project log-on-end
"$mksetup" -q log-on-end.toml --stub stub.exe -o out/log-on-end.exe || fail "a file named uninstall.dat was refused with log = end"

echo "sign_build: passed"
