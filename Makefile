# Entry points: `make run` and `make test` (both install what is missing first).
JOBS ?= $(shell nproc)
# Tests spend much of their time waiting on display servers, browsers and
# shells: two more than JOBS keep the cores busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))
TEST_BUILD := build/test
RUN_BUILD := build/release
BENCH_BUILD := build/bench
BENCH_ROWS := $(abspath $(BENCH_BUILD))/rows.tsv
FUZZ_BUILD := build/fuzz
FUZZ_SECONDS ?= 30
FUZZ_JOBS ?= 2
RUNS ?= 10000000
SETUP_STAMP := build/.setup-done
# Where `make install` puts the programs; DESTDIR (a staging folder) is
# honoured as packagers expect.
PREFIX ?= /usr/local
CMAKE_FLAGS := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
# Paths inside the checkout reach ccache relative to it, so a second clone
# (CI's, a worktree) reuses what this one compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: setup run test test-long install uninstall deb build-run build-test clean build-fuzz fuzz fuzz-smoke build-bench bench bench-store bench-startup bench-scan \
	bench-rescan bench-sessions bench-masking bench-queue bench-ui bench-page bench-page-list bench-page-room bench-reflow bench-search bench-vt bench-runner bench-termio bench-feed bench-font bench-renderer bench-gl bench-hostile bench-desktop \
	bench-bridge-soak bench-page-soak bench-catalogue-copy

setup:
	scripts/setup

$(SETUP_STAMP): scripts/setup $(wildcard ui/package-lock.json)
	scripts/setup

build-test: $(SETUP_STAMP)
	cmake -S . -B $(TEST_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DDOVRIN_SANITIZE=ON -DDOVRIN_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

build-run: $(SETUP_STAMP)
	cmake -S . -B $(RUN_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVRIN_TESTS=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS)

# A sanitizer's report of undefined behaviour says where it happened.
test: build-test
	cd $(TEST_BUILD) && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(TEST_JOBS) -LE long

# The programs (stripped, as in the package), the desktop entry, the icons,
# the manual pages and the documents, from the release build.
install: build-run
	DESTDIR="$(DESTDIR)" packaging/install.sh $(RUN_BUILD) $(PREFIX)

# The same list of files removed, and the folders the install made (the build
# says what an install holds).
uninstall: build-run
	DESTDIR="$(DESTDIR)" packaging/uninstall.sh $(RUN_BUILD) $(PREFIX)

# A Debian package of the same files, in build/release. Its maintainer is
# MAINTAINER="Name <address>" when given, else the checkout's git identity.
deb: build-run
	$(if $(MAINTAINER),cmake -S . -B $(RUN_BUILD) -DDOVRIN_MAINTAINER="$(MAINTAINER)" >/dev/null && cmake --build $(RUN_BUILD) -j $(JOBS))
	cd $(RUN_BUILD) && cpack -G DEB

# The exhaustive sweeps whose smaller versions `make test` runs.
test-long: build-test
	cd $(TEST_BUILD) && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -L long

# Masking of a 512 KiB file of hostile contents, beside the regular-expression peer.
bench-masking: build-bench
	$(BENCH_BUILD)/bench/files/masking_bench

# Page memory: bytes per scrollback cell of plain text at 80 columns, libvterm beside it.
bench-page: build-bench
	$(BENCH_BUILD)/bench/terminal/page_bench

# Page list: 1 GiB of line feeds through growth at the scrollback limit, libvterm beside it.
bench-page-list: build-bench
	$(BENCH_BUILD)/bench/terminal/page_list_bench

bench-page-room: build-bench
	$(BENCH_BUILD)/bench/terminal/page_room_bench

# Reflow of a full 10 MB scrollback from 80 to 120 columns, libvterm's resize beside it;
# 100,000 long lines in the app's terminal and in alacritty's, each resized on one display;
# seq filling a history of 100,000 lines in each, its time and memory.
bench-reflow: build-bench
	$(BENCH_BUILD)/bench/terminal/reflow_bench

# cat of 1 GiB through the pty into the terminal, key-to-echo latency and
# closing under a flood; tmux, the bare pty and cat > /dev/null beside them.
bench-termio: build-bench
	$(BENCH_BUILD)/bench/termio/termio_bench

# The app's output path (stream, handler, terminal) on the desktop payloads,
# in process and without the pty: CPU s per MB, for quick loops.
bench-feed: build-bench
	$(BENCH_BUILD)/bench/termio/termio_feed_bench $(BENCH_ARGS)
# Hostile output (combining marks, REP, floods of strings and tmux output, kitty
# image bombs) through the pty into the engine; each case's time and peak
# resident size beside cat of the same bytes to /dev/null.
bench-hostile: build-bench
	$(BENCH_BUILD)/bench/hostile/hostile_bench

# Search of 10 MB of scrollback for a literal, grep -F -i -c on the same text beside it.
bench-search: build-bench
	$(BENCH_BUILD)/bench/terminal/search_bench

run: build-run
	$(RUN_BUILD)/dovrin $(ARGS)

# The engine's blocking queue between two threads, beside a std::deque peer.
bench-queue: build-bench
	$(BENCH_BUILD)/bench/halvane/halvane_queue_bench $(BENCH_ARGS)

# The VT stream's parsing beside libvterm's parser on the same payloads.
bench-vt: build-bench
	$(BENCH_BUILD)/bench/halvane/halvane_vt_parser_bench

# Shaping and glyph lookup of a full 200x60 screen per frame, beside HarfBuzz alone.
bench-font: build-bench
	$(BENCH_BUILD)/bench/halvane/halvane_font_bench

# Cell rebuilding of a full 200x60 screen and of one row, beside libvterm reading the same cells.
bench-renderer: build-bench
	$(BENCH_BUILD)/bench/halvane/halvane_renderer_bench

# A full-screen scroll at 200 x 60 on the OpenGL back end (llvmpipe), bare clears beside it.
bench-gl: build-bench
	$(BENCH_BUILD)/bench/halvane/halvane_gl_bench

# The release app's terminal view under Xvfb beside xterm, kitty and alacritty,
# every one on its defaults and pinned to the same cores (--cores): key-to-screen
# latency, idle CPU and wake-ups, cat of 100 MiB ASCII and 50 MiB SGR, CJK/emoji
# and cursor moves to the screen in order and again in reverse (MB/s and CPU s
# per MB, median and range of --runs), the final cursor each reports, resident
# size. --wayland: the same on a headless sway beside foot (a client of the
# benchmark's types through a virtual keyboard and reads the screen copy). A quick run (--payloads picks payloads):
# make bench-desktop BENCH_ARGS="--payloads sgr,cjk --mib 5 --runs 1 --keys 50 --series 1"
bench-desktop: build-bench
	$(BENCH_BUILD)/bench/desktop/desktop_bench $(BENCH_ARGS)

# Run output through the real binary to events sockets, beside the bare pipe.
bench-runner: build-bench
	$(BENCH_BUILD)/bench/runner/events_bench

clean:
	rm -rf build

# Fuzz targets: clang's libFuzzer with ASan and UBSan, in a build of their own
# (optimised, assertions kept).
build-fuzz: $(SETUP_STAMP)
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
		-DDOVRIN_TESTS=OFF -DDOVRIN_FUZZ=ON -DDOVRIN_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

# Every target for FUZZ_SECONDS from its seeds, FUZZ_JOBS at once.
fuzz-smoke: build-fuzz
	scripts/fuzz smoke $(FUZZ_SECONDS) $(FUZZ_JOBS)

# One target for RUNS executions, shared among FUZZ_JOBS processes:
# make fuzz TARGET=vt_stream RUNS=10000000 FUZZ_JOBS=4
fuzz: build-fuzz
	scripts/fuzz run $(TARGET) $(RUNS) $(FUZZ_JOBS)

# Benchmarks: the optimised build, each measure beside its reference.
build-bench: $(SETUP_STAMP)
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DDOVRIN_TESTS=OFF -DDOVRIN_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)

bench-store: build-bench
	$(BENCH_BUILD)/bench/store_bench

bench-startup: build-bench
	$(BENCH_BUILD)/bench/startup/startup_bench

# An hour of page-like traffic on the bridge (DOVRIN_SOAK_SECONDS): descriptors and memory at the end beside the start.
bench-bridge-soak: build-bench
	$(BENCH_BUILD)/bench/bridge/bridge_soak_bench

# A backup and a restore of 1,000,000 notes in the release app, and the longest
# wait of the page's other calls meanwhile (DOVRIN_BENCH_NOTES for fewer).
bench-catalogue-copy: build-bench
	$(BENCH_BUILD)/bench/bridge/catalogue_copy_bench

# The page in chromium against the release build, clicked through for
# DOVRIN_SOAK_SECONDS (60 by default), its window closed and opened again after
# each round: the app's descriptors, held connections and resident size every
# minute; fails if descriptors or connections grow.
bench-page-soak: build-run
	cd ui && DOVRIN_PAGE_SOAK=1 DOVRIN_BINARY=$(abspath $(RUN_BUILD))/dovrin npx vitest run --project browser \
		browser/pageSoak.browser.test.ts

bench-scan: build-bench
	$(BENCH_BUILD)/bench/analyzer/scan_bench

bench-rescan: build-bench
	$(BENCH_BUILD)/bench/rescan_bench

bench-sessions: build-bench
	$(BENCH_BUILD)/bench/sessions/sessions_bench

# The page against the release build: its worst frame with 1,000 projects,
# while a run streams 100,000 lines, typing into and previewing a 1 MB note,
# opening a folder of 10,000 entries and listing 1,000 agent sessions, each
# held to 200 ms; and how long after a 1,000,000-line run ends its last line
# shows, held to a second.
bench-ui: build-run
	cd ui && DOVRIN_UI_PERF=1 DOVRIN_BINARY=$(abspath $(RUN_BUILD))/dovrin npx vitest run --project browser \
		-t "worst frame|delay after" browser/projects.browser.test.ts browser/runLog.browser.test.ts \
		browser/notesLarge.browser.test.ts browser/files.browser.test.ts browser/agents.browser.test.ts \
		browser/waits.browser.test.ts

# All of them, then one table of every row they reported.
bench: build-bench
	rm -f $(BENCH_ROWS)
	DOVRIN_BENCH_ROWS=$(BENCH_ROWS) $(MAKE) --no-print-directory bench-store bench-startup bench-scan bench-rescan \
		bench-sessions bench-font bench-renderer bench-gl
	@if $(MAKE) -n bench-runner >/dev/null 2>&1; then \
		DOVRIN_BENCH_ROWS=$(BENCH_ROWS) $(MAKE) --no-print-directory bench-runner; \
	else echo "bench-runner: no such target yet"; fi
	@echo
	@awk -F '\t' 'BEGIN { printf "%-56s | %-14s | %-42s | %s\n", "measure", "ours", "reference", "ratio" } \
		{ printf "%-56s | %-14s | %-42s | %s\n", $$1, $$2, $$3, $$4 }' $(BENCH_ROWS)
