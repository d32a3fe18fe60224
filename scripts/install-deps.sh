#!/bin/sh
# Installs every build and test dependency on a Debian 12 machine.
# Idempotent: only packages that are missing are fetched.
set -eu

[ "$(id -u)" -eq 0 ] || SUDO=sudo
SUDO=${SUDO:-}

PKGS="cmake ninja-build g++ clang libclang-rt-14-dev pkg-config \
 mingw-w64 g++-mingw-w64-i686 libz-mingw-w64-dev \
 zlib1g-dev libbz2-dev bzip2 pigz python3 googletest libgtest-dev \
 libtomlplusplus-dev libdeflate-dev nettle-dev liblzma-dev xz-utils \
 wine wine32:i386 wine64 xvfb xauth imagemagick fonts-dejavu-core fonts-wine fonts-hanazono \
 dpkg-dev patch nsis bc \
 icoutils osslsigncode openssl python3-yaml"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  NEED_UPDATE=1
fi

# bzip2's source package comes from the machine's own archive: derive a deb-src
# twin of its first source stanza rather than naming a package host here.
if [ -f /etc/apt/sources.list.d/debian.sources ] && [ ! -f /etc/apt/sources.list.d/debian-src.sources ]; then
  awk 'BEGIN{RS="";ORS="\n\n"} NR==1{sub(/Types: deb/,"Types: deb-src"); print}' \
    /etc/apt/sources.list.d/debian.sources | $SUDO tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  NEED_UPDATE=1
elif [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list 2>/dev/null \
     && [ ! -f /etc/apt/sources.list.d/debian-src.list ]; then
  grep '^deb ' /etc/apt/sources.list | head -1 | sed 's/^deb /deb-src /' \
    | $SUDO tee /etc/apt/sources.list.d/debian-src.list >/dev/null
  NEED_UPDATE=1
fi

MISSING=""
for p in $PKGS; do
  name=${p%%:*}; arch=${p#*:}
  [ "$arch" = "$p" ] && q="$name" || q="$name:$arch"
  st=$(dpkg-query -W -f='${db:Status-Abbrev}' "$q" 2>/dev/null || true)
  case "$st" in ii*) ;; *) MISSING="$MISSING $p" ;; esac
done

if [ -n "$MISSING" ]; then
  if [ -n "${NEED_UPDATE:-}" ] || [ -z "$(ls /var/lib/apt/lists/ 2>/dev/null | grep -v lock | head -1)" ]; then
    $SUDO apt-get update
  fi
  echo "installing:$MISSING"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $MISSING \
    || { $SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $MISSING; }
elif [ -n "${NEED_UPDATE:-}" ]; then
  $SUDO apt-get update
fi
