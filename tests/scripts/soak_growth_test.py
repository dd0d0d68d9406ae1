#!/usr/bin/env python3
"""The soak's growth check (scripts/soak-growth.awk) on the samples of real soaks.

healthy.csv: today's sanitized player under the soak's random keys for 30 minutes on a loaded
machine; its live heap stayed flat while the sanitizer's pools filled for some ten minutes and
its resident memory with them. leak.csv: 10 minutes of a player made for the test that kept 1 kB
more every frame.
"""
import os
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "soak-growth.awk")
HEADER = "seconds,run,run_seconds,rss_kb,hwm_kb,vsz_kb,threads,fds,heap_kb,pools_kb"


def read_rows(name):
    with open(os.path.join(HERE, "soak", name), encoding="utf-8") as f:
        lines = f.read().splitlines()
    assert lines[0] == HEADER
    return [line.split(",") for line in lines[1:]]


def judge(rows, tmp_name):
    path = os.path.join(os.environ.get("TMPDIR", "/tmp"), "soak-growth-%d-%s.csv" % (os.getpid(), tmp_name))
    with open(path, "w", encoding="utf-8") as f:
        f.write(HEADER + "\n" + "".join(",".join(r) + "\n" for r in rows))
    try:
        done = subprocess.run(["awk", "-F,", "-v", "run=1", "-v", "kb=4096", "-v", "pc=2", "-v", "rpc=10",
                               "-f", CHECK, path], capture_output=True, text=True, check=False)
    finally:
        os.remove(path)
    return done.returncode, done.stdout


def along(points, x):
    """The piecewise-linear value through points [(x, y), ...] at x."""
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        if x <= x1:
            return y0 + (y1 - y0) * (min(max(x, x0), x1) - x0) / (x1 - x0)
    return points[-1][1]


class SoakGrowthTest(unittest.TestCase):
    def test_pools_filling_for_five_minutes_pass(self):
        # The report's 30 minutes on quiet cores: 285 MB at the first minute, 313 MB by 279 s as
        # the pools filled, then 3 MB over the last eleven minutes; the live heap flat.
        rss = [(10, 230000), (60, 285000), (279, 313000), (1140, 317700), (1800, 320700)]
        pools = [(10, 85000), (60, 100000), (300, 140000), (1800, 143000)]
        rows = [[str(t), "1", str(t), str(int(along(rss, t))), "0", "0", "43", "13", "38000",
                 str(int(along(pools, t)))] for t in range(10, 1801, 10)]
        code, out = judge(rows, "report")
        self.assertEqual(code, 0, out)
        self.assertIn("full from 280 s", out)

    def hour_of_a_start_still_loading(self, leak_kb_per_second=0):
        # The report's hour on a loaded machine: the game still loading through the second
        # minute (live heap 4.1 MB at 27 s, 32.9 MB at 90 s, 37.9 MB at 124 s, then 38.0 MB at
        # 3602 s), a thread more at 124 s, the pools full from the start, resident memory
        # following the heap; with a leak, the live and the resident bytes grow by it all along.
        heap = [(7, 4100), (27, 4100), (90, 32900), (124, 37900), (3602, 38000)]
        rows = []
        for t in range(7, 3603, 10):
            h = along(heap, t) + leak_kb_per_second * t
            rows.append([str(t), "1", str(t), str(int(250000 + h)), "0", "0", "43" if t >= 124 else "42", "13",
                         str(int(h)), "100000"])
        return rows

    def test_a_start_still_loading_in_the_second_minute_passes(self):
        code, out = judge(self.hour_of_a_start_still_loading(), "loading")
        self.assertEqual(code, 0, out)
        self.assertIn("threads: 43 -> 43 (from 127 s)", out)

    def test_a_kilobyte_a_frame_after_a_start_still_loading_fails(self):
        code, out = judge(self.hour_of_a_start_still_loading(leak_kb_per_second=60), "loadingleak")
        self.assertEqual(code, 1, out)
        self.assertRegex(out, r"live heap: .*\+\d+ kB")

    def test_healthy_player_passes_once_the_pools_are_full(self):
        code, out = judge(read_rows("healthy.csv"), "healthy")
        self.assertEqual(code, 0, out)
        self.assertIn("full from", out)

    def test_a_kilobyte_a_frame_fails(self):
        code, out = judge(read_rows("leak.csv"), "leak")
        self.assertEqual(code, 1, out)

    def test_resident_growth_outside_the_heap_fails(self):
        # 1 kB a frame at 60 frames a second from the tenth minute on, where the sanitizer's heap
        # does not see it (a driver's own memory): only the resident memory shows it.
        rows = read_rows("healthy.csv")
        for r in rows:
            extra = max(0, int(r[2]) - 600) * 60
            r[3] = str(int(r[3]) + extra)
        code, out = judge(rows, "outside")
        self.assertEqual(code, 1, out)
        self.assertRegex(out, r"resident: .*\+\d+\.\d\d% \(limit")

    def test_without_the_pools_the_second_minute_is_the_base(self):
        rows = read_rows("healthy.csv")
        for r in rows:
            r[9] = ""
        _, out = judge(rows, "nopools")
        self.assertIn("resident memory measured from the second minute", out)
        self.assertIn("in the minute from 60 s", out)


if __name__ == "__main__":
    unittest.main()
