# Drives CMake; every build lives in its own directory under the repository.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test demo icons cross-test clean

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

# Redraws the compiled-in icons; commit examples/image.cpp after looking at the sheet.
icons: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target icongen
	$(BUILD)/tools/icongen/icongen --source examples/image.cpp --png $(BUILD)/icons.png
	@echo "contact sheet: $(CURDIR)/$(BUILD)/icons.png"

# The whole suite built for 32-bit ARM (the Pi's Raspberry Pi OS armhf) and
# run under qemu-user.
CROSS_BUILD ?= build-armhf
cross-test:
	@tools/install-deps.sh base cross
	cmake -S . -B $(CROSS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake $(CMAKE_FLAGS)
	cmake --build $(CROSS_BUILD) -j $(JOBS)
	ctest --test-dir $(CROSS_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-*
