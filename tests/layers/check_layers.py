#!/usr/bin/env python3
"""Checks that every project include under src/, tools/ and uninstaller/ points down the
layers: a file in src/<layer>/ includes headers of its own layer and the layers below it,
and each program includes only the layers it is built on. Prints each include that breaks
the order (file:line: ...) and exits 1 when there is one.

usage: check_layers.py ROOT --layers "a;b;c" [--program DIR=TOPLAYER ...]
  --layers   the layers of src/, bottom to top (CMake's TARNEL_LAYERS)
  --program  a program folder and the highest layer it may include; its own folder's
             headers are always allowed
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('root')
    ap.add_argument('--layers', required=True)
    ap.add_argument('--program', action='append', default=[])
    a = ap.parse_args()
    a.root = os.path.abspath(a.root)
    layers = [x for x in a.layers.split(';') if x]
    rank = {name: i for i, name in enumerate(layers)}
    programs = {}
    for p in a.program:
        folder, top = p.split('=')
        if top not in rank:
            sys.exit(f'check_layers: program {folder}: {top} is not a layer')
        programs[folder] = rank[top]

    src = os.path.join(a.root, 'src')
    faults = []
    checked = 0

    def layer_of(path):
        # The layer a header belongs to: its first folder under src/.
        rel = os.path.relpath(path, src)
        return rel.split(os.sep)[0] if not rel.startswith('..') else None

    def resolve(including, name):
        # As the build resolves it: beside the including file, then from src/ or the root.
        for base in (os.path.dirname(including), src, a.root):
            full = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(full):
                return full
        return None

    def check(path, own_folder, ceiling):
        nonlocal checked
        rel = os.path.relpath(path, a.root)
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                checked += 1
                name = m.group(1)
                target = resolve(path, name)
                if target is None:
                    faults.append(f'{rel}:{number}: "{name}" names no file of the project')
                    continue
                if os.path.commonpath([target, own_folder]) == own_folder:
                    continue  # the file's own layer or program
                layer = layer_of(target)
                if layer is None or layer not in rank:
                    faults.append(f'{rel}:{number}: "{name}" is in no layer')
                elif rank[layer] > ceiling:
                    faults.append(f'{rel}:{number}: "{name}" points up, from {describe(own_folder)} '
                                  f'to {layer}')

    def describe(folder):
        return os.path.relpath(folder, a.root)

    def sources(folder):
        for dirpath, dirnames, filenames in os.walk(folder):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(('.c', '.cpp', '.h')):
                    yield os.path.join(dirpath, name)

    if not os.path.isdir(src):
        sys.exit(f'check_layers: no src folder in {a.root}')
    for name in sorted(os.listdir(src)):
        folder = os.path.join(src, name)
        if not os.path.isdir(folder) or not any(sources(folder)):
            continue  # no code: the program's resources
        if name not in rank:
            faults.append(f'src/{name}: a folder that is not in the list of layers')
            continue
        for path in sources(folder):
            check(path, folder, rank[name])
    for folder_name, ceiling in programs.items():
        folder = os.path.join(a.root, folder_name)
        for path in sources(folder):
            check(path, folder, ceiling)

    for fault in faults:
        print(fault)
    print(f'check_layers: {checked} includes checked, {len(faults)} out of order')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
