#!/usr/bin/env python3
"""The folder circle check on small trees made for each case."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "folder-circles.py")


def run(files, known):
    """Lays out the files ({path: [included names]}) and the known list, runs the check."""
    with tempfile.TemporaryDirectory() as root:
        for path, includes in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write("#pragma once\n" if path.endswith(".h") else "")
                f.write("#include <vector>\n")
                f.writelines(f'#include "{name}"\n' for name in includes)
        known_path = os.path.join(root, "known")
        with open(known_path, "w", encoding="utf-8") as f:
            f.write("# known circles\n" + "".join(line + "\n" for line in known))
        done = subprocess.run([sys.executable, SCRIPT, "--root", root, "--known", known_path],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


# Two folders that stand on each other only through their sources: a unit is a header and its
# source together, so this is a circle although no header includes the other.
TIED = {
    "library/a/x.h": [],
    "library/a/x.cpp": ["library/a/x.h", "library/b/y.h"],
    "library/b/y.h": [],
    "library/b/y.cpp": ["y.h", "library/a/x.h"],
}

# Three folders in floors: c stands on b, b on a; a circle inside one folder ties no folders.
FLOORS = {
    "library/a/x.h": ["library/a/z.h"],
    "library/a/z.h": ["library/a/x.h"],
    "library/b/y.h": ["library/a/x.h"],
    "library/b/y.cpp": ["y.h", "../a/z.h"],
    "engine/c/w.cpp": ["library/b/y.h", "library/a/x.h"],
    "tests/t/w_test.cpp": ["engine/c/w.h"],
}

# Three folders in one ring: a -> b -> c -> a, one include beside the file's own folder.
RING = {
    "library/a/x.h": ["library/b/y.h"],
    "library/b/y.h": ["../c/w.h"],
    "library/c/w.h": [],
    "library/c/w.cpp": ["library/a/x.h"],
}


class FolderCirclesTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            # name, tree, known list, exit code, texts the report holds
            ("floors pass", FLOORS, [], 0, ["0 known circles"]),
            ("new circle fails", TIED, [], 1, ["new circle of 2 units across 2 folders: library/a library/b",
                                              "  library/a/x", "  library/b/y"]),
            ("known circle passes", TIED, ["library/b library/a"], 0, ["1 known circles"]),
            ("untied circle left on the list fails", FLOORS, ["library/a library/b"], 1,
             ["known circle no longer found (take it off or shrink it on the list): library/a library/b"]),
            ("ring of three needs all three listed", RING, ["library/a library/b"], 1,
             ["new circle of 3 units across 3 folders: library/a library/b library/c",
              "known circle no longer found"]),
            ("ring of three listed passes", RING, ["library/a library/b library/c"], 0, []),
            ("a known circle of one folder is a bad list", FLOORS, ["library/a"], 2, ["two or more folders"]),
        ]
        for name, tree, known, code, texts in cases:
            with self.subTest(name):
                got, output = run(tree, known)
                self.assertEqual(got, code, output)
                for text in texts:
                    self.assertIn(text, output)


if __name__ == "__main__":
    unittest.main()
