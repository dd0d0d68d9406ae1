#!/usr/bin/env python3
"""Fails when two source files that could be compiled in one unity batch give one name to helpers of their own.

The library, the engine and the tools' code are compiled eight files at a time as one (the batch
files of plavo_unity in CMakeLists.txt). A file's helpers in its unnamed namespace, or `static` at
file scope, then share one scope with the other files of its batch: two with the same name either
stop the build or, where they take different parameters, overload each other, and a call may
silently pick the other file's. Where a batch ends moves with every file added to or taken from the
target before it, so two files fewer than eight apart in the target's order share a batch after
some such change even where they do not today: a check of today's batches alone passed, and the
next file added elsewhere broke the build. This reads the batches the build wrote into its folder
and the files they include, in order, and lists every name that two files fewer than eight apart
define at file scope in their unnamed namespace (as this code base writes it: `namespace {` on a
line of its own, closed by `}  // namespace`) or as `static`.

Usage: unity-batches.py BUILD_FOLDER [TARGET...]
  TARGET  the targets whose batches are read (default: zerad plavo_engine plavo_toolkit)
Exits 0 when no two such files share a name, 1 when some do (each listed), 2 when no batch is found.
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
            if found and line[:found.start(1)].rstrip().endswith('::'):
                break  # a member of a class defined elsewhere (`bool Walk::Next(...)`): not file scope
            if found:
                if found.group(1) not in KEYWORDS and not line.startswith(('return', 'else')):
                    names.add(found.group(1))
                break
    return names


BATCH_SIZE = 8


def shared_names(files, read=lambda path: open(path, encoding='utf-8', errors='replace').read()):
    """(name, first file, second file) for each name two files fewer than a batch apart define."""
    names = [internal_names(read(path)) for path in files]
    shared = []
    for i, path in enumerate(files):
        for j in range(i + 1, min(i + BATCH_SIZE, len(files))):
            if files[j] == path:
                continue
            shared += [(name, path, files[j]) for name in sorted(names[i] & names[j])]
    return shared


def batch_number(path):
    return int(re.search(r'unity_(\d+)\.cxx$', path).group(1))


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().split('\n\n')[-2])
        return 2
    build = argv[1]
    targets = argv[2:] or ['zerad', 'plavo_engine', 'plavo_toolkit']
    found = 0
    read_any = False
    for target in targets:
        batches = sorted(glob.glob(os.path.join(build, 'unity', target, 'unity_*.cxx')), key=batch_number)
        read_any = read_any or bool(batches)
        files = []
        for batch in batches:
            # A batch names its files from the source folder, the one this script lies in.
            files += [os.path.join(SOURCE_ROOT, f) for f in
                      re.findall(r'#include "([^"]+)"', open(batch, encoding='utf-8').read())]
        for name, first, second in shared_names(files):
            print(f'{target}: `{name}` in {first} and {second}')
            found += 1
    if not read_any:
        print(f'unity-batches: no unity batch of {" ".join(targets)} in {build}')
        return 2
    if found:
        print(f'unity-batches: {found} names shared by files that can meet in one batch: give the helpers '
              'names of their own, or move one that both files need into their folder\'s header')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
