#!/usr/bin/env bash
# A brief run of every fuzz target from its seeds, for `make fuzz-smoke` (part of `make test`):
#   scripts/fuzz-smoke.sh BUILD_FOLDER PLAVO_TOOL
# Seeds come from fuzz/corpus/<name>/ when present, plus what fuzz/<name>.seed.sh writes (called
# with the corpus folder and the path of plavo-tool). Each target runs FUZZ_RUNS inputs or
# FUZZ_SECONDS seconds, whichever ends first; JOBS targets run at once, at the priority FUZZ_NICE
# (a nice value: 19 beside the test suites, so that they take only what the suites leave idle).
# Any sanitizer report fails the target (the build makes every report fatal): its log is shown
# and the input that found it is kept in BUILD_FOLDER/fuzz-artifacts/.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
tool="$2"
runs="${FUZZ_RUNS:-20000}"
seconds="${FUZZ_SECONDS:-10}"
niceness="${FUZZ_NICE:-0}"
jobs="${JOBS:-2}"
logs="$build/fuzz-logs"
artifacts="$build/fuzz-artifacts"
rm -rf "$logs"
mkdir -p "$logs" "$artifacts"
# The leak check skips the same process-long system-library allocations as the test suites.
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1"
# The targets' own files and game folders go in a folder of the run's own (see tests/fixtures/temp_pattern.h).
export TMPDIR="$build/fuzz-work"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

targets=()
for f in "$build"/fuzzers/fuzz_*; do
  [ -x "$f" ] && targets+=("${f##*/fuzz_}")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz-smoke: no fuzz target in $build/fuzzers"; exit 1; }

# The seeds first, one target after another: the seed scripts call plavo-tool.
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  [ -d "$here/fuzz/corpus/$name" ] && cp -r "$here/fuzz/corpus/$name/." "$corpus/"
  if [ -f "$here/fuzz/$name.seed.sh" ]; then
    sh "$here/fuzz/$name.seed.sh" "$corpus" "$tool" >"$logs/$name.seed.log" 2>&1 ||
      { echo "fuzz-smoke: the seeds of $name failed:"; cat "$logs/$name.seed.log"; exit 1; }
  fi
done

# One run; the corpus path is absolute: targets that work in a game folder of their own change
# directory.
run_one() {
  local name="$1"
  if nice -n "$niceness" "$build/fuzzers/fuzz_$name" -runs="$runs" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
       -artifact_prefix="$artifacts/$name-" "$build/corpus/$name" >"$logs/$name.log" 2>&1; then
    echo "fuzz $name: clean ($(grep -o 'Done [0-9]* runs' "$logs/$name.log" | tail -1))"
  else
    echo "fuzz $name: FAILED" >"$logs/$name.failed"
    echo "fuzz $name: FAILED"
  fi
}
export -f run_one
export build runs seconds niceness logs artifacts
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

failed=0
for name in "${targets[@]}"; do
  [ -f "$logs/$name.failed" ] || continue
  failed=$((failed + 1))
  log="$logs/$name.log"
  # The report from its first line (a sanitizer's, libFuzzer's or a crash's) to the end.
  first=$(grep -n -m1 'ERROR: \|runtime error:\|==ERROR\|deadly signal\|WARNING: MemorySanitizer' "$log" | cut -d: -f1)
  echo "===== fuzz $name: $log"
  if [ -n "$first" ]; then tail -n +"$first" "$log" | head -120; else tail -60 "$log"; fi
done
echo "fuzz-smoke: ${#targets[@]} targets, $failed failed"
[ "$failed" -eq 0 ]
