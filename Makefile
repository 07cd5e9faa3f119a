# The two commands of the README: `make run` and `make test`. Both install what is missing and build.
.PHONY: all deps run build test test-build fuzz bench format clean

BUILD_RELEASE := build/release
BUILD_TEST    := build/asan
BUILD_BENCH   := build/bench
JOBS          ?= $(shell nproc)
CMAKE_GEN     := -G Ninja
# The cores the benchmarks are pinned to (taskset): four cores away from core 0 where the machine has eight or
# more, else every core this make may use (which, in a container or under taskset, need not start at core 0).
# Each benchmark's summary line names the threads it used.
BENCH_CORES   ?= $(shell n=$$(nproc); if [ $$n -ge 8 ]; then echo 4-7; \
                   else awk '/^Cpus_allowed_list:/ { print $$2 }' /proc/self/status; fi)

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_RELEASE)/build.ninja: | deps
	cmake -S . -B $(BUILD_RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_RELEASE) --target PellorDN pellor-lr -j $(JOBS)

run: build
	$(BUILD_RELEASE)/bin/PellorDN

# Tests build with clang, AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz targets share that build.
# The private print server runs for the tests.
test: deps
	@bash scripts/run-tests.sh

fuzz: deps
	@bash scripts/run-fuzzers.sh

bench: deps
	@bash scripts/install-deps.sh --bench
	cmake -S . -B $(BUILD_BENCH) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DPELLOR_BENCH=ON
	cmake --build $(BUILD_BENCH) --target pellor_bench -j $(JOBS)
	@echo "Benchmarks pinned to cores $(BENCH_CORES)"
	taskset -c $(BENCH_CORES) $(BUILD_BENCH)/bench/pellor_bench

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
