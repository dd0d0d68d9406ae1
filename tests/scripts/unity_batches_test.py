#!/usr/bin/env python3
"""The unity batch check on a small build folder made for each case."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "unity-batches.py")

# A file as this code base writes one: helpers in the unnamed namespace (some after a function's
# closing brace), a public function after.
FIRST = """namespace ZeRad {
namespace {
using namespace soft;
int Clamp(int value) {
  return value < 0 ? 0 : value;
}
constexpr int kLimit = 4;
struct Span {
  int from, to;
};
}  // namespace

int Public(int value) { return Clamp(value); }
}  // namespace ZeRad
"""


def run(batches):
    """Writes each batch ({file name: text}) as a unity batch of zerad, runs the check."""
    with tempfile.TemporaryDirectory() as root:
        unity = os.path.join(root, "unity", "zerad")
        os.makedirs(unity)
        for number, files in enumerate(batches):
            includes = []
            for name, text in files.items():
                path = os.path.join(root, f"{number}_{name}")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                includes.append(f'#include "{path}"\n')
            with open(os.path.join(unity, f"unity_{number}.cxx"), "w", encoding="utf-8") as f:
                f.write("/* generated */\n" + "".join(includes))
        done = subprocess.run([sys.executable, SCRIPT, root, "zerad"], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class UnityBatchesTest(unittest.TestCase):
    def test_names_shared_within_a_batch_fail(self):
        # The silent kind: one name, other parameters, so the two would overload each other.
        overload = FIRST.replace("int Clamp(int value)", "double Clamp(double value, double top)")
        for name, second in [
            ("Clamp", overload.replace("kLimit", "kOther").replace("Span", "Run")),
            ("kLimit", "namespace {\nconstexpr long kLimit = 8;\n}  // namespace\n"),
            ("Span", "namespace {\nstruct Span;\n}  // namespace\n"),
            ("Helper", "static void Helper(int x) {}\n"),
        ]:
            first = FIRST + ("static void Helper() {}\n" if name == "Helper" else "")
            with self.subTest(name=name):
                code, out = run([{"a.cpp": first, "b.cpp": second}])
                self.assertEqual(code, 1, out)
                self.assertIn(f"`{name}`", out)

    def test_distinct_names_public_code_and_files_a_batch_apart_pass(self):
        # The same helpers a whole batch apart never meet, however the batches move; names outside
        # the unnamed namespace (after its end, after a function's closing brace) and a shared
        # using-directive are not helpers.
        second = "namespace {\nusing namespace soft;\nint Other() {\n  return 1;\n}\n}  // namespace\n" \
                 "int Public(int value) { return value; }\n"
        # A member defined outside its class is the class's, whatever the other file names so.
        members = "namespace {\nstruct Walk {\n  bool Clamp(int v);\n};\nbool Walk::Clamp(int v) { return v; }\n" \
                  "}  // namespace\n"
        code, out = run([{"a.cpp": FIRST, "m.cpp": members}])
        self.assertEqual(code, 0, out)
        between = {f"x{n}.cpp": "int Plain%d() { return 0; }\n" % n for n in range(6)}
        code, out = run([{"a.cpp": FIRST, "b.cpp": second, **between}, {"c.cpp": FIRST}])
        self.assertEqual(code, 0, out)

    def test_names_of_files_in_neighbouring_batches_fail(self):
        # Seven files apart, in two batches today: one file added before them puts both in one.
        between = {f"x{n}.cpp": "int Plain%d() { return 0; }\n" % n for n in range(6)}
        code, out = run([{"a.cpp": FIRST}, {**between, "c.cpp": FIRST}])
        self.assertEqual(code, 1, out)
        self.assertIn("`Clamp`", out)

    def test_no_batch_is_an_error(self):
        code, out = run([])
        self.assertEqual(code, 2, out)


if __name__ == "__main__":
    unittest.main()
