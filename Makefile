# Drives CMake; every build lives in its own directory under the repository.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all help deps window-deps configure build test demo showcase gestures demo-live showcase-live readme-images showcase-checksum icons fonts tsan-test asan-test bench fuzz cross-test pi-test format format-check clean

all: build ## the same as make build

# Each target's line ends in "## <what it does>"; make help lists them.
help: ## list the targets
	@sed -n 's/^\([a-z-]*\):.*## \(.*\)/\1\t\2/p' $(MAKEFILE_LIST) | expand -t 20

# $(call suite,<build dir>,<cmake flags>[,<ctest selection>,<build target>]):
# configures, builds (everything, or the target), runs the tests selected.
# The tests are switched on even in a tree first configured without them.
define suite
	cmake -S . -B $(1) -DLCDKIT_BUILD_TESTS=ON $(2) $(CMAKE_FLAGS)
	cmake --build $(1) -j $(JOBS) $(if $(4),--target $(4))
	ctest --test-dir $(1) --output-on-failure --no-tests=error -j $(JOBS) $(3)
endef
# The install test runs in make test's suite alone: the other suites build
# the same libraries with other flags, which it would only install again.
NO_INSTALL_TEST = -LE install

deps: ## install the Debian packages of a build (or print the command)
	@tools/install-deps.sh base

# With the compile commands, which make tidy reads.
configure: deps ## configure the build directory (BUILD, default build)
	cmake -S . -B $(BUILD) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON $(CONFIGURE_FLAGS) $(CMAKE_FLAGS)

# The tests' framework, which make demo does without.
.PHONY: test-deps
test-deps: ## install GoogleTest and GoogleMock for the tests
	@tools/install-deps.sh test

build: test-deps configure ## build the libraries, examples, tools and tests
	cmake --build $(BUILD) -j $(JOBS)

# The live window needs SDL2 (and the build configured again once it is there).
.PHONY: sdl-deps
sdl-deps: ## install SDL2 for the live window
	@tools/install-deps.sh sdl2

# The live window's tests need SDL2 and a display server of their own.
window-deps: ## install the live window's packages (SDL2, Xvfb, xdotool, ImageMagick)
	@tools/install-deps.sh window

# The Python package's build and pytest suite need Debian's Python packages.
.PHONY: python-deps
python-deps: ## install the Python package's packages (pybind11, Pillow, numpy, pytest, luma.lcd)
	@tools/install-deps.sh python

# The Python package and its suite on Debian's ARCH Python under qemu-user.
.PHONY: python-cross-test
python-cross-test: ## the Python package built for ARCH (armhf or arm64), tested by Debian's Python of ARCH under qemu-user
	@tools/install-deps.sh base python cross-$(ARCH) python-cross
	tools/python-cross-test.sh $(ARCH) build-python-$(ARCH) $(JOBS)

# Debian's interpreter, the one CMake builds the package for.
PYTHON ?= /usr/bin/python3
.PHONY: python-bench
python-bench: python-deps build ## the Python package against luma.lcd, and Panel.show against the C flush
	PYTHONPATH=$(abspath $(BUILD))/python $(PYTHON) python/bench/luma_bench.py

# The package as built (its sources beside the extensions and their stubs).
MYPY = MYPYPATH=$(abspath $(BUILD))/python $(PYTHON) -m mypy --cache-dir=$(abspath $(BUILD))/mypy-cache
.PHONY: python-typecheck python-stubtest
python-typecheck: python-deps build ## mypy --strict on the Python package, its examples and its tests
	cd $(BUILD)/python && $(MYPY) --strict -p lcdkit
	$(MYPY) --strict examples/python python/tests
python-stubtest: python-deps build ## the extensions' stubs (.pyi) checked against the extensions by stubtest
	cd $(BUILD)/python && $(PYTHON) -m mypy.stubtest \
	    --allowlist $(CURDIR)/python/stubtest-allowlist.txt lcdkit._paint lcdkit._panel_sim lcdkit._panel_linux

# The optional libraries' packages and the fonts and Pillow their tests use.
.PHONY: text-deps
text-deps: ## install FreeType, HarfBuzz, FriBidi, libjpeg-turbo, the fonts and Pillow (lcdkit_text, lcdkit_images)
	@tools/install-deps.sh text images

# As in the suite above: the tests even in a tree configured without them.
test: CONFIGURE_FLAGS = -DLCDKIT_BUILD_TESTS=ON
test: window-deps python-deps text-deps build ## build everything and run every test
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The tests that start threads (ctest label threads, tests/CMakeLists.txt)
# under ThreadSanitizer: the touch interrupt, the edge events and the live
# window run on threads of their own; the other tests cannot race.
tsan-test: deps test-deps ## the tests that start threads under ThreadSanitizer, in build-tsan
	$(call suite,build-tsan,-DLCDKIT_SANITIZE=thread,-L threads,lcdkit_threaded_tests)

# The whole suite under AddressSanitizer (with LeakSanitizer) and UBSan.
ASAN_FLAGS = -DLCDKIT_SANITIZE=address,undefined
asan-test: window-deps deps ## every test under AddressSanitizer and UBSan, in build-asan
	$(call suite,build-asan,$(ASAN_FLAGS),$(NO_INSTALL_TEST),lcdkit_tests)

demo: configure ## build only the touch demo and run it on the emulated module
	cmake --build $(BUILD) -j $(JOBS) --target touch_demo_sim
	LCDSIM_PNG=$(abspath $(BUILD))/panel.png $(BUILD)/examples/touch_demo_sim
	@echo "panel snapshot: $(abspath $(BUILD))/panel.png"

# Every Paint feature on one screen, on the emulated module.
showcase: configure ## build only the showcase and run it on the emulated module
	cmake --build $(BUILD) -j $(JOBS) --target showcase_sim
	LCDSIM_PNG=$(abspath $(BUILD))/showcase.png $(BUILD)/examples/showcase_sim > /dev/null
	@echo "showcase snapshot: $(abspath $(BUILD))/showcase.png"

# The same in a live window: the mouse is a finger (right button held: a
# second one); Esc, Q or closing the window ends it, S saves a PNG.
demo-live: sdl-deps configure ## the touch demo in a live window, touched with the mouse
	cmake --build $(BUILD) -j $(JOBS) --target touch_demo_sim
	LCDSIM_WINDOW=1 $(BUILD)/examples/touch_demo_sim

showcase-live: sdl-deps configure ## the showcase in a live window
	cmake --build $(BUILD) -j $(JOBS) --target showcase_sim
	LCDSIM_WINDOW=1 $(BUILD)/examples/showcase_sim > /dev/null

# Every gesture once, on the emulated module; the snapshot shows the last.
gestures: configure ## build only the gesture demo and run its gestures on the emulated module
	cmake --build $(BUILD) -j $(JOBS) --target gestures_sim
	LCDSIM_PNG=$(abspath $(BUILD))/gestures.png $(BUILD)/examples/gestures_sim
	@echo "gestures snapshot: $(abspath $(BUILD))/gestures.png"

# The clock for one emulated minute, sending only what changes each second.
.PHONY: clock
clock: configure ## build only the clock and run it on the emulated module for a minute
	cmake --build $(BUILD) -j $(JOBS) --target clock_sim
	LCDSIM_PNG=$(abspath $(BUILD))/clock.png $(BUILD)/examples/clock_sim
	@echo "clock snapshot: $(abspath $(BUILD))/clock.png"

# Text in eight scripts and two pictures (lcdkit_text and lcdkit_images).
.PHONY: text
text: text-deps configure ## build only the text example and run it on the emulated module
	cmake --build $(BUILD) -j $(JOBS) --target text_sim
	LCDSIM_PNG=$(abspath $(BUILD))/text.png $(BUILD)/examples/text_sim > /dev/null
	@echo "text snapshot: $(abspath $(BUILD))/text.png"

# The two pictures at the top of README.md, and the live window's.
readme-images: demo showcase window-deps ## refresh docs/panel.png, docs/showcase.png and docs/window.png
	cp $(BUILD)/panel.png docs/panel.png
	cp $(BUILD)/showcase.png docs/showcase.png
	tools/window-screenshot.sh $(BUILD)/examples/touch_demo_sim docs/window.png

# Stores the checksum the showcase test compares with; run it when the
# drawing changes on purpose, after looking at $(BUILD)/showcase.png.
showcase-checksum: showcase ## store the checksum that the showcase test compares with
	cmake --build $(BUILD) -j $(JOBS) --target showcase_checksum
	$(BUILD)/tests/showcase/showcase_checksum $(BUILD)/showcase.png > tests/showcase/showcase.fnv1a64
	@echo "stored: $$(cat tests/showcase/showcase.fnv1a64)"

# The kernel route's files (lcdkit-kernel-files) into $(BUILD)/kernel-files.
ROTATION ?= 0
SPEED ?= 32000000
.PHONY: kernel-files
kernel-files: configure ## the panel's firmware, touch overlay and config.txt lines for the kernel's drivers (ROTATION, SPEED)
	cmake --build $(BUILD) -j $(JOBS) --target lcdkit-kernel-files
	$(BUILD)/tools/kernel-files/lcdkit-kernel-files --rotation $(ROTATION) --speed $(SPEED) \
	    --output $(abspath $(BUILD))/kernel-files
	@echo "the tool itself: $(abspath $(BUILD))/tools/kernel-files/lcdkit-kernel-files" \
	    "(on PATH after cmake --install $(BUILD), as root)"

# Redraws the compiled-in icons; commit lib/icons/image.cpp after looking at the sheet.
icons: configure ## redraw lib/icons/image.cpp and its contact sheet
	cmake --build $(BUILD) -j $(JOBS) --target icongen
	$(BUILD)/tools/icongen/icongen --source lib/icons/image.cpp --png $(BUILD)/icons.png
	@echo "contact sheet: $(abspath $(BUILD))/icons.png"

# Regenerates lib/Fonts/font*.cpp from the Debian fonts named in NOTICE and
# draws them all into $(BUILD)-fontgen/fonts.png to look at.
fonts: ## regenerate lib/Fonts/font*.cpp and draw the font sheet
	@tools/install-deps.sh base fonts
	cmake -S tools/fontgen -B $(BUILD)-fontgen -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)-fontgen -j $(JOBS) --target fontgen
	$(BUILD)-fontgen/fontgen lib/Fonts
	cmake --build $(BUILD)-fontgen -j $(JOBS) --target fontsheet
	$(BUILD)-fontgen/fontsheet $(BUILD)-fontgen/fonts.png
	@echo "font sheet: $(abspath $(BUILD))-fontgen/fonts.png"

# Release build of the benchmarks; runs every *_bench program, then the table
# of our calls against the peers', built in Release and at the default type.
bench: ## build and run the benchmarks and the table against pixman, cairo and stb_image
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
FUZZ_SCRIPT_SECONDS ?= 30
FUZZ_IMAGE_SECONDS ?= 20
BMPSUITE = $(CURDIR)/tests/data/bmpsuite
fuzz: ## libFuzzer on the BMP loader (FUZZ_SECONDS, 60), touch scripts (FUZZ_SCRIPT_SECONDS, 30), PNG and JPEG (FUZZ_IMAGE_SECONDS, 20 each)
	@tools/install-deps.sh fuzz
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/script-corpus
	$(FUZZ_BUILD)/bmp_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ \
	    $(FUZZ_BUILD)/corpus $(BMPSUITE)/g $(BMPSUITE)/q $(BMPSUITE)/b $(BMPSUITE)/x
	$(FUZZ_BUILD)/script_fuzz -max_total_time=$(FUZZ_SCRIPT_SECONDS) -timeout=10 \
	    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/script- \
	    $(FUZZ_BUILD)/script-corpus fuzz/seeds/touch_scripts
	mkdir -p $(FUZZ_BUILD)/png-seeds $(FUZZ_BUILD)/jpeg-seeds $(FUZZ_BUILD)/png-corpus $(FUZZ_BUILD)/jpeg-corpus
	/usr/bin/python3 tests/images/pillow_oracle.py make $(FUZZ_BUILD)/png-seeds
	mv $(FUZZ_BUILD)/png-seeds/*.jpg $(FUZZ_BUILD)/jpeg-seeds/
	set -e; for r in png jpeg; do \
	    $(FUZZ_BUILD)/$${r}_fuzz -max_total_time=$(FUZZ_IMAGE_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/$$r- \
	        $(FUZZ_BUILD)/$$r-corpus $(FUZZ_BUILD)/$$r-seeds; \
	done

# The whole suite built for the Pi and run under qemu-user: ARCH=armhf (32-bit
# Raspberry Pi OS) or ARCH=arm64 (64-bit), with cmake/toolchains/$(ARCH).cmake.
# The tree holds pi-test's programs too, which pi-test then builds in it.
ARCH ?= armhf
CROSS_BUILD ?= build-$(ARCH)
cross-test: ## every test built for ARCH (armhf or arm64) and run under qemu-user
	@tools/install-deps.sh base test cross-$(ARCH)
	$(call suite,$(CROSS_BUILD),-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$(ARCH).cmake \
	    -DLCDKIT_BUILD_PI_TESTS=ON,$(NO_INSTALL_TEST))

# The Linux backend and the touch demo on an emulated Raspberry Pi 3 with
# Debian's arm64 kernel, for armhf and arm64 builds (tests/pi/pi-test.sh), in
# the trees of make cross-test and the emulated module's bytes from $(BUILD).
PI_BUILD ?= build-pi
PI_TREES = PI_TREE_armhf=$(CURDIR)/build-armhf PI_TREE_arm64=$(CURDIR)/build-arm64 \
	PI_TREE_host=$(abspath $(BUILD))
pi-test: ## the Linux backend and the touch demo on an emulated Raspberry Pi 3 (armhf, arm64) and 4 (arm64), in QEMU
	@tools/install-deps.sh base cross-armhf cross-arm64 pi
	CMAKE_FLAGS="$(CMAKE_FLAGS)" $(PI_TREES) tests/pi/pi-test.sh $(PI_BUILD) $(JOBS)

# The README's quick start on a bare Debian 12 (debootstrap minbase, cached
# with the packages it downloads in FRESH_CACHE, outside the clone, while its
# packages are unchanged); needs root.
FRESH_CACHE ?= /var/cache/lcdkit-fresh
.PHONY: fresh-test
fresh-test: ## the README's first two commands and the pi install group on a bare Debian 12 root
	@tools/install-deps.sh fresh
	FRESH_CACHE=$(FRESH_CACHE) tools/fresh-test.sh $(BUILD)-fresh $(JOBS)

# lcdkit-kernel-files' touch overlay on the emulated Pi 3: merged into the
# Pi 3's dtb, bound by the kernel's own edt-ft5x06 (tests/pi/kernel-files/).
.PHONY: pi-kernel-test
pi-kernel-test: ## the kernel-files overlay on an emulated Raspberry Pi 3 (QEMU) with the kernel's edt-ft5x06
	@tools/install-deps.sh base cross-arm64 pi
	CMAKE_FLAGS="$(CMAKE_FLAGS)" PI_TREE_host=$(abspath $(BUILD)) \
	    tests/pi/kernel-files/kernel-files-test.sh $(PI_BUILD) $(JOBS)

# lcdkit-mirror's tests: fitting, the loop on emulated time, and each source
# it was built with against a display server of its own.
.PHONY: mirror-test
mirror-test: test-deps ## lcdkit-mirror's tests (fitting, the loop, its sources under Xvfb)
	@tools/install-deps.sh base mirror
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS) -L mirror

# lcdkit-mirror's fbdev source and uinput touchscreen on an emulated arm64
# machine (QEMU's virt, virtio-gpu, Debian's kernel; tests/pi/mirror-vm-test.sh).
.PHONY: mirror-vm-test
mirror-vm-test: ## lcdkit-mirror on fbdev and uinput in an emulated arm64 machine (QEMU virt, virtio-gpu)
	@tools/install-deps.sh base cross-arm64 pi mirror-vm
	CMAKE_FLAGS="$(CMAKE_FLAGS)" tests/pi/mirror-vm-test.sh $(BUILD)-mirror-vm $(JOBS)

# The Debian packages (debian/) of DEB_ARCH: this machine's, or armhf or
# arm64 cross-built; into build-deb/<arch>, where the build tree is kept.
DEB_ARCH ?= $(shell dpkg --print-architecture)
DEB_BUILD ?= build-deb
.PHONY: deb
deb: ## the Debian packages for DEB_ARCH (this machine's, armhf or arm64), checked by lintian
	@tools/install-deps.sh base deb $(if $(filter armhf arm64,$(DEB_ARCH)),deb-$(DEB_ARCH))
	tools/deb.sh $(DEB_ARCH) $(DEB_BUILD) $(JOBS)

# This machine's packages installed with apt into a bare Debian 12 root and
# used there, then purged (tests/deb/install-test.sh); needs root.
.PHONY: deb-test
deb-test: deb ## the packages installed with apt into a bare Debian 12 root, used, then purged
	@tools/install-deps.sh fresh
	FRESH_CACHE=$(FRESH_CACHE) tests/deb/install-test.sh $(DEB_BUILD)/$(DEB_ARCH) $(DEB_BUILD)/fresh

# A removed exported function must fail the symbols check of the packages.
.PHONY: deb-abi-test
deb-abi-test: deb ## the packages' symbols check fails on a library without one of its functions
	tests/deb/abi-test.sh $(DEB_BUILD)/$(DEB_ARCH)/lcdkit

# The armhf and arm64 packages unpacked into the emulated Raspberry Pi 3 of
# make pi-test; their touch demo must send the bytes that this machine's
# packaged demo sends to the emulated module, and their Python package must
# run in Debian's Python of their architecture (tests/deb/pi-test.sh).
.PHONY: deb-pi-test
deb-pi-test: ## the armhf and arm64 packages' touch demo on an emulated Raspberry Pi 3 (QEMU), bytes on spi0 checked
	@tools/install-deps.sh base deb deb-armhf deb-arm64 pi python-cross
	tools/deb.sh $(shell dpkg --print-architecture) $(DEB_BUILD) $(JOBS)
	tools/deb.sh armhf $(DEB_BUILD) $(JOBS)
	tools/deb.sh arm64 $(DEB_BUILD) $(JOBS)
	tests/deb/pi-test.sh $(DEB_BUILD) $(DEB_BUILD)/pi $(PI_BUILD)/cache build-python

# Our sources, without the generated data, which keeps its generators' layout.
FORMATTED = $(shell git ls-files '*.cpp' '*.h' '*.c' | \
	grep -v -E '^lib/Fonts/font[0-9]+(CN)?\.cpp$$|^lib/icons/image\.cpp$$')

format: ## clang-format our sources in place
	@tools/install-deps.sh lint
	clang-format -i $(FORMATTED)

format-check: ## fail if a source is not clang-formatted
	@tools/install-deps.sh lint
	@echo "clang-format --dry-run --Werror: $(words $(FORMATTED)) files"
	@clang-format --dry-run --Werror $(FORMATTED)

# The stricter checks of lib/: its own warnings (-Wshadow -Wconversion
# -Wsign-conversion, lib/CMakeLists.txt) as errors, clang-tidy with
# lib/.clang-tidy, and shellcheck on the scripts. CI runs all three.
.PHONY: warnings-check tidy shellcheck
WARNINGS_BUILD ?= build-warnings
warnings-check: deps ## build the libraries, examples and tools with -Werror, lib/ with its stricter warnings
	cmake -S . -B $(WARNINGS_BUILD) -DLCDKIT_WERROR=ON -DLCDKIT_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(WARNINGS_BUILD) -j $(JOBS)

# The sources of lib/ that the build compiles (one live-window unit of two),
# without the generated data, from $(BUILD)'s compile commands (configured
# once if it has none; a build going on in it is left alone). Its -Werror
# is GCC's answer, not clang-tidy's.
$(BUILD)/compile_commands.json:
	cmake -S . -B $(BUILD) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON $(CMAKE_FLAGS) > /dev/null
tidy: deps $(BUILD)/compile_commands.json ## clang-tidy with lib/.clang-tidy on lib/'s sources; any finding fails
	@tools/install-deps.sh lint
	@sed -n 's|^ *"file": "$(CURDIR)/\(lib/[^"]*\)",\{0,1\}$$|\1|p' $(BUILD)/compile_commands.json | \
	    grep -v -E '^lib/Fonts/font[0-9]+(CN)?\.cpp$$|^lib/icons/image\.cpp$$' | sort -u > $(BUILD)/tidy-files
	@echo "clang-tidy: $$(wc -l < $(BUILD)/tidy-files) files"
	@xargs -P $(JOBS) -n 4 clang-tidy -p $(BUILD) --quiet --extra-arg=-Wno-error < $(BUILD)/tidy-files 2> /dev/null

SCRIPTS = .ci/run $(shell git ls-files '*.sh')
shellcheck: ## shellcheck on the project's scripts
	@tools/install-deps.sh lint
	@echo "shellcheck: $(words $(SCRIPTS)) scripts"
	@shellcheck $(SCRIPTS)

clean: ## remove every build directory
	rm -rf build build-*
