#!/usr/bin/env bash
# A long run of the demo game under AddressSanitizer and UndefinedBehaviorSanitizer, for
# developers (not part of `make test`): scripts/soak-demo.sh [SECONDS]   (default 3600).
#
# Builds the player and plavo-tool with the sanitizers (in build-asan, the build `make test-asan`
# and `make fuzz-smoke` share), builds the demo game, runs the player in a window on a private Xvfb display
# and drives it with random key presses the whole time (walks, the decision, cancel and sub keys; on
# the title only the decision key, so the run never picks its quit choice). Every SOAK_SAMPLE
# seconds the process's memory, threads and open files go into soak.csv. At the end the player is
# closed like its close box (SIGTERM), so LeakSanitizer runs at its exit.
#
# It fails when a sanitizer reports anything (a leak included), when the player crashes, or when
# its mean live heap (read through gdb) in the last minute exceeds that of the minute from which
# it has settled (below) by more than SOAK_GROWTH_KB (default 4096) or SOAK_GROWTH_PERCENT
# (default 2) of it, whichever is larger; its resident memory, from the minute in which the
# sanitizer's pools are full, by more than SOAK_RSS_GROWTH_PERCENT (default 10; where the heap
# could not be read, the heap's limit); or when its threads or open files grew after they
# settled. The first minute is left out: the game's caches and the X and GL libraries fill then,
# and on a loaded machine the game may still be loading in the second (its heap 4 MB at 27 s,
# 33 MB at 90 s, 38 MB from 124 s on, a thread more at 124 s): the heap counts as settled from
# the first sample after which it grows by less than SOAK_GROWTH_KB in five minutes, the threads
# and open files from the first after which they stay the same for five minutes; one still
# growing at the middle of the run is measured from the second minute. The sanitizer's pools (the quarantine of
# freed blocks, capped here by SOAK_QUARANTINE_MB, default 64, and the free blocks its allocator
# keeps) fill only as fast as the game frees memory, for five to ten minutes, and what they hold
# stays resident (30 MB or more): their size is read through gdb too (the allocator's mapped
# bytes less the live heap), and the resident memory is measured from the first minute after
# which they grow by less than SOAK_GROWTH_KB in five minutes (at the latest from the middle of
# the run). When the keys quit the game (a menu's quit), the player starts again and the
# growth is measured over its last run.
#
# Settings (environment): SOAK_BUILD (build folder, default build-asan), SOAK_OUT (results,
# default $SOAK_BUILD/soak), SOAK_SAMPLE (seconds between samples, default 10), JOBS.
set -u
# The whole script is one block, read before it runs: editing or updating the file during a long
# run does not change what the running one does (the growth check, scripts/soak-growth.awk, is
# read at the end).
{

here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${SOAK_SECONDS:-3600}}"
build="${SOAK_BUILD:-$here/build-asan}"
out="${SOAK_OUT:-$build/soak}"
sample="${SOAK_SAMPLE:-10}"
growth_kb="${SOAK_GROWTH_KB:-4096}"
growth_percent="${SOAK_GROWTH_PERCENT:-2}"
rss_percent="${SOAK_RSS_GROWTH_PERCENT:-10}"
quarantine="${SOAK_QUARANTINE_MB:-64}"
jobs="${JOBS:-6}"

for program in Xvfb xdotool import od cmake gdb; do
  command -v "$program" >/dev/null 2>&1 || { echo "soak: $program is not installed (scripts/install-deps.sh)"; exit 2; }
done

# The sanitized player and tool.
if [ ! -f "$build/CMakeCache.txt" ]; then
  gen=""; command -v ninja >/dev/null 2>&1 && gen="-G Ninja"
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" $gen -DPLAVO_SANITIZE=ON -DPLAVO_FUZZ=ON -DPLAVO_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 2
fi
cmake --build "$build" --target Plavo plavo-tool -j "$jobs" || exit 2

# The demo game, fresh, with the player beside it. The leak check skips the same process-long
# system-library allocations as the test suites.
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
rm -rf "$out"
mkdir -p "$out"
game="$out/game"
SDL_VIDEODRIVER=dummy sh "$here/demo/build-demo.sh" "$build/plavo-tool" "$game" >"$out/build-demo.log" 2>&1 ||
  { tail -20 "$out/build-demo.log"; exit 2; }
cp "$build/Plavo" "$game/Plavo"

# A private X server; it picks its own display number.
xvfb_pid=""
player_pid=""
sampler_pid=""
cleanup() {
  [ -n "$sampler_pid" ] && kill "$sampler_pid" 2>/dev/null
  [ -n "$player_pid" ] && kill -KILL "$player_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM
exec 3< <(Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp -noreset 2>/dev/null & echo "pid $!")
read -r -t 60 word xvfb_pid <&3 && read -r -t 60 number <&3 || { echo "soak: Xvfb did not start"; exit 2; }
export DISPLAY=":$number"

export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY PLAVO_EXIT_AFTER_FRAMES
export ASAN_OPTIONS="quarantine_size_mb=$quarantine:detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The title screen's night sky fills the top of the window: on it only the decision key goes.
on_title() {
  local n
  n=$(import -window root -crop 800x200+0+0 -depth 8 rgb:- 2>/dev/null | od -An -v -tu1 -w3 | grep -c '^ *16 *20 *60$')
  [ "${n:-0}" -gt 20000 ]
}
press() {  # key, milliseconds held
  xdotool keydown "$1" 2>/dev/null
  sleep "$(awk -v ms="$2" 'BEGIN{printf "%.3f", ms / 1000}')"
  xdotool keyup "$1" 2>/dev/null
}

runs=0
start_player() {
  runs=$((runs + 1))
  (cd "$game" && exec ./Plavo >"$out/player-$runs.log" 2>&1) &
  player_pid=$!
  run_start=$(date +%s)
  echo "$runs $player_pid $run_start" >"$out/current"
  window=""
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --pid "$player_pid" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$player_pid" 2>/dev/null || break
    sleep 0.2
  done
  [ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null
  # No key before the title shows: while it fades in, the cancel key would choose its quit.
  for _ in $(seq 120); do on_title && break; kill -0 "$player_pid" 2>/dev/null || break; sleep 1; done
}

# The samples: seconds since the soak's start, the run and seconds since its start, resident and
# virtual memory (kB), the resident peak, threads, open files, live heap and the sanitizer's pools
# (kB) of the player.
csv="$out/soak.csv"
echo "seconds,run,run_seconds,rss_kb,hwm_kb,vsz_kb,threads,fds,heap_kb,pools_kb" >"$csv"
soak_start=$(date +%s)
# The sampler stops when the stop file appears, between two samples: the player must not receive
# its closing signal while the debugger is attached and calling into it, or the call would return
# into the debugger's frame on the stack once the debugger has gone.
rm -f "$out/stop"
(
  while sleep "$sample" && [ ! -e "$out/stop" ]; do
    read -r run pid since <"$out/current" 2>/dev/null || continue
    status="/proc/$pid/status"
    [ -r "$status" ] || continue
    fields=$(awk '/^VmRSS:/{r=$2} /^VmHWM:/{h=$2} /^VmSize:/{v=$2} /^Threads:/{t=$2} END{print r","h","v","t}' "$status")
    fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
    # The live heap as the sanitizer counts it (without its quarantine and caches), read through
    # the debugger: the resident size swings by tens of MB as pages come and go. The pools are
    # what the sanitizer's allocator has mapped beyond the live heap. A debugger that has to be
    # killed (a sample slower than a minute on a loaded machine) can leave the player stopped,
    # and a stopped player never takes its closing signal: it is killed outright when it ignores
    # the polite end, and the player is continued.
    read -r heap pools < <(timeout -k 10 60 gdb -p "$pid" -batch -nx -ex 'set unwindonsignal on' \
        -ex 'call (unsigned long)__sanitizer_get_current_allocated_bytes()' \
        -ex 'call (unsigned long)__sanitizer_get_heap_size()' 2>/dev/null |
      awk '/^\$1 = /{h = $3} /^\$2 = /{m = $3} END{if (h != "" && m != "") print int(h / 1024), int((m - h) / 1024)}')
    kill -CONT "$pid" 2>/dev/null
    now=$(date +%s)
    echo "$((now - soak_start)),$run,$((now - since)),$fields,$fds,$heap,$pools" >>"$csv"
  done
) &
sampler_pid=$!

start_player
ended_early=0
status=0
while [ $(( $(date +%s) - soak_start )) -lt "$seconds" ]; do
  if ! kill -0 "$player_pid" 2>/dev/null; then
    wait "$player_pid"
    code=$?
    echo "soak: the player (run $runs) ended on its own after $(( $(date +%s) - run_start )) s, status $code"
    ended_early=$((ended_early + 1))
    # A crash or a sanitizer's report ends the soak; a quit the keys chose starts a new run.
    if [ "$code" -ne 0 ] || grep -q "Sanitizer\|runtime error" "$out/player-$runs.log"; then status=1; break; fi
    start_player
    continue
  fi
  if on_title; then
    press z 120; sleep 1; continue
  fi
  case $((RANDOM % 20)) in
    0|1|2|3|4|5|6|7|8|9|10) press "$(printf '%s\n' Up Down Left Right | shuf -n1)" $((150 + RANDOM % 900)) ;;
    11|12|13|14) press "$(printf '%s\n' z z Return space | shuf -n1)" 100 ;;
    15|16|17) press "$(printf '%s\n' x x Escape BackSpace | shuf -n1)" 100 ;;
    18) press Shift_L 200 ;;
    19) sleep 1 ;;
  esac
  sleep 0.$((RANDOM % 4))
done

# The end: stop the sampler, then close the player like its close box and give LeakSanitizer
# time to look.
touch "$out/stop"; wait "$sampler_pid" 2>/dev/null; sampler_pid=""
if kill -0 "$player_pid" 2>/dev/null; then
  kill -CONT "$player_pid" 2>/dev/null
  kill -TERM "$player_pid"
  for _ in $(seq 600); do kill -0 "$player_pid" 2>/dev/null || break; sleep 0.5; done
  if kill -0 "$player_pid" 2>/dev/null; then
    echo "soak: the player did not end within 5 minutes of SIGTERM"; kill -KILL "$player_pid"; status=1
  fi
  wait "$player_pid"; code=$?
  [ "$code" -ne 0 ] && { echo "soak: the player ended with status $code"; status=1; }
fi
player_pid=""

# The findings.
echo "== soak of $seconds s: $runs run(s) of the player, samples in $csv"
for log in "$out"/player-*.log; do
  if grep -q "ERROR: LeakSanitizer\|ERROR: AddressSanitizer\|runtime error:\|SUMMARY: " "$log"; then
    echo "soak: sanitizer findings in $log:"; grep "ERROR: \|runtime error:\|SUMMARY: " "$log" | head -20; status=1
  fi
done
[ "$ended_early" -gt 0 ] && echo "soak: the keys quit the game $ended_early time(s); it started again"
# Growth over the last run: the means of the minute from which the live heap has settled (for
# the resident size, of the minute from which the sanitizer's pools are full) against those of
# its last minute. The live heap must
# stay within the limit; the resident size, which swings by tens of MB as the allocators and the
# GL driver take and give back pages (a load alone moves it by 70 MB), within
# SOAK_RSS_GROWTH_PERCENT, and only it when the heap cannot be read. The pools count as full from
# the first sample after which they grow by less than SOAK_GROWTH_KB in five minutes; pools still
# filling at the middle of the run are measured from there.
awk -F, -v run="$runs" -v kb="$growth_kb" -v pc="$growth_percent" -v rpc="$rss_percent" -f "$here/scripts/soak-growth.awk" "$csv" || status=1
if [ "$status" -eq 0 ]; then echo "soak: passed (no sanitizer findings, no leak, no growth)"; else echo "soak: FAILED"; fi
exit "$status"
}
