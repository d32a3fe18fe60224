#!/bin/sh
# Writes the test streams into the folder given, made by the standard tools:
# python3's zlib module, pigz -z (zlib format) and the bzip2 command.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
# About 300 KB of mixed text and noise: many input chunks, many output blocks,
# several bzip2 blocks at -1.
python3 -c '
import random
r = random.Random(7)
words = ["setup", "volume", "stream", "the", "of", "disk", "file", "data", "install", "folder"]
parts = []
while sum(len(p) for p in parts) < 300000:
    if r.random() < 0.8:
        parts.append((" ".join(r.choice(words) for _ in range(r.randint(3, 12))) + "\n").encode())
    else:
        parts.append(bytes(r.getrandbits(8) for _ in range(r.randint(16, 120))))
open("payload.bin", "wb").write(b"".join(parts))
open("abc.bin", "wb").write(b"abc")
open("empty.bin", "wb").write(b"")
'
for name in payload abc empty; do
  python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1], "rb").read(), 9))' \
    "$name.bin" > "$name.zlib"
  bzip2 -1 -c "$name.bin" > "$name.bz2"
done
pigz -z -c payload.bin > payload.pigz
