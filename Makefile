# Front door: `make demo` and `make test` do all the set-up on a fresh Debian 12 machine.
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
PRESET ?= default
BUILD  := build/$(PRESET)

# Further scripts/install-deps sets a preset needs besides the base set.
DEPS_default    := browser video
DEPS_i386       := i386 browser video
DEPS_mingw-bare := windows
DEPS_mingw      := windows
DEPS            := $(DEPS_$(PRESET))
# Steps a preset needs before it is configured: the MinGW build with Qt needs Qt 5 Core for MinGW.
PREPARE_mingw   := qt-mingw
PREPARE         := $(PREPARE_$(PRESET))

.PHONY: all deps qt-mingw configure build test check fuzz test-i386 test-windows test-windows-bare \
        windows bench demo config-records chaos clean

FUZZ_SECONDS ?= 60
CHAOS_SECONDS ?= 60
SEED ?=
ADAPTERS ?= kvsdk hcsdk
FUZZ_SMOKE_SECONDS ?= 10

all: build

deps:
	@scripts/install-deps $(DEPS)

# Qt 5 Core for 32-bit Windows, cross-built from Debian's source package into a cache outside the
# clone on first use (minutes), found there afterwards (at once).
qt-mingw:
	@scripts/build-qt-mingw >/dev/null

# Configure every time: parts of the tree are picked up when their CMakeLists.txt appears.
configure: $(PREPARE)
	@scripts/install-deps $(DEPS)
	@cmake --preset $(PRESET) >/dev/null

build: deps configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# The whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer (with LeakSanitizer)
# and under ThreadSanitizer.
check:
	@scripts/install-deps browser video
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS)

# The chaos run of each adapter (tests/chaos) for CHAOS_SECONDS, with SEED (default: from the
# clock; each run prints its seed), in PRESET's build (asan, tsan for the sanitizers).
chaos: configure
	cmake --build --preset $(PRESET) -j $(JOBS) $(foreach a,$(ADAPTERS),--target chaos_$(a))
	@set -e; for a in $(ADAPTERS); do \
	  TZ=Asia/Shanghai TSAN_OPTIONS=suppressions=$(CURDIR)/cmake/tsan.supp \
	    CHAOS_SECONDS=$(CHAOS_SECONDS) $(if $(SEED),SEED=$(SEED)) $(BUILD)/bin/chaos_$$a; \
	done

# Every libFuzzer target for FUZZ_SECONDS each.
fuzz:
	@scripts/install-deps fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

# The whole suite again as a 32-bit x86 build (-m32): 4-byte pointers and callee-cleans
# callbacks, as in the Windows host.
test-i386:
	@$(MAKE) --no-print-directory test PRESET=i386

# The real deliverables: kvsdk.dll, hcsdk.dll, the stand-in DLLs, kvshost.exe and the whole suite
# cross-built for 32-bit Windows (MinGW-w64 i686 with Qt 5 Core) and run under Wine, with the
# Windows binary-interface checks and the DLLs' export tables (CTest starts and ends the Wine
# server itself).
test-windows:
	@$(MAKE) --no-print-directory test PRESET=mingw

# The Windows binary-interface checks alone, without Qt (no Qt cache needed).
test-windows-bare:
	@$(MAKE) --no-print-directory test PRESET=mingw-bare

# Benchmarks: runs every program of bench/ and writes the measured ratios into docs/performance.md.
# (make test runs each of them briefly as a smoke test; this is the full run, about three and a half minutes.)
bench: build
	python3 bench/report.py --bin $(BUILD)/bin --doc docs/performance.md

# What a host installer ships for each adapter: build/mingw/windows/kvsdk/ and .../hcsdk/
# (docs/windows.md).
windows:
	@$(MAKE) --no-print-directory build PRESET=mingw
	cmake --build --preset mingw --target windows_dist

demo: build
	$(BUILD)/bin/kvshost demo

# docs/config-records.md from kvshost's record descriptions (a unit test fails while it is stale).
config-records: configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target kvshost
	$(BUILD)/bin/kvshost config-records --markdown > docs/config-records.md

clean:
	rm -rf build
