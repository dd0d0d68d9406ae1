# The two set-up commands of the README, and the developer's shortcuts.
#   make run    builds only the player, the tool and the demo game, and runs the player on the demo
#   make test   builds the test programs and runs every test suite (the sanitized build compiling
#               beside them), then every suite again under AddressSanitizer and
#               UndefinedBehaviorSanitizer with a brief run of each fuzzer beside them, and builds
#               everything else (the benchmarks) beside those
#   make bench  builds and runs the benchmarks (an optimised build of their own)
#   make bench-compilers  runs the compared benchmarks of that build and of the same built with
#               gcc side by side (BENCH_RUNS rounds, alternating) and prints their medians
#   make soak   plays the demo for an hour under the sanitizers (SOAK_SECONDS=N for another length)
# build/ is the ordinary build; build-asan/ is one with AddressSanitizer and
# UndefinedBehaviorSanitizer (every report fatal) and libFuzzer's coverage instrumentation, which
# serves the sanitized suites, the fuzz targets and the soak alike.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
BENCH_GCC_BUILD ?= build-bench-gcc
BENCH_RUNS ?= 3
FUZZ_RUNS  ?= 20000
FUZZ_SECONDS ?= 10
FUZZ_NICE  ?= 0
JOBS       ?= $(shell nproc)
# The sanitized suites wait for much of their time (players, timers, windows). Run JOBS at once,
# they left a third of two cores idle for the last two minutes of their phase once the fuzzers
# beside them had ended, so half as many again run at once.
ASAN_TEST_JOBS ?= $(shell echo $$(( $(JOBS) + ($(JOBS) + 1) / 2 )))
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: deps configure asan-configure build run test test-build test-main test-main-run asan-build test-asan test-asan-run fuzz-smoke fuzz-smoke-run bench bench-compilers soak clean

deps:
	@scripts/install-deps.sh

# Every build compiles with clang: the test programs, half of a build's compile work, take
# clang about a third of gcc's time (a cold build of build/: some 380 CPU seconds instead of
# 790), and one compiler for all builds means one set of warnings.
CLANG := CC=clang CXX=clang++

$(BUILD)/CMakeCache.txt:
	$(CLANG) cmake -S . -B $(BUILD) $(CMAKE_GEN)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	cmake --build $(BUILD) --target demo-game -j $(JOBS)
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  cd $(BUILD)/demo-game && ./Plavo; \
	else \
	  echo "No display: running the demo headless for 300 frames"; \
	  cd $(BUILD)/demo-game && SDL_VIDEODRIVER=dummy PLAVO_EXIT_AFTER_FRAMES=300 ./Plavo; \
	fi

# The plain suites spend most of their time waiting (windows, players, timers, servers), so the
# sanitized build is configured and compiled beside them at the lowest priority and fills the
# cores they leave idle without slowing what the suites wait for, then goes on at the ordinary
# priority once they have ended (scripts/beside.sh). The sanitized suites follow, with the
# fuzzers' brief run beside them at the lowest priority: each fuzzer runs all its seeds and then
# for a fixed time however much of a core it gets, so at the ordinary priority it took a share of
# the cores from the suites for the whole of that time, and now it takes what they leave idle. No
# suite runs the benchmarks, so they are built last, beside those, and the plain suites start as
# soon as the programs they run are built.
test: test-build
	scripts/beside.sh '$(MAKE) --no-print-directory test-main-run' '$(MAKE) --no-print-directory asan-build'
	scripts/beside.sh '$(MAKE) --no-print-directory --output-sync=target -j 2 test-asan-run fuzz-smoke-run FUZZ_NICE=19' \
	  'cmake --build $(BUILD) -j $(JOBS)'

# What the plain suites run: every test program, the player and the tool.
test-build: configure
	cmake --build $(BUILD) --target test-programs -j $(JOBS)

asan-build: asan-configure
	cmake --build $(ASAN_BUILD) --target sanitized-tests fuzzers plavo-tool -j $(JOBS)

test-main: build
	$(MAKE) --no-print-directory test-main-run

test-main-run:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A configure that fails leaves no cache behind, so that the next try configures again and shows
# why (the one beside the plain suites prints nothing).
$(ASAN_BUILD)/CMakeCache.txt:
	$(CLANG) cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DPLAVO_SANITIZE=ON -DPLAVO_FUZZ=ON -DPLAVO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  || { rm -f $(ASAN_BUILD)/CMakeCache.txt; exit 1; }

asan-configure: deps $(ASAN_BUILD)/CMakeCache.txt

# The display suites run in the plain build only (see CMakeLists.txt).
test-asan: asan-configure
	cmake --build $(ASAN_BUILD) --target sanitized-tests -j $(JOBS)
	$(MAKE) --no-print-directory test-asan-run

test-asan-run:
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(ASAN_TEST_JOBS) -L sanitized

# Each fuzz target runs briefly from its seeds (scripts/fuzz-smoke.sh); any sanitizer report fails.
fuzz-smoke: asan-configure
	cmake --build $(ASAN_BUILD) --target fuzzers plavo-tool -j $(JOBS)
	$(MAKE) --no-print-directory fuzz-smoke-run

fuzz-smoke-run:
	FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_NICE=$(FUZZ_NICE) JOBS=$(JOBS) scripts/fuzz-smoke.sh $(ASAN_BUILD) $(CURDIR)/$(ASAN_BUILD)/plavo-tool

# Timings want an optimised build without the debug checks, so the benchmarks run from a
# Release build of their own (`make test` builds them in build/ too, so that they keep building).
bench: deps
	@[ -f $(BENCH_BUILD)/CMakeCache.txt ] || $(CLANG) cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DPLAVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) --target benchmarks -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench_*; do echo "== $$b"; $$b || exit 1; done

# The project's compiler against gcc on the same sources: clang's code ran some kernels up to half
# again slower than gcc's, unseen while only one build was timed. Only the benchmark programs the
# comparison runs are built with gcc. BENCH_PIN="" runs unpinned (default: the last two processors).
BENCH_COMPARED = $(shell scripts/bench-compilers.py --programs)
bench-compilers: deps
	@[ -f $(BENCH_BUILD)/CMakeCache.txt ] || $(CLANG) cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DPLAVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	@[ -f $(BENCH_GCC_BUILD)/CMakeCache.txt ] || CC=gcc CXX=g++ cmake -S . -B $(BENCH_GCC_BUILD) $(CMAKE_GEN) -DPLAVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) --target $(BENCH_COMPARED) -j $(JOBS)
	cmake --build $(BENCH_GCC_BUILD) --target $(BENCH_COMPARED) -j $(JOBS)
	scripts/bench-compilers.py $(BENCH_BUILD) $(BENCH_GCC_BUILD) --runs $(BENCH_RUNS) $(if $(filter undefined,$(origin BENCH_PIN)),,--pin "$(BENCH_PIN)")

# Not part of `make test`: see scripts/soak-demo.sh for what it checks.
SOAK_SECONDS ?= 3600
soak: asan-configure
	SOAK_BUILD=$(CURDIR)/$(ASAN_BUILD) JOBS=$(JOBS) scripts/soak-demo.sh $(SOAK_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(BENCH_GCC_BUILD)
