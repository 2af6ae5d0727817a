// The stream data paths: per data block, a vendor thread hands a block to a trampoline, which
// finds the stream's host callback and calls it. Every path prepares 128 open streams once and is
// run, in one program run so that their ratios are measured side by side, over the first n of
// them (n = 1, 8, 32, 128) with 1, 2, 4, 8 and 16 vendor threads (thread t of T feeds streams
// t, t + T, ... below n; with more threads than streams, thread t feeds stream t mod n, which
// it shares with others):
//
//   trampoline.floor        a bare indirect call of the host callback (no table, no lock)
//   trampoline.reference    a minimal QMutex + std::map lookup + call (reference_trampoline.cpp)
//   trampoline.kvsdk        kvsdk's stream trampoline, as NetSdkModule's threads call it
//   trampoline.hcsdk_real   hcsdk's OnVendorRealData, as HCNetSDK's threads call it
//   trampoline.hcsdk_play   hcsdk's OnVendorPlayData (playbacks by time), the same
//
// latency.<path> measures, for each path, the time from the vendor thread's call of the
// trampoline to the entry of the host's callback, block by block, while three more vendor threads
// feed other streams of the same table and host threads keep starting and stopping streams,
// logging a device in and out and raising alarms on the same core (as far as the path has such
// things: the floor has no table, the reference only a table). It reports the 50th, 99th and
// 99.9th percentiles of its repetition.
//
// Each path is a struct with Deliver(stream) that prepares its streams in its constructor. An
// adapter's path opens its streams through the adapter's own operations against a vendor seam of
// the bench program that records the callback and user value the adapter hands the library
// (netsdk_seam.h, hcnetsdk_seam.h), and delivers each block by calling exactly that.
//
// Each run counts the heap allocations of its vendor threads (allocs_per_block) and checks that
// the host callbacks received exactly the blocks that were delivered, each under its stream's
// handle with its stream's user value.
#include <benchmark/benchmark.h>

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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
using kvs::bench::HandleOf;
using kvs::bench::kBlockBytes;
using kvs::bench::kMaxStreams;
using kvs::bench::StreamTag;

constexpr int kDataType = 2;  // any vendor data type; the paths pass it on unchanged
constexpr int kStreamCounts[] = {1, 8, 32, 128};
constexpr int kThreadCounts[] = {1, 2, 4, 8, 16};

// Latency: the measuring vendor thread feeds streams 0..7, three more feed 8..31.
constexpr int kLatencyStreams = 8;
constexpr int kLatencyBackgroundThreads = 3;
constexpr int kLatencyBackgroundStreams = 24;

// The host's user values of one path's streams (tag = stream + 1; the handle the host should see
// is filled in once the stream is open).
struct Tags {
    StreamTag tags[kMaxStreams];
    Tags() {
        for (int s = 0; s < kMaxStreams; ++s) tags[s] = StreamTag{0, static_cast<std::uint32_t>(s + 1)};
    }
    StreamTag* operator[](int s) { return &tags[s]; }
};

// A host thread that repeats one action until it is told to stop.
class Churn {
public:
    template <class Action>
    explicit Churn(std::atomic<bool>& stop, Action action) : m_thread([&stop, action]() mutable {
          while (!stop.load(std::memory_order_relaxed)) action();
      }) {}
    ~Churn() { m_thread.join(); }

private:
    std::thread m_thread;
};

// The floor: the host callback and user value of stream s from a plain array, and the call.
struct FloorPath {
    struct Sink {
        RealDataCallback callback;
        void* user;
    };
    Tags tags;
    Sink sinks[kMaxStreams];

    explicit FloorPath(RealDataCallback host) {
        for (int s = 0; s < kMaxStreams; ++s) {
            tags[s]->handle = HandleOf(s);
            sinks[s] = Sink{host, tags[s]};
        }
    }
    void Deliver(int s) const { sinks[s].callback(HandleOf(s), kDataType, BlockData(), kBlockBytes, sinks[s].user); }
    void StartChurn(std::atomic<bool>&, std::vector<std::unique_ptr<Churn>>&) {}  // nothing to change
};

// The reference: one table lock, one map lookup, the call outside the lock.
struct ReferencePath {
    Tags tags;
    kvs::bench::ReferenceStreamTable table;
    RealDataCallback host;

    explicit ReferencePath(RealDataCallback hostCallback) : host(hostCallback) {
        for (int s = 0; s < kMaxStreams; ++s) {
            tags[s]->handle = HandleOf(s);
            table.Add(HandleOf(s), host, tags[s]);
        }
    }
    void Deliver(int s) { table.OnData(HandleOf(s), kDataType, BlockData(), kBlockBytes); }
    // Streams start and stop beside the measured ones.
    void StartChurn(std::atomic<bool>& stop, std::vector<std::unique_ptr<Churn>>& churn) {
        churn.push_back(std::make_unique<Churn>(stop, [this, extra = 0]() mutable {
            const int handle = HandleOf(kMaxStreams + extra++ % 64);
            table.Add(handle, host, tags[0]);
            table.Remove(handle);
        }));
    }
};

#if defined(KVS_BENCH_KVSDK)
// kvsdk's live data path: the streams opened with SDKKvConnect::StartRealPlay on one login; each
// block goes to the trampoline and user value the core attached with SetRealDataCallback.
struct KvsdkLivePath {
    static constexpr int kLogin = 0x51;  // a direct login: no device record, as the library answers it

    Tags tags;
    SDKKvConnect core;
    RealDataCallback host;
    int streams[kMaxStreams] = {};
    kvs::bench::netseam::AttachedStream attached[kMaxStreams] = {};

    explicit KvsdkLivePath(RealDataCallback hostCallback) : host(hostCallback) {
        for (int s = 0; s < kMaxStreams; ++s) {
            int error = 0;
            streams[s] = core.StartRealPlay(kLogin, s, 0, 0, host, tags[s], &error);
            tags[s]->handle = streams[s];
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

    // Host threads on the same core: streams started and stopped, a device of the stand-in logged
    // in and out, alarms through the core's alarm trampoline as the library's threads raise them.
    static void KVS_CALLBACK OnMessage(int, int, const uint8_t*, int, void*) {}
    void StartChurn(std::atomic<bool>& stop, std::vector<std::unique_ptr<Churn>>& churn) {
        core.InitSDK(4);
        core.SetMessageCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&OnMessage), nullptr);
        churn.push_back(std::make_unique<Churn>(stop, [this]() {
            int error = 0;
            const int stream = core.StartRealPlay(kLogin, 1, 0, 0, host, tags[0], &error);
            core.StopRealPlay(stream, 0, 0);
        }));
        churn.push_back(std::make_unique<Churn>(stop, [this]() {
            DevLoginInfo info{};
            int error = 0;
            const int login = core.LoginDevice("192.0.2.11", 6036, "admin", "123456", &info, &error, KVS_LOGIN_DIRECT);
            if (login != 0) core.Logout(login);
        }));
        churn.push_back(std::make_unique<Churn>(stop, [this, n = 0]() mutable {
            NetAlarmInfo alarm{n % 32, 1, n % 2};
            SDKKvConnect::AlarmTrampoline(kLogin, &alarm, static_cast<int>(sizeof alarm), &core);
            ++n;
        }));
    }
};
#endif

#if defined(KVS_BENCH_HCSDK)
// A device of the HCNetSDK stand-in that the latency benchmarks log in and out.
constexpr const char* kHcDevice = "192.0.2.21";

// What hcsdk's paths share: the core, a login as LoginDevice leaves it in the handle pool (the
// data paths read nothing else of it), and the churn of the latency benchmarks.
struct HcsdkCoreWithLogin {
    SDKHIKConnect core;
    std::int32_t login = 0;

    explicit HcsdkCoreWithLogin(LONG vendorLogin) {
        login = core.Ports().GetFreePort();
        core.Ports().BindPort(vendorLogin, login, hcsdk::HandleKind::kLogin);
    }
    static void KVS_CALLBACK OnMessage(int, int, const uint8_t*, int, void*) {}
    // Logins of the stand-in's device and alarms through the core's message trampoline, as the
    // library's threads raise them; each path adds the start and stop of its own kind of stream.
    void StartLoginAndAlarmChurn(std::atomic<bool>& stop, std::vector<std::unique_ptr<Churn>>& churn) {
        core.InitSDK(4);
        core.SetMessageCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&OnMessage), nullptr);
        churn.push_back(std::make_unique<Churn>(stop, [this]() {
            DevLoginInfo info{};
            int error = 0;
            const std::int32_t number = core.LoginDevice(kHcDevice, 8000, "admin", "12345", &info, &error, 0);
            if (number != 0) core.Logout(number);
        }));
        churn.push_back(std::make_unique<Churn>(stop, [this, n = 0u]() mutable {
            NET_DVR_ALARMINFO_V30 alarm{};
            alarm.dwAlarmType = NET_DVR_ALARM_INPUT;
            alarm.byChannel[n % 32] = static_cast<BYTE>(n % 2);
            char sender[] = "192.0.2.21";
            SDKHIKConnect::MessageTrampoline()(COMM_ALARM_V30, sender, reinterpret_cast<char*>(&alarm),
                                               sizeof alarm, &core);
            ++n;
        }));
    }
};

// hcsdk's live data path: live views opened with SDKHIKConnect::StartRealPlay on one login; each
// block goes to the callback and user value the core handed NET_DVR_RealPlay_V30.
struct HcsdkLivePath : HcsdkCoreWithLogin {
    static constexpr LONG kVendorLogin = 7;  // the login id the library would have answered

    Tags tags;
    RealDataCallback host;
    std::int32_t numbers[kMaxStreams] = {};
    kvs::bench::hcseam::OpenedLive opened[kMaxStreams] = {};

    explicit HcsdkLivePath(RealDataCallback hostCallback) : HcsdkCoreWithLogin(kVendorLogin), host(hostCallback) {
        for (int s = 0; s < kMaxStreams; ++s) {
            int error = 0;
            numbers[s] = core.StartRealPlay(login, s, 0, 0, host, tags[s], &error);
            tags[s]->handle = numbers[s];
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
    void StartChurn(std::atomic<bool>& stop, std::vector<std::unique_ptr<Churn>>& churn) {
        StartLoginAndAlarmChurn(stop, churn);
        churn.push_back(std::make_unique<Churn>(stop, [this]() {
            int error = 0;
            const std::int32_t number = core.StartRealPlay(login, 1, 0, 0, host, tags[0], &error);
            if (number != 0) core.StopRealPlay(number, 0, 0);
        }));
    }
};

// hcsdk's playback data path: playbacks by time opened with SDKHIKConnect::PlaybackByTime on one
// login; each block goes to the callback and user value the core handed
// NET_DVR_SetPlayDataCallBack_V40.
struct HcsdkPlayPath : HcsdkCoreWithLogin {
    static constexpr LONG kVendorLogin = 8;
    static constexpr std::int32_t kStart = 1500000000;  // an hour of recordings
    static constexpr std::int32_t kEnd = kStart + 3600;

    Tags tags;
    PlayDataCallback host;
    std::int32_t numbers[kMaxStreams] = {};
    kvs::bench::hcseam::OpenedPlayback opened[kMaxStreams] = {};

    explicit HcsdkPlayPath(RealDataCallback hostCallback)
        : HcsdkCoreWithLogin(kVendorLogin), host(reinterpret_cast<PlayDataCallback>(hostCallback)) {
        for (int s = 0; s < kMaxStreams; ++s) {
            numbers[s] = core.PlaybackByTime(login, s, kStart, kEnd, 0, host, tags[s], 0, 0);
            tags[s]->handle = numbers[s];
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
    void StartChurn(std::atomic<bool>& stop, std::vector<std::unique_ptr<Churn>>& churn) {
        StartLoginAndAlarmChurn(stop, churn);
        churn.push_back(std::make_unique<Churn>(stop, [this]() {
            const std::int32_t number = core.PlaybackByTime(login, 1, kStart, kEnd, 0, host, tags[0], 0, 0);
            if (number != 0) core.StopPlayback(number, 0, 0);
        }));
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

// The streams one vendor thread feeds, and what its host callbacks must have received after a
// number of blocks fed round-robin over them.
struct Feed {
    int streams[kMaxStreams];
    int count = 0;

    Feed(int first, int step, int limit) {
        for (int s = first; s < limit; s += step) streams[count++] = s;
    }
    std::uint64_t ExpectedTags(std::uint64_t blocks) const {
        std::uint64_t tags = 0;
        for (int k = 0; k < count; ++k) {
            const std::uint64_t fed = blocks / count + (static_cast<std::uint64_t>(k) < blocks % count ? 1 : 0);
            tags += fed * static_cast<std::uint64_t>(streams[k] + 1);
        }
        return tags;
    }
};

// Checks what this thread's host callbacks received since `before`.
const char* CheckReceived(const kvs::bench::Received& before, const Feed& feed, std::uint64_t blocks) {
    const kvs::bench::Received& now = kvs::bench::ThreadReceived();
    if (now.blocks - before.blocks != blocks) return "the host callback did not receive every block";
    if (now.tags - before.tags != feed.ExpectedTags(blocks)) return "a block reached another stream's user value";
    if (now.misrouted != before.misrouted) return "a block reached the host under another stream's handle";
    return nullptr;
}

template <typename Path>
Path& ThroughputPath() {
    static Path path(kvs::bench::CountingHostCallback);  // prepared once, by the first thread that gets here
    return path;
}

template <typename Path>
void FeedStreams(benchmark::State& state) {
    Path& path = ThroughputPath<Path>();
    if (!IsReady(path, 0)) {
        state.SkipWithError("the path's streams could not be opened");
        return;
    }
    const int streams = static_cast<int>(state.range(0));
    const int threads = state.threads();
    const int thread = state.thread_index();
    // Both are powers of two: each thread feeds streams/threads streams, or one shared stream.
    const Feed feed = threads <= streams ? Feed(thread, threads, streams) : Feed(thread % streams, streams, streams);
    const unsigned mask = static_cast<unsigned>(feed.count - 1);
    const kvs::bench::Received before = kvs::bench::ThreadReceived();

    unsigned j = 0;
    kvs::bench::AllocationScope allocations;
    for (auto _ : state) path.Deliver(feed.streams[j++ & mask]);
    allocations.Report(state);

    if (const char* error = CheckReceived(before, feed, static_cast<std::uint64_t>(state.iterations())))
        state.SkipWithError(error);
    state.SetItemsProcessed(state.iterations());
}

template <typename Path>
void MeasureLatency(benchmark::State& state) {
    static Path timed(kvs::bench::TimingHostCallback);
    Path& path = timed;
    if (!IsReady(path, 0)) {
        state.SkipWithError("the path's streams could not be opened");
        return;
    }
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Churn>> churn;
    for (int b = 0; b < kLatencyBackgroundThreads; ++b)
        churn.push_back(std::make_unique<Churn>(stop, [p = &path, b, j = 0u]() mutable {
            constexpr int kPerThread = kLatencyBackgroundStreams / kLatencyBackgroundThreads;
            for (int k = 0; k < 64; ++k) p->Deliver(kLatencyStreams + b * kPerThread + static_cast<int>(j++ % kPerThread));
        }));
    path.StartChurn(stop, churn);

    const Feed feed(0, 1, kLatencyStreams);
    const kvs::bench::Received before = kvs::bench::ThreadReceived();
    kvs::bench::LatencyHistogram& latencies = kvs::bench::ThreadLatencies();
    latencies.Clear();
    unsigned j = 0;
    kvs::bench::AllocationScope allocations;
    for (auto _ : state) {
        kvs::bench::MarkSent();
        path.Deliver(feed.streams[j++ % kLatencyStreams]);
    }
    allocations.Report(state);
    stop = true;
    churn.clear();  // joins

    if (const char* error = CheckReceived(before, feed, static_cast<std::uint64_t>(state.iterations())))
        state.SkipWithError(error);
    state.counters["p50_ns"] = latencies.Quantile(0.50);
    state.counters["p99_ns"] = latencies.Quantile(0.99);
    state.counters["p999_ns"] = latencies.Quantile(0.999);
    state.SetItemsProcessed(state.iterations());
}

template <typename Path>
void RegisterPath(const std::string& name) {
    auto* b = benchmark::RegisterBenchmark(("trampoline." + name).c_str(), FeedStreams<Path>);
    b->ArgName("streams");
    for (int streams : kStreamCounts) b->Arg(streams);
    for (int threads : kThreadCounts) b->Threads(threads);
    b->UseRealTime();
    benchmark::RegisterBenchmark(("latency." + name).c_str(), MeasureLatency<Path>)->UseRealTime();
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
    RegisterPath<FloorPath>("floor");
    RegisterPath<ReferencePath>("reference");
#if defined(KVS_BENCH_KVSDK)
    RegisterPath<KvsdkLivePath>("kvsdk");
#endif
#if defined(KVS_BENCH_HCSDK)
    RegisterPath<HcsdkLivePath>("hcsdk_real");
    RegisterPath<HcsdkPlayPath>("hcsdk_play");
#endif
    return true;
}();

}  // namespace
