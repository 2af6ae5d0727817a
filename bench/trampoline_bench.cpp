// The stream data paths: per data block, a vendor thread hands a block to a trampoline, which
// finds the stream's host callback and calls it. Every path runs over the same 64 open streams
// with 1, 2, 4 and 8 vendor threads (thread t of n feeds streams t, t + n, ...), in one program
// run, so that their ratios are measured side by side:
//
//   trampoline.floor        a bare indirect call of the host callback (no table, no lock)
//   trampoline.reference    a minimal QMutex + std::map lookup + call (reference_trampoline.cpp)
//   trampoline.kvsdk        kvsdk's stream trampoline, as NetSdkModule's threads call it
//   trampoline.hcsdk_real   hcsdk's OnVendorRealData, as HCNetSDK's threads call it
//   trampoline.hcsdk_play   hcsdk's OnVendorPlayData (playbacks by time), the same
//
// Each path is a struct with Deliver(stream) that prepares its 64 streams once in its
// constructor, registered with RegisterPath. An adapter's path opens its streams through the
// adapter's own operations against a vendor seam of the bench program that records the callback
// and user value the adapter hands the library (netsdk_seam.h, hcnetsdk_seam.h), and delivers
// each block by calling exactly that.
//
// Each run counts the heap allocations of its vendor threads (allocs_per_block) and checks that
// the host callback received exactly the blocks that were delivered.
#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstdint>

#include "bench/alloc_counter.h"
#include "bench/host_sink.h"
#include "bench/reference_trampoline.h"

#if defined(KVS_BENCH_KVSDK)
#include "bench/netsdk_seam.h"
#include "kvsdk/core.h"
#endif
#if defined(KVS_BENCH_HCSDK)
#include "bench/hcnetsdk_seam.h"
#include "hcsdk/core.h"
#endif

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

#if defined(KVS_BENCH_KVSDK)
// kvsdk's live data path: 64 streams opened with SDKKvConnect::StartRealPlay on one login; each
// block goes to the trampoline and user value the core attached with SetRealDataCallback.
struct KvsdkLivePath {
    static constexpr int kLogin = 0x51;  // a direct login: no device record, as the library answers it

    SDKKvConnect core;
    int streams[kOpenStreams] = {};
    kvs::bench::netseam::AttachedStream attached[kOpenStreams] = {};

    KvsdkLivePath() {
        for (int s = 0; s < kOpenStreams; ++s) {
            int error = 0;
            streams[s] = core.StartRealPlay(kLogin, s, 0, 0, kvs::bench::CountingHostCallback, &CounterOf(s), &error);
            attached[s] = kvs::bench::netseam::LastAttached();
            if (streams[s] == 0 || attached[s].handle != streams[s]) attached[s] = {};  // not Ready()
        }
    }
    ~KvsdkLivePath() {
        for (int stream : streams) core.StopRealPlay(stream, 0, 0);
    }
    void Deliver(int s) {
        attached[s].callback(attached[s].handle, kvs::bench::netseam::VendorRecord(), attached[s].user);
    }
    bool Ready() const {
        for (const auto& a : attached)
            if (a.callback == nullptr) return false;
        return true;
    }
};
#endif

#if defined(KVS_BENCH_HCSDK)
// hcsdk's live data path: 64 live views opened with SDKHIKConnect::StartRealPlay on one login;
// each block goes to the callback and user value the core handed NET_DVR_RealPlay_V30.
struct HcsdkLivePath {
    static constexpr LONG kVendorLogin = 7;  // the login id the library would have answered

    SDKHIKConnect core;
    std::int32_t login = 0;
    std::int32_t numbers[kOpenStreams] = {};
    kvs::bench::hcseam::OpenedLive opened[kOpenStreams] = {};

    HcsdkLivePath() {
        // A login as LoginDevice leaves it in the handle pool (the live path reads nothing else).
        login = core.Ports().GetFreePort();
        core.Ports().BindPort(kVendorLogin, login, hcsdk::HandleKind::kLogin);
        for (int s = 0; s < kOpenStreams; ++s) {
            int error = 0;
            numbers[s] = core.StartRealPlay(login, s, 0, 0, kvs::bench::CountingHostCallback, &CounterOf(s), &error);
            opened[s] = kvs::bench::hcseam::LastOpened();
            if (numbers[s] == 0 || opened[s].callback == nullptr) opened[s] = {};  // not Ready()
        }
    }
    ~HcsdkLivePath() {
        for (std::int32_t number : numbers) core.StopRealPlay(number, 0, 0);
    }
    void Deliver(int s) {
        opened[s].callback(opened[s].handle, kDataType, kvs::bench::hcseam::VendorBlock(), kBlockBytes, opened[s].user);
    }
    bool Ready() const {
        for (const auto& o : opened)
            if (o.callback == nullptr) return false;
        return true;
    }
};

// hcsdk's playback data path: 64 playbacks by time opened with SDKHIKConnect::PlaybackByTime on
// one login; each block goes to the callback and user value the core handed
// NET_DVR_SetPlayDataCallBack_V40.
struct HcsdkPlayPath {
    static constexpr LONG kVendorLogin = 8;
    static constexpr std::int32_t kStart = 1500000000;  // an hour of recordings
    static constexpr std::int32_t kEnd = kStart + 3600;

    SDKHIKConnect core;
    std::int32_t login = 0;
    std::int32_t numbers[kOpenStreams] = {};
    kvs::bench::hcseam::OpenedPlayback opened[kOpenStreams] = {};

    HcsdkPlayPath() {
        login = core.Ports().GetFreePort();
        core.Ports().BindPort(kVendorLogin, login, hcsdk::HandleKind::kLogin);
        for (int s = 0; s < kOpenStreams; ++s) {
            numbers[s] = core.PlaybackByTime(login, s, kStart, kEnd, 0, kvs::bench::CountingHostCallback, &CounterOf(s),
                                             0, 0);
            opened[s] = kvs::bench::hcseam::LastPlayback();
            if (numbers[s] == 0 || opened[s].callback == nullptr) opened[s] = {};  // not Ready()
        }
    }
    ~HcsdkPlayPath() {
        for (std::int32_t number : numbers) core.StopPlayback(number, 0, 0);
    }
    void Deliver(int s) {
        opened[s].callback(opened[s].handle, kDataType, kvs::bench::hcseam::VendorBlock(), kBlockBytes, opened[s].user);
    }
    bool Ready() const {
        for (const auto& o : opened)
            if (o.callback == nullptr) return false;
        return true;
    }
};
#endif

// Paths that can fail to prepare say so with Ready(); the others are always ready.
template <typename Path>
auto IsReady(const Path& path, int) -> decltype(path.Ready()) {
    return path.Ready();
}
template <typename Path>
bool IsReady(const Path&, long) {
    return true;
}

std::uint64_t BlocksOf(const int* streams, int count) {
    std::uint64_t blocks = 0;
    for (int k = 0; k < count; ++k) blocks += CounterOf(streams[k]).blocks;
    return blocks;
}

template <typename Path>
void FeedStreams(benchmark::State& state) {
    static Path path;  // prepared once, by the first thread that gets here; the others wait
    if (!IsReady(path, 0)) {
        state.SkipWithError("the path's streams could not be opened");
        return;
    }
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
#if defined(KVS_BENCH_KVSDK)
    RegisterPath<KvsdkLivePath>("trampoline.kvsdk");
#endif
#if defined(KVS_BENCH_HCSDK)
    RegisterPath<HcsdkLivePath>("trampoline.hcsdk_real");
    RegisterPath<HcsdkPlayPath>("trampoline.hcsdk_play");
#endif
    return true;
}();

}  // namespace
