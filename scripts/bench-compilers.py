#!/usr/bin/env python3
"""Runs the benchmarks of two builds of one checkout side by side and prints their medians.

The project builds with clang; the same benchmarks built with gcc show where clang's code leaves
speed behind. Each round runs every benchmark program of both builds, one after the other, the
build that goes first changing from round to round, so that a drift of the machine's speed falls
on both alike. For every row the table gives each build's median over the rounds, the goal, and
whether the first build is within 5% of the second or ahead of it. The rows are ratios against a
reference timed in the same process (Lua, OpenCV, pixman, SDL_ttf: the same library for both
builds) or a share of the audio time, so a whole-machine slowdown cancels out of most of them.

Usage: bench-compilers.py FIRST_BUILD SECOND_BUILD [--runs N] [--pin CPUS] [--names A,B]
       bench-compilers.py --programs   (the benchmark programs it runs, for the build to make)
  FIRST_BUILD, SECOND_BUILD  build folders holding the bench_* programs (the project's clang
                             build first)
  --runs N                   rounds (default 3)
  --pin CPUS                 taskset's CPU list for every run (default: the last two processors
                             when there are four or more; "" for none)
  --names A,B                what the table calls the two builds (default clang,gcc)
Exits 0 when every row is within 5% or ahead and every goal holds in the first build, 1 when
not, 2 when a program is missing or a run fails.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys

# Within this share of the second build counts as level.
TOLERANCE = 0.05


class Row:
    """One figure of one benchmark: where it comes from, its goal and which way is better."""

    def __init__(self, label, program, name, counter, goal, lower_is_better, percent=False):
        self.label = label
        self.program = program
        self.name = name
        self.counter = counter
        self.goal = goal
        self.lower_is_better = lower_is_better
        self.percent = percent

    def better_or_level(self, first, second):
        """True when `first` is ahead of `second` or within TOLERANCE of it."""
        if self.lower_is_better:
            return first <= second * (1 + TOLERANCE)
        return first >= second * (1 - TOLERANCE)

    def meets_goal(self, value):
        return value <= self.goal if self.lower_is_better else value >= self.goal

    def show(self, value):
        return f"{value * 100:.2f}%" if self.percent else f"{value:.3f}"

    def show_goal(self):
        return ("<= " if self.lower_is_better else ">= ") + self.show(self.goal)


def sized(label, program, name, counter, goal, lower=False):
    return [Row(f"{label} {w}x{h}", program, f"{name}/{w}/{h}", counter, goal, lower)
            for w, h in ((640, 480), (1280, 720))]


ROWS = (
    [Row("fast opcodes, time vs Lua", "bench_interpreter_loop", "BM_CompiledLoopAgainstPlainAndLua",
         "compiled_per_lua", 1.0, True)]
    + sized("Gauss blur vs OpenCV", "bench_filters", "BM_GaussVsOpenCV", "ref_over_ours", 1.0)
    + [Row("32-voice mix, share of audio time", "bench_sound_mix", "BM_SoundMix32Voices",
           "mix_over_audio", 0.01, True, percent=True)]
    + sized("2x stretch vs pixman", "bench_soft_render", "BM_Stretch2xVsPixman", "ref_over_ours", 1.0)
    + sized("map frame vs pixman", "bench_graphics_frame", "BM_MapFrame", "ref_over_ours", 1.0)
    + sized("alpha copy vs pixman", "bench_soft_render", "BM_AlphaCopyVsPixmanOver", "ref_over_ours", 1.0)
    + sized("keyed tiles vs pixman", "bench_soft_render", "BM_TransparentTilesVsPixmanOver", "ref_over_ours", 1.0)
    + sized("HSB vs pixman", "bench_filters", "BM_HsbVsPixmanHslHue", "ref_over_ours", 1.5)
    + sized("multiply vs pixman", "bench_filters", "BM_MultiplyBlendVsPixmanMultiply", "ref_over_ours", 1.5)
    + [Row("string drawing 1-bit, time vs SDL_ttf", "bench_font_draw", "BM_NormalVsSolid", "ours_over_ref", 0.5, True),
       Row("string drawing antialiased, time vs SDL_ttf", "bench_font_draw", "BM_AntialiasedVsBlended",
           "ours_over_ref", 0.5, True)]
)


def programs(rows):
    """Each program once, in the order of the rows, with the benchmarks it runs."""
    wanted = {}
    for row in rows:
        wanted.setdefault(row.program, []).append(row.name.split("/")[0])
    return {p: "^(" + "|".join(sorted(set(names))) + ")(/|$)" for p, names in wanted.items()}


def run_program(build, program, pattern, pin):
    """The counters of every benchmark the program ran: {name: {counter: value}}."""
    command = [os.path.join(build, program), f"--benchmark_filter={pattern}", "--benchmark_format=json"]
    if pin:
        command = ["taskset", "-c", pin] + command
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({done.returncode}):\n{done.stderr[-2000:]}")
    results = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("error_occurred"):
            raise RuntimeError(f"{program} {b['name']}: {b.get('error_message', 'error')}")
        # The name without the run settings the program fixed (min_time:, iterations:).
        results["/".join(part for part in b["name"].split("/") if ":" not in part)] = b
    return results


def summarise(rows, runs, names):
    """The table's lines and whether every row is level or ahead with its goal met.

    runs: {build name: [one {benchmark name: {counter: value}} per round]}.
    """
    first, second = names
    lines = [f"{'row':<46} {'goal':>9} {first + ' median':>14} {second + ' median':>14} {first + '/' + second:>9}  verdict",
             "-" * 112]
    all_good = True
    for row in rows:
        medians = {}
        singles = {}
        for build in names:
            values = [r[row.name][row.counter] for r in runs[build] if row.name in r and row.counter in r[row.name]]
            if not values:
                raise RuntimeError(f"{build}: no {row.counter} from {row.name}")
            medians[build] = statistics.median(values)
            singles[build] = values
        a, b = medians[first], medians[second]
        level = row.better_or_level(a, b)
        goal = row.meets_goal(a)
        if (a < b) == row.lower_is_better and a != b:
            verdict = f"{first} ahead"
        elif level:
            verdict = "within 5%"
        else:
            verdict = f"{first} BEHIND"
        if not goal:
            verdict += f", goal MISSED by {first}"
        if not row.meets_goal(b):
            verdict += f", goal missed by {second}"
        all_good = all_good and level and goal
        lines.append(f"{row.label:<46} {row.show_goal():>9} {row.show(a):>14} {row.show(b):>14} {a / b:>9.3f}  {verdict}")
        for build in names:
            lines.append(f"{'':<8}{build} runs: " + ", ".join(row.show(v) for v in singles[build]))
    return lines, all_good


def default_pin():
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 4 or shutil.which("taskset") is None:
        return ""
    return f"{cpus[-2]},{cpus[-1]}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("first", nargs="?")
    parser.add_argument("second", nargs="?")
    parser.add_argument("--programs", action="store_true")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--pin", default=None)
    parser.add_argument("--names", default="clang,gcc")
    args = parser.parse_args()
    if args.programs:
        print(" ".join(programs(ROWS)))
        return 0
    if args.second is None:
        parser.error("two build folders are needed")
    names = args.names.split(",")
    if len(names) != 2 or names[0] == names[1]:
        parser.error("--names takes two different names")
    builds = dict(zip(names, (args.first, args.second)))
    pin = default_pin() if args.pin is None else args.pin
    wanted = programs(ROWS)
    for build in builds.values():
        for program in wanted:
            if not os.access(os.path.join(build, program), os.X_OK):
                print(f"{os.path.join(build, program)} is missing: build the benchmarks first", file=sys.stderr)
                return 2
    print(f"{args.runs} rounds, {names[0]} = {args.first}, {names[1]} = {args.second}, "
          f"pinned to {pin or 'no processors'}; load average {os.getloadavg()[0]:.1f} at the start")
    runs = {name: [] for name in names}
    try:
        for round_number in range(args.runs):
            order = names if round_number % 2 == 0 else names[::-1]
            results = {name: {} for name in names}
            for program, pattern in wanted.items():
                for name in order:
                    results[name].update(run_program(builds[name], program, pattern, pin))
            for name in names:
                runs[name].append(results[name])
            print(f"round {round_number + 1} of {args.runs} done, load average {os.getloadavg()[0]:.1f}", flush=True)
        lines, all_good = summarise(ROWS, runs, names)
    except RuntimeError as e:
        print(e, file=sys.stderr)
        return 2
    print("\n".join(lines))
    print(f"{names[0]} is within 5% of {names[1]} or ahead on every row, every goal met"
          if all_good else f"NOT every row has {names[0]} within 5% or ahead with its goal met")
    return 0 if all_good else 1


if __name__ == "__main__":
    sys.exit(main())
