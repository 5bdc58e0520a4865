# Drives CMake; every build lives in its own directory under the repository.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test demo showcase readme-images showcase-checksum icons fonts tsan-test bench fuzz cross-test format format-check clean

all: build

# $(call suite,<build dir>,<cmake flags>): configures, builds, runs every test.
define suite
	cmake -S . -B $(1) $(2) $(CMAKE_FLAGS)
	cmake --build $(1) -j $(JOBS)
	ctest --test-dir $(1) --output-on-failure -j $(JOBS)
endef

deps:
	@tools/install-deps.sh base

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite under ThreadSanitizer: the touch interrupt runs on a thread
# of its own.
tsan-test: deps
	$(call suite,build-tsan,-DLCDKIT_SANITIZE=thread)

demo: build
	LCDSIM_PNG=$(CURDIR)/$(BUILD)/panel.png $(BUILD)/examples/touch_demo_sim
	@echo "panel snapshot: $(CURDIR)/$(BUILD)/panel.png"

# Every Paint feature on one screen, on the emulated module.
showcase: build
	LCDSIM_PNG=$(CURDIR)/$(BUILD)/showcase.png $(BUILD)/examples/showcase_sim > /dev/null
	@echo "showcase snapshot: $(CURDIR)/$(BUILD)/showcase.png"

# The two pictures at the top of README.md.
readme-images: demo showcase
	cp $(BUILD)/panel.png docs/panel.png
	cp $(BUILD)/showcase.png docs/showcase.png

# Stores the checksum the showcase test compares with; run it when the
# drawing changes on purpose, after looking at $(BUILD)/showcase.png.
showcase-checksum: showcase
	$(BUILD)/tests/showcase/showcase_checksum $(BUILD)/showcase.png > tests/showcase/showcase.fnv1a64
	@echo "stored: $$(cat tests/showcase/showcase.fnv1a64)"

# Redraws the compiled-in icons; commit examples/image.cpp after looking at the sheet.
icons: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target icongen
	$(BUILD)/tools/icongen/icongen --source examples/image.cpp --png $(BUILD)/icons.png
	@echo "contact sheet: $(CURDIR)/$(BUILD)/icons.png"

# Regenerates lib/Fonts/font*.cpp from the Debian fonts named in NOTICE and
# draws them all into $(BUILD)-fontgen/fonts.png to look at.
fonts:
	@tools/install-deps.sh base fonts
	cmake -S tools/fontgen -B $(BUILD)-fontgen -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)-fontgen -j $(JOBS) --target fontgen
	$(BUILD)-fontgen/fontgen lib/Fonts
	cmake --build $(BUILD)-fontgen -j $(JOBS) --target fontsheet
	$(BUILD)-fontgen/fontsheet $(BUILD)-fontgen/fonts.png
	@echo "font sheet: $(CURDIR)/$(BUILD)-fontgen/fonts.png"

# Release build of the benchmarks; runs every *_bench program, then the table
# of our calls against the peers', built in Release and at the default type.
bench:
	@tools/install-deps.sh base bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLCDKIT_BUILD_BENCH=ON \
		-DLCDKIT_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	cmake -S . -B build-bench-default -DLCDKIT_BUILD_BENCH=ON -DLCDKIT_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build-bench-default -j $(JOBS) --target peer_table
	@set -e; for b in build-bench/bench/*_bench; do echo "== $$b"; $$b $(BENCH_FLAGS); done
	@echo "== peer table"; build-bench/bench/peer_table --header; build-bench-default/bench/peer_table

# The BMP loader under libFuzzer with AddressSanitizer and UBSan, seeded from
# the BMP Suite; any finding fails the target and leaves its input in $(FUZZ_BUILD).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
SHARED ?= $(CURDIR)/../shared
BMPSUITE = $(SHARED)/testdata/bmpsuite
fuzz:
	@tools/install-deps.sh fuzz
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/bmp_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ \
	    $(FUZZ_BUILD)/corpus $(BMPSUITE)/g $(BMPSUITE)/q $(BMPSUITE)/b $(BMPSUITE)/x

# The whole suite built for 32-bit ARM (the Pi's Raspberry Pi OS armhf) and
# run under qemu-user.
CROSS_BUILD ?= build-armhf
cross-test:
	@tools/install-deps.sh base cross
	$(call suite,$(CROSS_BUILD),-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake)

# Our sources, without the generated data, which keeps its generators' layout.
FORMATTED = $(shell git ls-files '*.cpp' '*.h' '*.c' | \
	grep -v -E '^lib/Fonts/font[0-9]+(CN)?\.cpp$$|^examples/image\.cpp$$')

format:
	@tools/install-deps.sh lint
	clang-format -i $(FORMATTED)

format-check:
	@tools/install-deps.sh lint
	@echo "clang-format --dry-run --Werror: $(words $(FORMATTED)) files"
	@clang-format --dry-run --Werror $(FORMATTED)

clean:
	rm -rf build build-*
