#!/bin/sh
# Writes the test streams into the folder given, made by the standard tools:
# python3's zlib module, pigz -z (zlib format), the bzip2 command and xz.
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
# 4 MiB that is one kilobyte over and over: a few kilobytes of stream, megabytes out.
unit = (" ".join(r.choice(words) for _ in range(200)) + "\n").encode()[:1000]
open("runs.bin", "wb").write((unit * 4200)[:4 << 20])
open("abc.bin", "wb").write(b"abc")
open("empty.bin", "wb").write(b"")
'
for name in payload abc empty; do
  python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1], "rb").read(), 9))' \
    "$name.bin" > "$name.zlib"
  bzip2 -1 -c "$name.bin" > "$name.bz2"
done
pigz -z -c payload.bin > payload.pigz
# A randomised block, as bzip2 0.9.0 wrote them for repetitive data: the block's bytes
# were flipped in bit 0 at places given by bzip2's table of 512 numbers (its first ten
# are below) before the sort, and the decoder flips them back. Made from a stream of the
# flipped bytes by the bzip2 command: the block's randomised bit set, the block and
# stream CRCs those of the bytes before the flips. The bzip2 command checks the result.
python3 -c '
import random
r = random.Random(11)
words = ["setup", "volume", "stream", "the", "of", "disk", "file", "data", "install", "folder"]
text = b""
while len(text) < 5000:
    text += (" ".join(r.choice(words) for _ in range(r.randint(3, 12))) + "\n").encode()
text = text[:5000]
table = [619, 720, 127, 481, 931, 816, 813, 233, 566, 247]
flipped, togo, at = bytearray(text), 0, 0
for i in range(len(text)):
    if togo == 0:
        togo, at = table[at], at + 1
    togo -= 1
    if togo == 1:
        flipped[i] ^= 1
def runs(b):  # runs of four would change under the run-length step
    return any(b[i] == b[i + 1] == b[i + 2] == b[i + 3] for i in range(len(b) - 3))
assert at < len(table) and not runs(text) and not runs(flipped)
open("randomised.bin", "wb").write(text)
open("randomised.flipped", "wb").write(bytes(flipped))
'
bzip2 -1 -c randomised.flipped > randomised.flipped.bz2
python3 -c '
def crc(data):
    c = 0xFFFFFFFF
    for byte in data:
        c ^= byte << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7 if c & 0x80000000 else c << 1) & 0xFFFFFFFF
    return c ^ 0xFFFFFFFF
s = bytearray(open("randomised.flipped.bz2", "rb").read())
old, new = crc(open("randomised.flipped", "rb").read()), crc(open("randomised.bin", "rb").read())
assert s[4:10] == bytes.fromhex("314159265359") and int.from_bytes(s[10:14], "big") == old
s[10:14] = new.to_bytes(4, "big")
s[14] |= 0x80  # the randomised bit
bits = int.from_bytes(s, "big")
for pad in range(8):  # the end: 0x177245385090, the stream CRC (one block: the block CRC), padding
    if (bits >> pad) & 0xFFFFFFFF == old and (bits >> (pad + 32)) & 0xFFFFFFFFFFFF == 0x177245385090:
        bits ^= (old ^ new) << pad
        break
else:
    raise SystemExit("no stream end found")
open("randomised.bz2", "wb").write(bits.to_bytes(len(s), "big"))
'
bzip2 -dc randomised.bz2 | cmp - randomised.bin
rm randomised.flipped randomised.flipped.bz2
python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(open("runs.bin", "rb").read(), 9))' > runs.zlib
bzip2 -9 -c runs.bin > runs.bz2
# LZMA streams as the setup holds them after the method byte: a flags byte (1: the x86
# branch filter), the LZMA2 dictionary byte, the piece size (0: one piece), then raw
# LZMA2 made by the xz command. The
# dictionary bytes: 16 = 1 MiB, 10 = 64 KiB (runs.bin wraps it 64 times).
lzma() {  # lzma FLAGS DICTBYTE XZ-OPTIONS... < input > output
  flags=$1 dict=$2
  shift 2
  printf "\\$(printf %03o "$flags")\\$(printf %03o "$dict")\\000"
  xz --format=raw "$@" -c
}
for name in payload abc empty; do
  lzma 0 16 --lzma2=preset=6,dict=1MiB < "$name.bin" > "$name.lzma"
done
lzma 0 10 --lzma2=preset=9e,dict=64KiB < runs.bin > runs.lzma
# x86 code: the x86 filter before LZMA2, as the builder uses it for programs.
cp "$(command -v sh)" x86.bin
lzma 1 16 --x86 --lzma2=preset=6,dict=1MiB < x86.bin > x86.lzma
# An LZMA2 chunk whose LZMA data ends with an end marker before the chunk's declared
# size: python3's lzma module (liblzma) writes raw LZMA1 with the marker; the chunk
# header around it declares 100 bytes of "abc" x 10.
python3 -c '
import lzma, sys
data = lzma.compress(b"abc" * 10, format=lzma.FORMAT_RAW,
                     filters=[{"id": lzma.FILTER_LZMA1, "lc": 3, "lp": 0, "pb": 2, "dict_size": 1 << 20}])
unpacked, packed = 100 - 1, len(data) - 1
chunk = bytes([0xE0 | (unpacked >> 16), (unpacked >> 8) & 255, unpacked & 255, packed >> 8, packed & 255,
               (2 * 5 + 0) * 9 + 3]) + data + b"\0"
sys.stdout.buffer.write(bytes([0, 16, 0]) + chunk)
' > endmark.lzma
