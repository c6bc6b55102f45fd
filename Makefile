# The two commands a new user needs: `make run` and `make test`. Each installs what is missing first.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# `make install PREFIX=... DESTDIR=...`: where the suite goes (GNU directories below PREFIX).
PREFIX ?= /usr/local

.PHONY: deps configure build run test test-slow bench screenshots fuzz asan tsan dist install clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display here: to see the programs anyway, run 'make screenshots' and open the PNGs in $(BUILD)/screenshots."; \
	else \
	  $(BUILD)/editor/quavrbox demo/demo.mid; \
	fi

# The quick run leaves out the tests labelled slow (the soak, the ThreadSanitizer build); test-slow
# runs just those.
test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest -LE slow --output-on-failure -j $(JOBS) --timeout 600

test-slow: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest -L slow --output-on-failure -j $(JOBS) --timeout 2400

bench: build
	@scripts/run-benchmarks $(BUILD)

screenshots: build
	@mkdir -p $(BUILD)/screenshots
	@QVBX_SCREENSHOT_DIR=$(abspath $(BUILD))/screenshots xvfb-run -a -s "-screen 0 1600x1000x24" \
	  cmake --build $(BUILD) --target screenshots
	@echo "Screenshots are in $(BUILD)/screenshots"

fuzz: deps
	@scripts/run-fuzz

dist: build
	@scripts/make-dist $(BUILD) dist

install: build
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD)

asan:
	@$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DQVBX_SANITIZE=address"

tsan:
	@$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DQVBX_SANITIZE=thread"

clean:
	@rm -rf build build-asan build-tsan build-debug
