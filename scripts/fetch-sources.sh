#!/bin/sh
# Fetches the sources the stub compiles itself (small, -Os, only what it calls) from
# Debian's source packages into DIR: libbzip2 1.0.8, zlib and the LZMA SDK's C decoder
# (LZMA2, LZMA, the x86 branch filter and BCJ2, from the 7zip source package; only those
# files are unpacked, into lzma-sdk/; BCJ2's encoder is the builder's). Needs a deb-src
# entry, which scripts/install-deps.sh adds.
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
if [ ! -f bzip2-1.0.8/bzlib.h ]; then
  apt-get source --download-only bzip2 >/dev/null 2>&1 || apt-get source --download-only bzip2
  tar xzf bzip2_1.0.8.orig.tar.gz
fi
if [ ! -f zlib/inflate.c ]; then
  apt-get source --download-only zlib >/dev/null 2>&1 || apt-get source --download-only zlib
  rm -rf zlib && mkdir zlib
  tar xf zlib_*.orig.tar.* -C zlib --strip-components=1
fi
lzmafiles="7zTypes.h Bcj2.c Bcj2.h Bcj2Enc.c Bra.h Bra86.c Compiler.h CpuArch.h LzmaDec.c LzmaDec.h Lzma2Dec.c Lzma2Dec.h Precomp.h"
if [ ! -f lzma-sdk/Lzma2Dec.c ] || [ ! -f lzma-sdk/Bcj2Enc.c ]; then
  apt-get source --download-only 7zip >/dev/null 2>&1 || apt-get source --download-only 7zip
  rm -rf lzma-sdk && mkdir lzma-sdk
  members=""
  for f in $lzmafiles; do members="$members --wildcards */C/$f"; done
  # shellcheck disable=SC2086
  tar xJf 7zip_*.orig.tar.xz -C lzma-sdk --strip-components=2 $members
fi
test -f bzip2-1.0.8/bzlib.h && test -f zlib/inflate.c && test -f lzma-sdk/Lzma2Dec.c && test -f lzma-sdk/Bra86.c && test -f lzma-sdk/Bcj2Enc.c
