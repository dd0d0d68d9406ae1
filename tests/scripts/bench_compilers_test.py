#!/usr/bin/env python3
"""The side-by-side benchmark run on two build folders of stand-in benchmark programs."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "bench-compilers.py")
sys.path.insert(0, os.path.dirname(SCRIPT))
bench_compilers = __import__("bench-compilers")


def stand_in(folder, values, log, runs):
    """Writes every program the script runs into folder: each prints the counters of the rows it
    serves, the row's value taken from `values` (label: [value per round]) by the round, which
    it counts in a file of its own; every run appends its folder and program to `log`."""
    os.makedirs(folder, exist_ok=True)
    for program in bench_compilers.programs(bench_compilers.ROWS):
        path = os.path.join(folder, program)
        for n in range(runs):
            benchmarks = []
            for row in bench_compilers.ROWS:
                if row.program != program:
                    continue
                per_round = values.get(row.label, [row.goal * (0.5 if row.lower_is_better else 2)])
                # The programs add their fixed run settings to the name; the script must see past them.
                name = row.name + ("/min_time:1.000" if "Compiled" in row.name else "")
                benchmarks.append({"name": name, row.counter: per_round[n % len(per_round)]})
            with open(f"{path}.{n}.json", "w", encoding="utf-8") as f:
                json.dump({"benchmarks": benchmarks}, f)
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"""#!/bin/sh
n=$(cat "{path}.round" 2>/dev/null || echo 0)
echo $((n + 1)) > "{path}.round"
echo "{folder} {program}" >> "{log}"
cat "{path}.$n.json"
""")
        os.chmod(path, 0o755)


def run(clang, gcc, runs=3):
    with tempfile.TemporaryDirectory() as root:
        log = os.path.join(root, "log")
        stand_in(os.path.join(root, "c"), clang, log, runs)
        stand_in(os.path.join(root, "g"), gcc, log, runs)
        done = subprocess.run([sys.executable, SCRIPT, os.path.join(root, "c"), os.path.join(root, "g"),
                               "--runs", str(runs), "--pin", ""], capture_output=True, text=True)
        with open(log, encoding="utf-8") as f:
            order = [line.split()[0][-1] for line in f]
        return done.returncode, done.stdout + done.stderr, order


def verdict(out, label):
    line = next(l for l in out.splitlines() if l.startswith(label))
    return line.split("  ")[-1].strip()


class BenchCompilersTest(unittest.TestCase):
    def test_medians_tolerance_and_direction(self):
        fast = "fast opcodes, time vs Lua"  # lower is better
        gauss = "Gauss blur vs OpenCV 640x480"  # higher is better
        mix = "32-voice mix, share of audio time"
        cases = [
            # (row, clang per round, gcc per round, verdict, exit status)
            (fast, [0.41, 0.90, 0.30], [0.40, 0.40, 0.40], "within 5%", 0),  # median 0.41: one slow run does not decide
            (fast, [0.43, 0.43, 0.43], [0.40, 0.40, 0.40], "clang BEHIND", 1),
            (fast, [0.35, 0.35, 0.35], [0.40, 0.40, 0.40], "clang ahead", 0),
            (gauss, [1.60] * 3, [1.80] * 3, "clang BEHIND", 1),
            (gauss, [1.75] * 3, [1.80] * 3, "within 5%", 0),
            (gauss, [0.90] * 3, [0.80] * 3, "clang ahead, goal MISSED by clang, goal missed by gcc", 1),
            (mix, [0.0036] * 3, [0.0035] * 3, "within 5%", 0),
        ]
        for label, clang, gcc, expected, status in cases:
            with self.subTest(row=label, clang=clang):
                code, out, _ = run({label: clang}, {label: gcc})
                self.assertEqual(verdict(out, label), expected, out)
                self.assertEqual(code, status, out)

    def test_builds_alternate_which_goes_first(self):
        code, out, order = run({}, {}, runs=2)
        self.assertEqual(code, 0, out)
        programs = len(bench_compilers.programs(bench_compilers.ROWS))
        self.assertEqual(len(order), 4 * programs)
        self.assertEqual(order[:2], ["c", "g"])
        self.assertEqual(order[2 * programs:2 * programs + 2], ["g", "c"])

    def test_missing_program_fails(self):
        with tempfile.TemporaryDirectory() as root:
            done = subprocess.run([sys.executable, SCRIPT, root, root, "--pin", ""], capture_output=True, text=True)
            self.assertEqual(done.returncode, 2)
            self.assertIn("missing", done.stderr)


if __name__ == "__main__":
    unittest.main()
