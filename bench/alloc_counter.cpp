// The allocation counter of the benchmark programs.
//
// On glibc the program defines malloc, free, calloc, realloc and the aligned forms itself (the
// dynamic linker binds every library's calls to the program's definitions first) and forwards to
// glibc's own entry points __libc_malloc & co. after counting; the heap stays glibc's, so memory
// from any entry point can be freed through any other. Elsewhere only operator new is counted.
#include "bench/alloc_counter.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace kvs::bench {
namespace {

// Initial-exec TLS of the program itself: reading it never allocates, so it is safe inside malloc.
#if defined(__GNUC__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local std::uint64_t t_allocations = 0;

}  // namespace

std::uint64_t ThreadAllocations() { return t_allocations; }

void AllocationScope::Report(benchmark::State& state) const {
    if (!AllocationCountingActive()) {
        state.SkipWithError("allocation counting is not available on this platform");
        return;
    }
    const double allocations = static_cast<double>(ThreadAllocations() - m_start);
    state.counters["allocs_per_block"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
}

}  // namespace kvs::bench

#if defined(__GLIBC__)

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace kvs::bench {
bool AllocationCountingActive() { return true; }
}  // namespace kvs::bench

#define KVS_BENCH_EXPORT extern "C" __attribute__((visibility("default")))

KVS_BENCH_EXPORT void* malloc(std::size_t size) {
    ++kvs::bench::t_allocations;
    return __libc_malloc(size);
}

KVS_BENCH_EXPORT void* calloc(std::size_t count, std::size_t size) {
    ++kvs::bench::t_allocations;
    return __libc_calloc(count, size);
}

KVS_BENCH_EXPORT void* realloc(void* block, std::size_t size) {
    ++kvs::bench::t_allocations;
    return __libc_realloc(block, size);
}

KVS_BENCH_EXPORT void free(void* block) { __libc_free(block); }

KVS_BENCH_EXPORT void* memalign(std::size_t alignment, std::size_t size) {
    ++kvs::bench::t_allocations;
    return __libc_memalign(alignment, size);
}

KVS_BENCH_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t size) {
    ++kvs::bench::t_allocations;
    return __libc_memalign(alignment, size);
}

KVS_BENCH_EXPORT int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    ++kvs::bench::t_allocations;
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}

#else  // not glibc: operator new only

namespace kvs::bench {
bool AllocationCountingActive() { return true; }
}  // namespace kvs::bench

void* operator new(std::size_t size) {
    ++kvs::bench::t_allocations;
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

#endif
