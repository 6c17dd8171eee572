# Entry points: `make run` and `make test` (both install what is missing first).
JOBS ?= $(shell nproc)
TEST_BUILD := build/test
RUN_BUILD := build/release
BENCH_BUILD := build/bench
SETUP_STAMP := build/.setup-done
CMAKE_FLAGS := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: setup run test build-run build-test build-bench bench-page bench-page-list clean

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

build-bench: $(SETUP_STAMP)
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DDOVRIN_TESTS=OFF -DDOVRIN_BENCH=ON

# Page memory: bytes per scrollback cell of plain text at 80 columns, libvterm beside it.
bench-page: build-bench
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target page_bench
	$(BENCH_BUILD)/bench/terminal/page_bench

# Page list: 1 GiB of line feeds through growth at the scrollback limit, libvterm beside it.
bench-page-list: build-bench
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target page_list_bench
	$(BENCH_BUILD)/bench/terminal/page_list_bench

run: build-run
	$(RUN_BUILD)/dovrin $(ARGS)

clean:
	rm -rf build
