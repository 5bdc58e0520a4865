# Drives CMake; every build lives in its own directory under the repository.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test demo bench clean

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

# Release build of the benchmarks; runs every *_bench program.
bench:
	@tools/install-deps.sh base bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLCDKIT_BUILD_BENCH=ON \
		-DLCDKIT_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	@set -e; for b in build-bench/bench/*_bench; do echo "== $$b"; $$b $(BENCH_FLAGS); done

clean:
	rm -rf build build-*
