# Entry points: `make run` and `make test` (both install what is missing first).
JOBS ?= $(shell nproc)
TEST_BUILD := build/test
RUN_BUILD := build/release
BENCH_BUILD := build/bench
SETUP_STAMP := build/.setup-done
CMAKE_FLAGS := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: setup run test build-run build-test build-bench bench-runner clean

setup:
	scripts/setup

$(SETUP_STAMP): scripts/setup $(wildcard ui/package-lock.json)
	scripts/setup

build-test: $(SETUP_STAMP)
	cmake -S . -B $(TEST_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DDOVRIN_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

build-run: $(SETUP_STAMP)
	cmake -S . -B $(RUN_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVRIN_TESTS=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS)

test: build-test
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

run: build-run
	$(RUN_BUILD)/dovrin $(ARGS)

# Benchmarks: a release build of their own.
build-bench: $(SETUP_STAMP)
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DDOVRIN_TESTS=OFF -DDOVRIN_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target dovrin events_bench

# Run output through the real binary to events sockets, beside the bare pipe.
bench-runner: build-bench
	$(BENCH_BUILD)/bench/runner/events_bench

clean:
	rm -rf build
