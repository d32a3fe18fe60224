#!/usr/bin/env python3
"""The volume files of a setup, read from its program file with Python's own zlib, bz2 and
hashlib, independent of the setup's code.

  volumes.py digests PROGRAM        the VolumeDigests list matches the volume files: prints their count
  volumes.py strip PROGRAM OUT      OUT: the program file without the list (an archive made before it)
  volumes.py from PROGRAM K         the items whose data reaches into volume K or later:
                                    "<folder kind> <path>" per line
  volumes.py within PROGRAM K       the same for the items whose data lies wholly in volume K
                                    and ends before its last byte
"""
import bz2
import hashlib
import os
import struct
import sys
import zlib

SIGNATURE = bytes([0x77, 0x77, 0x67, 0x54, 0x29, 0x48])
TAG_ITEM_TABLE, TAG_VOLUME_DIGESTS, TAG_END = 0x143A, 0x1446, 0x7F7F
STATUS_UNINSTALLER, BESIDE_SETUP, FOLDER_ITEM = 2, 0x100, 0x200


def fail(text):
    sys.exit("volumes.py: " + text)


def records(program):
    """(tag, header offset, payload offset, stored length, payload) up to the end record."""
    at = program.find(SIGNATURE, 1020)
    if at < 0:
        fail("no archive signature")
    at += len(SIGNATURE)
    while True:
        tag, flags, _, length = struct.unpack_from("<HBBI", program, at)
        start = at + 8
        if tag == TAG_END:
            yield tag, at, start, length, b""
            return
        payload = program[start:start + length]
        if flags & 1:
            method = payload[4]
            stream = payload[5:]
            payload = zlib.decompress(stream) if method == 1 else bz2.decompress(stream)
        yield tag, at, start, length, payload
        at = start + length


def volume_name(program_path, k):
    base, _ = os.path.splitext(program_path)
    return "%s.D%02d" % (base, k)


def volume_count(path):
    k = 0
    while os.path.exists(volume_name(path, k + 1)):
        k += 1
    return k


def digests(path):
    program = open(path, "rb").read()
    lists = [r for r in records(program) if r[0] == TAG_VOLUME_DIGESTS]
    if len(lists) != 1:
        fail("%d VolumeDigests records, not one" % len(lists))
    payload = lists[0][4]
    count = struct.unpack_from("<I", payload)[0]
    if count != volume_count(path) or len(payload) != 4 + 32 * count:
        fail("the list holds %d digests in %d bytes for %d volume files" % (count, len(payload), volume_count(path)))
    for k in range(1, count + 1):
        want = payload[4 + 32 * (k - 1):4 + 32 * k]
        if hashlib.sha256(open(volume_name(path, k), "rb").read()).digest() != want:
            fail("the digest of volume %d does not match its file" % k)
    print(count)


def strip(path, out):
    program = open(path, "rb").read()
    for tag, header, start, length, _ in records(program):
        if tag == TAG_VOLUME_DIGESTS:
            open(out, "wb").write(program[:header] + program[start + length:])
            return
    fail("no VolumeDigests record")


def items(path, k, within):
    program = open(path, "rb").read()
    table, data_size = None, None
    for tag, _, start, _, payload in records(program):
        if tag == TAG_ITEM_TABLE:
            table = payload
        if tag == TAG_END:
            data_size = struct.unpack_from("<I", program, start)[0]
    begin = data_size  # the logical offset where volume k starts
    for v in range(1, k):
        begin += struct.unpack_from("<I", open(volume_name(path, v), "rb").read(4))[0]
    end = begin + struct.unpack_from("<I", open(volume_name(path, k), "rb").read(4))[0]
    count, at = struct.unpack_from("<I", table)[0], 4
    for _ in range(count):
        size, status, _, flags, _, kind, _, _, offset, length, _ = struct.unpack_from("<IHHIIIIIIII", table, at)
        strings = at + 40 + (20 if flags & 6 else 0) + (24 if flags & 8 else 0)
        name = table[strings:table.index(b"\0", strings)].decode("latin-1")
        wanted = begin <= offset and offset + length < end if within else offset + length > begin
        if status != STATUS_UNINSTALLER and not flags & (BESIDE_SETUP | FOLDER_ITEM) and length and wanted:
            print(kind, name)
        at += size


if __name__ == "__main__":
    a = sys.argv[1:]
    if len(a) == 2 and a[0] == "digests":
        digests(a[1])
    elif len(a) == 3 and a[0] == "strip":
        strip(a[1], a[2])
    elif len(a) == 3 and a[0] in ("from", "within"):
        items(a[1], int(a[2]), a[0] == "within")
    else:
        fail("usage: digests PROGRAM | strip PROGRAM OUT | from PROGRAM K | within PROGRAM K")
