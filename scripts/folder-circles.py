#!/usr/bin/env python3
"""Keeps the folders in floors: fails when the includes tie two or more folders into a circle
that is not on the list of known circles.

A unit is a header together with its source (library/core/log.h and log.cpp). A unit stands on
another when one of its files includes the other's header. Units that all reach each other that
way form a circle; a circle whose units lie in more than one folder ties those folders together,
so none of them can be read or changed alone.

Usage: folder-circles.py [--root DIR] [--known FILE]
  --root   the checkout to look at (default: the folder above this script)
  --known  the list of known circles (default: folder-circles.known beside this script): one
           circle a line, its folders separated by spaces; '#' starts a comment

Every circle found across folders must stand on the list with exactly its folders, and every
circle on the list must still be found: untying a knot means taking it off (or shrinking it on)
the list in the same change, so the list only ever gets shorter. Exits 0 when the two agree,
1 when they do not (with what differs), 2 on a bad list or argument.
"""
import argparse
import os
import re
import sys

# The folders whose code builds the programs; tests, benchmarks and fuzz targets only use it.
CODE_FOLDERS = ("app", "engine", "library", "platform", "tools")
HEADERS = (".h", ".hpp", ".inc")
SOURCES = (".cpp", ".cc")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def find_units(root):
    """Maps each unit (its path without extension) to the files it is made of."""
    units = {}
    for top in CODE_FOLDERS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith(HEADERS + SOURCES):
                    path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                    units.setdefault(os.path.splitext(path)[0], []).append(path)
    return units


def find_uses(root, units):
    """Maps each unit to the units whose headers its files include."""
    unit_of_header = {path: unit for unit, paths in units.items()
                      for path in paths if path.endswith(HEADERS)}
    uses = {unit: set() for unit in units}
    for unit, paths in units.items():
        for path in paths:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for name in INCLUDE.findall(text):
                # Includes name a path from the checkout's root, or one beside the including file.
                beside = os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")
                for candidate in (name, beside):
                    used = unit_of_header.get(candidate)
                    if used is not None:
                        if used != unit:
                            uses[unit].add(used)
                        break
    return uses


def strongly_connected(uses):
    """The groups of units that all reach each other (Tarjan's algorithm, without recursion so
    that a long chain of includes cannot overflow the interpreter's stack)."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    groups = []
    counter = 0
    for start in sorted(uses):
        if start in index:
            continue
        work = [(start, iter(sorted(uses[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(uses[child]))))
                elif child in on_stack:
                    low[unit] = min(low[unit], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[unit])
            if low[unit] == index[unit]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == unit:
                        break
                groups.append(sorted(group))
    return groups


def folder_circles(root):
    """Each circle that spans two or more folders, as (its folders, its units)."""
    circles = []
    for group in strongly_connected(find_uses(root, find_units(root))):
        folders = frozenset(unit.rsplit("/", 1)[0] for unit in group)
        if len(folders) > 1:
            circles.append((folders, group))
    return circles


def read_known(path):
    known = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            folders = line.split("#", 1)[0].split()
            if not folders:
                continue
            if len(folders) < 2:
                raise ValueError(f"{path}:{number}: a circle across folders names two or more folders")
            known.append(frozenset(folders))
    return known


def describe(folders):
    return " ".join(sorted(folders))


def compare(circles, known):
    """The lines to report; empty when the circles found are exactly the known ones."""
    report = []
    found = {folders for folders, _ in circles}
    for folders, group in sorted(circles, key=lambda c: (-len(c[1]), describe(c[0]))):
        if folders not in known:
            report.append(f"new circle of {len(group)} units across {len(folders)} folders: {describe(folders)}")
            report.extend(f"  {unit}" for unit in group)
    for folders in known:
        if folders not in found:
            report.append(f"known circle no longer found (take it off or shrink it on the list): {describe(folders)}")
    return report


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Fails on a circle of includes across folders that is not on the known list.")
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--known", default=os.path.join(here, "folder-circles.known"))
    args = parser.parse_args(argv)
    try:
        known = read_known(args.known)
    except (OSError, ValueError) as error:
        print(f"folder-circles: {error}", file=sys.stderr)
        return 2
    report = compare(folder_circles(args.root), known)
    if report:
        print("\n".join(report))
        print(f"folder-circles: the circles across folders differ from {args.known}")
        return 1
    print(f"folder-circles: {len(known)} known circles across folders, no other")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
