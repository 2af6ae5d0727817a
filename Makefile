# Front door: `make demo` and `make test` do all the set-up on a fresh Debian 12 machine.
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
PRESET ?= default
BUILD  := build/$(PRESET)

.PHONY: all deps configure build test demo clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	@scripts/install-deps
	cmake --preset $(PRESET)

configure: $(BUILD)/CMakeCache.txt

build: deps configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

demo: build
	$(BUILD)/bin/kvshost demo

clean:
	rm -rf build
