# The two set-up commands of the README, and the developer's shortcuts.
#   make run    builds only the player, the tool and the demo game, and runs the player on the demo
#   make test   builds everything and runs every test suite, then every suite again under
#               AddressSanitizer and UndefinedBehaviorSanitizer, then a brief run of each fuzzer
#   make bench  builds and runs the benchmarks
#   make soak   plays the demo for an hour under the sanitizers (SOAK_SECONDS=N for another length)
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_RUNS  ?= 20000
FUZZ_SECONDS ?= 20
JOBS       ?= $(shell nproc)
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: deps configure build run test test-main test-asan fuzz-smoke bench soak clean

deps:
	@scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_GEN)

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

test: test-main test-asan fuzz-smoke

test-main: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	@[ -f $(ASAN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DPLAVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) --target sanitized-tests -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L sanitized

# Each fuzz target runs briefly from its seeds: fuzz/corpus/<name>/ when present, plus what
# fuzz/<name>.seed.sh writes (called with the corpus folder and the path of plavo-tool).
# The leak check skips the same process-long system-library allocations as the test suites.
# The corpus path is absolute: targets that work in a game folder of their own change directory.
fuzz-smoke: build
	@[ -f $(FUZZ_BUILD)/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DPLAVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	@for f in $(FUZZ_BUILD)/fuzzers/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  name=$${f##*/fuzz_}; corpus=$(abspath $(FUZZ_BUILD))/corpus/$$name; \
	  rm -rf $$corpus; mkdir -p $$corpus; \
	  [ -d fuzz/corpus/$$name ] && cp -r fuzz/corpus/$$name/. $$corpus/; \
	  [ -f fuzz/$$name.seed.sh ] && { sh fuzz/$$name.seed.sh $$corpus $(CURDIR)/$(BUILD)/plavo-tool || exit 1; }; \
	  echo "== fuzz $$name"; \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  $$f -runs=$(FUZZ_RUNS) -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -malloc_limit_mb=1024 $$corpus >$(FUZZ_BUILD)/$$name.log 2>&1 \
	    || { tail -50 $(FUZZ_BUILD)/$$name.log; exit 1; }; \
	done

bench: deps
	@[ -f $(BENCH_BUILD)/CMakeCache.txt ] || cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DPLAVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) --target benchmarks -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench_*; do echo "== $$b"; $$b || exit 1; done

# Not part of `make test`: see scripts/soak-demo.sh for what it checks.
SOAK_SECONDS ?= 3600
soak: deps
	SOAK_BUILD=$(CURDIR)/$(ASAN_BUILD) JOBS=$(JOBS) scripts/soak-demo.sh $(SOAK_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
