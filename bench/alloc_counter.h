// Heap allocations counted, not assumed: every program in bench/ links alloc_counter.cpp, which
// routes the C library's allocation functions (and with them operator new, Qt's containers and
// everything else that takes heap memory) through a per-thread counter.
//
// A data-path benchmark reads the counter of its thread around the timed loop and reports the
// difference per block (ReportAllocationsPerBlock); the report checks that it is 0.
#pragma once
#include <cstdint>

namespace benchmark {
class State;
}

namespace kvs::bench {

// False when the platform's allocator could not be wrapped; the counts are then meaningless and
// the benchmarks say so instead of reporting 0.
bool AllocationCountingActive();

// Allocations (malloc, calloc, realloc, aligned forms; operator new goes through malloc) made by
// the calling thread since it started.
std::uint64_t ThreadAllocations();

// Counts the calling thread's allocations from construction to Report(). One per benchmark
// thread: construct before the timed loop, call Report after it.
class AllocationScope {
public:
    AllocationScope() : m_start(ThreadAllocations()) {}
    // Adds the counter "allocs_per_block" (allocations / iterations, summed over the
    // benchmark's threads) to the state; an error when counting is not active.
    void Report(benchmark::State& state) const;

private:
    std::uint64_t m_start;
};

}  // namespace kvs::bench
