// The stream data paths: per data block, a vendor thread hands a block to a trampoline, which
// finds the stream's host callback and calls it. Every path runs over the same 64 open streams
// with 1, 2, 4 and 8 vendor threads (thread t of n feeds streams t, t + n, ...), in one program
// run, so that their ratios are measured side by side:
//
//   trampoline.floor      a bare indirect call of the host callback (no table, no lock)
//   trampoline.reference  a minimal QMutex + std::map lookup + call (reference_trampoline.cpp)
//
// The adapters' trampolines join them here as further paths (a struct with Deliver(stream) that
// prepares its 64 streams once in its constructor) registered with RegisterPath.
//
// Each run counts the heap allocations of its vendor threads (allocs_per_block) and checks that
// the host callback received exactly the blocks that were delivered.
#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstdint>

#include "bench/alloc_counter.h"
#include "bench/host_sink.h"
#include "bench/reference_trampoline.h"

namespace {

using kvs::bench::BlockData;
using kvs::bench::CounterOf;
using kvs::bench::HandleOf;
using kvs::bench::kBlockBytes;
using kvs::bench::kOpenStreams;

constexpr int kDataType = 2;  // any vendor data type; the paths pass it on unchanged
constexpr int kMaxThreads = 8;

// The floor: the host callback and user value of stream s from a plain array, and the call.
struct FloorPath {
    struct Sink {
        RealDataCallback callback;
        void* user;
    };
    Sink sinks[kOpenStreams];

    FloorPath() {
        for (int s = 0; s < kOpenStreams; ++s) sinks[s] = Sink{kvs::bench::CountingHostCallback, &CounterOf(s)};
    }
    void Deliver(int s) const { sinks[s].callback(HandleOf(s), kDataType, BlockData(), kBlockBytes, sinks[s].user); }
};

// The reference: one table lock, one map lookup, the call outside the lock.
struct ReferencePath {
    kvs::bench::ReferenceStreamTable table;

    ReferencePath() {
        for (int s = 0; s < kOpenStreams; ++s) table.Add(HandleOf(s), kvs::bench::CountingHostCallback, &CounterOf(s));
    }
    void Deliver(int s) { table.OnData(HandleOf(s), kDataType, BlockData(), kBlockBytes); }
};

std::uint64_t BlocksOf(const int* streams, int count) {
    std::uint64_t blocks = 0;
    for (int k = 0; k < count; ++k) blocks += CounterOf(streams[k]).blocks;
    return blocks;
}

template <typename Path>
void FeedStreams(benchmark::State& state) {
    static Path path;  // prepared once, by the first thread that gets here; the others wait
    const int threads = state.threads();
    int streams[kOpenStreams];
    int count = 0;
    for (int s = state.thread_index(); s < kOpenStreams; s += threads) streams[count++] = s;
    const unsigned mask = static_cast<unsigned>(count - 1);  // count is a power of two
    const std::uint64_t blocksBefore = BlocksOf(streams, count);

    unsigned j = 0;
    kvs::bench::AllocationScope allocations;
    for (auto _ : state) path.Deliver(streams[j++ & mask]);
    allocations.Report(state);

    if (BlocksOf(streams, count) - blocksBefore != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("the host callback did not receive every block");
    state.SetItemsProcessed(state.iterations());
}

template <typename Path>
void RegisterPath(const char* name) {
    static_assert(kOpenStreams % kMaxThreads == 0, "every thread feeds the same number of streams");
    benchmark::RegisterBenchmark(name, FeedStreams<Path>)->ThreadRange(1, kMaxThreads)->UseRealTime();
}

// Shows that the counter counts: one operator new (through malloc) and one Qt allocation
// (malloc from the Qt library) per iteration must come out as exactly 2 allocations per block.
void CalibrateAllocationCounter(benchmark::State& state) {
    kvs::bench::AllocationScope allocations;
    for (auto _ : state) {
        int* value = new int(7);
        benchmark::DoNotOptimize(value);
        delete value;
        QByteArray bytes(64, 'x');
        benchmark::DoNotOptimize(bytes.data());
    }
    allocations.Report(state);
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("alloc_counter.calibration", CalibrateAllocationCounter);
    RegisterPath<FloorPath>("trampoline.floor");
    RegisterPath<ReferencePath>("trampoline.reference");
    return true;
}();

}  // namespace
