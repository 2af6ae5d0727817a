// The export entry of both adapters: what an export costs before its operation does anything.
// The host binds the exports by name from the loaded library, as a host does (dlopen / dlsym of
// the adapter's shared library), and calls Kvs_IoControl, whose operation answers false in both
// adapters without looking at its arguments; what it costs beyond a bare call is therefore the
// export layer's entry alone: obtaining the adapter core (kvsdk's ObtainCore, hcsdk's Acquire)
// and the forward. Diagnostics are off, as a host runs by default.
//
//   export.bare    an indirect call of a function of the program with the same signature
//   export.kvsdk   Kvs_IoControl of kvsdk
//   export.hcsdk   Kvs_IoControl of hcsdk
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include "bench/alloc_counter.h"

namespace {

using IoControl = bool (*)(int, int, int, int);

bool BareIoControl(int, int, int, int) { return false; }
// Through a volatile pointer: the compiler cannot inline the bare call either.
IoControl volatile g_bare = &BareIoControl;

// The adapter's Kvs_IoControl, bound by name; null when the library cannot be loaded.
IoControl Bind(const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    return reinterpret_cast<IoControl>(dlsym(handle, "Kvs_IoControl"));
}

void CallExport(benchmark::State& state, IoControl call) {
    if (call == nullptr) {
        state.SkipWithError(dlerror());
        return;
    }
    call(0, 0, 0, 0);  // the first call creates the core
    bool any = false;
    kvs::bench::AllocationScope allocations;
    for (auto _ : state) {
        any |= call(1, 2, 3, 4);
        benchmark::DoNotOptimize(any);
    }
    allocations.Report(state);
    if (any) state.SkipWithError("Kvs_IoControl answered true");
}

void Bare(benchmark::State& state) { CallExport(state, g_bare); }
void Kvsdk(benchmark::State& state) { CallExport(state, Bind(KVS_BENCH_KVSDK_LIBRARY)); }
void Hcsdk(benchmark::State& state) { CallExport(state, Bind(KVS_BENCH_HCSDK_LIBRARY)); }

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("export.bare", Bare);
    benchmark::RegisterBenchmark("export.kvsdk", Kvsdk);
    benchmark::RegisterBenchmark("export.hcsdk", Hcsdk);
    return true;
}();

}  // namespace
