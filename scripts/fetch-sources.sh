#!/bin/sh
# Fetches the sources the stub compiles itself (small, -Os, only what it calls) from
# Debian's source packages into DIR: libbzip2 1.0.8 and zlib. Needs a deb-src entry,
# which scripts/install-deps.sh adds.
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
test -f bzip2-1.0.8/bzlib.h && test -f zlib/inflate.c
