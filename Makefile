# Thin wrapper around CMake. Every target installs what is missing first.
JOBS       ?= $(shell nproc)
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: all deps build programs play test test-sanitize soak-sanitize test-tsan bench fuzz clean content server

all: build

deps:
	@./tools/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The two programs alone: playing needs no test, benchmark or tool.
programs: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target zk-server zk-client

# The game on this machine: zk-server on a free UDP port in the background
# and zk-client joined to it; the server ends with the client.
play: programs
	./tools/play $(BUILD)

test: build
	cd $(BUILD) && $(CURDIR)/tools/with-display ctest --output-on-failure -j $(JOBS) --timeout 300

# LeakSanitizer's tracking of dynamic TLS misreads some of Mesa's blocks at
# random and crashes at exit (google/sanitizers#1322); our own TLS is static
# and still scanned.
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    $(CURDIR)/tools/with-display ctest --output-on-failure -j $(JOBS) --timeout 600

# The sanitizer build's server, with the shipped game, among hostile clients
# for SOAK_SECONDS.
SOAK_SECONDS ?= 60
soak-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target zk-server test_server
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ZK_SOAK_SECONDS=$(SOAK_SECONDS) ZK_SOURCE_DIR=$(CURDIR) ZK_BINARY_DIR=$(CURDIR)/$(ASAN_BUILD) \
	    ./test_server --gtest_filter='HostileSoak.*'

# The audio tests, whose streaming thread runs beside the main thread, under
# ThreadSanitizer; only OpenAL Soft's own internals are suppressed.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_TSAN=ON -DZK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_audio
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp second_deadlock_stack=1" \
	    ALSOFT_DRIVERS=null ZK_SOURCE_DIR=$(CURDIR) $(TSAN_BUILD)/test_audio

bench: build
	@for b in $(BUILD)/bench_*; do echo "== $$b"; $$b || exit 1; done

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@for f in $(FUZZ_BUILD)/fuzz_*; do \
	    name=$$(basename $$f); corpus=fuzz/corpus/$${name#fuzz_}; \
	    mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	    echo "== $$name for $(FUZZ_SECONDS) s"; \
	    $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	        $(FUZZ_BUILD)/corpus/$$name $$( [ -d $$corpus ] && echo $$corpus ) || exit 1; \
	done

# Runs the dedicated server from the repository root, where it finds data/
# and the game scripts in server/. Ctrl-C stops it. The server binds IPv4
# only, so the banner leaves out the machine's IPv6 addresses.
server: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target zk-server
	@echo "zk-server listens on UDP port 7777 at every IPv4 address of this machine:" \
	    $$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -v ':') 127.0.0.1
	PORT=7777 ./$(BUILD)/zk-server

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)

# Regenerates everything under data/ from the generators in tools/. The
# output is committed; a rerun writes the same bytes.
content: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target make_images make_models make_maps
	mkdir -p data/gfx data/maps data/fonts data/sounds data/music
	$(BUILD)/make_images .
	$(BUILD)/make_models .
	$(BUILD)/make_maps .
	chmod 644 data/gfx/*.vox data/maps/*.json
	/usr/bin/python3 tools/make-font data/fonts/04B03.ttf
	/usr/bin/python3 tools/make-sounds data
