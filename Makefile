# Drives CMake; every build lives in its own directory under the repository.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test demo fuzz clean

all: build

deps:
	@tools/install-deps.sh base

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	LCDSIM_PNG=$(CURDIR)/$(BUILD)/panel.png $(BUILD)/examples/touch_demo_sim
	@echo "panel snapshot: $(CURDIR)/$(BUILD)/panel.png"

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

clean:
	rm -rf build build-*
