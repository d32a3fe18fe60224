#!/usr/bin/env python3
"""Checks that the files of src/ that read the feature switches (they include
format/features.h) are exactly the ones CMake compiles again for the lean variants
(TARNEL_FEATURE_SOURCES): a file left out would keep its features in a lean program, one
named without the include would be compiled twice for nothing. Prints each difference
and exits 1 when there is one.

usage: check_feature_sources.py ROOT --listed "engine/a.cpp;loader/b.cpp"
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"format/features\.h"', re.M)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('root')
    ap.add_argument('--listed', required=True)
    a = ap.parse_args()
    src = os.path.join(os.path.abspath(a.root), 'src')
    listed = {x for x in a.listed.split(';') if x}
    reading = set()
    for folder, _, files in os.walk(src):
        for name in files:
            if not name.endswith('.cpp'):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                if INCLUDE.search(f.read()):
                    reading.add(os.path.relpath(path, src).replace(os.sep, '/'))
    faults = 0
    for name in sorted(reading - listed):
        print(f'src/{name}: reads the feature switches but is not in TARNEL_FEATURE_SOURCES')
        faults += 1
    for name in sorted(listed - reading):
        print(f'src/{name}: in TARNEL_FEATURE_SOURCES but does not include format/features.h')
        faults += 1
    # A header that included it would carry the switches into files compiled only once.
    for folder, _, files in os.walk(src):
        for name in files:
            if name.endswith('.h') and name != 'features.h':
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    if INCLUDE.search(f.read()):
                        print(f'{os.path.relpath(path, a.root)}: a header includes format/features.h')
                        faults += 1
    print(f'feature sources: {len(reading)} files, {faults} out of place')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
