#!/usr/bin/env python3
"""Fails when two source files compiled in one unity batch give one name to helpers of their own.

The library, the engine and the tools' code are compiled eight files at a time as one (the batch
files of plavo_unity in CMakeLists.txt). A file's helpers in its unnamed namespace, or `static` at
file scope, then share one scope with the other files of its batch: two with the same name either
stop the build or, where they take different parameters, overload each other, and a call may
silently pick the other file's. This reads the batches the build wrote into its folder and the
files they include, and lists every name that two files of one batch define at file scope in their
unnamed namespace (as this code base writes it: `namespace {` on a line of its own, closed by
`}  // namespace`) or as `static`.

Usage: unity-batches.py BUILD_FOLDER [TARGET...]
  TARGET  the targets whose batches are read (default: zerad plavo_engine plavo_toolkit)
Exits 0 when no batch shares a name, 1 when one does (each listed), 2 when no batch is found.
"""
import glob
import os
import re
import sys

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEYWORDS = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'else', 'do', 'case', 'new',
            'delete', 'namespace', 'template', 'operator', 'decltype', 'alignof',
            'static_assert', 'noexcept', 'defined', 'int', 'alignas', '__attribute__'}
TYPE = re.compile(r'^(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)')
ALIAS = re.compile(r'^using\s+(\w+)\s*=')
FUNCTION = re.compile(r'^[^=(]*?\b([A-Za-z_]\w*)\s*\(')
VARIABLE = re.compile(r'^[^=(;]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\])*\s*(?:=|;|\{)')


def internal_names(text):
    """The names a file defines at file scope with internal linkage."""
    names = set()
    in_unnamed = False
    for line in text.split('\n'):
        if re.match(r'^namespace\s*\{', line):
            in_unnamed = True
            continue
        if in_unnamed and re.match(r'^\}\s*//\s*namespace\s*$', line):
            in_unnamed = False
            continue
        is_static = line.startswith('static ')
        if not (in_unnamed or is_static) or not line or line[0] in ' \t#/{}':
            continue
        if line.startswith('using namespace'):
            continue
        line = re.sub(r'^static\s+', '', line)
        line = re.sub(r'^template\s*<.*>\s*', '', line)
        for pattern in (TYPE, ALIAS, FUNCTION, VARIABLE):
            found = pattern.match(line)
            if found:
                if found.group(1) not in KEYWORDS and not line.startswith(('return', 'else')):
                    names.add(found.group(1))
                break
    return names


def shared_names(batch_files, read=lambda path: open(path, encoding='utf-8',
                                                     errors='replace').read()):
    """(name, first file, second file) for each name two files of one batch define."""
    owner = {}
    shared = []
    for path in batch_files:
        for name in sorted(internal_names(read(path))):
            if name in owner and owner[name] != path:
                shared.append((name, owner[name], path))
            owner.setdefault(name, path)
    return shared


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().split('\n\n')[-2])
        return 2
    build = argv[1]
    targets = argv[2:] or ['zerad', 'plavo_engine', 'plavo_toolkit']
    batches = []
    for target in targets:
        batches += sorted(glob.glob(os.path.join(build, 'unity', target, 'unity_*.cxx')))
    if not batches:
        print(f'unity-batches: no unity batch of {" ".join(targets)} in {build}')
        return 2
    found = 0
    for batch in batches:
        # A batch names its files from the source folder, the one this script lies in.
        files = [os.path.join(SOURCE_ROOT, f) for f in
                 re.findall(r'#include "([^"]+)"', open(batch, encoding='utf-8').read())]
        for name, first, second in shared_names(files):
            print(f'{os.path.relpath(batch, build)}: `{name}` in {first} and {second}')
            found += 1
    if found:
        print(f'unity-batches: {found} names shared within a batch: give the helpers names of '
              'their own, or move one that both files need into their folder\'s header')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
