#!/bin/sh
# Fetches libbzip2 1.0.8 from Debian's source package into DIR (for the mingw build).
# Needs a deb-src entry, which scripts/install-deps.sh adds.
set -eu
dir=$1
[ -f "$dir/bzip2-1.0.8/bzlib.h" ] && exit 0
mkdir -p "$dir"
cd "$dir"
apt-get source --download-only bzip2 >/dev/null 2>&1 || apt-get source --download-only bzip2
tar xzf bzip2_1.0.8.orig.tar.gz
test -f bzip2-1.0.8/bzlib.h
