# Front door: `make demo` and `make test` do all the set-up on a fresh Debian 12 machine.
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
PRESET ?= default
BUILD  := build/$(PRESET)

.PHONY: all deps configure build test check demo clean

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

# The whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer (with LeakSanitizer)
# and under ThreadSanitizer.
check:
	@scripts/install-deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

demo: build
	$(BUILD)/bin/kvshost demo

clean:
	rm -rf build
