// kvsdk's record query of 10 000 files, end to end to the host's callback, against the per-entry
// conversion alone over the same 10 000 entries:
//
//   query.kvsdk.end_to_end       SDKKvConnect::QueryRecordFile: the query thread pages through
//                                FindFile (157 pages of 64), converts every entry and calls the
//                                host once with the whole list; timed until that call returned
//   query.kvsdk.conversion_only  ProcessRecordPage over the 10 000 entries in one go: the two
//                                time conversions and the host record of each entry, no paging,
//                                no thread, no callback
//
// The program is the library's FindFile (NetSdk_FindFile below; the link prefers it to the
// stand-in's): it answers the next 64 of its 10 000 files per call, from memory, and starts over
// when asked for the query's first page. Before timing, the end-to-end run's list is compared
// with the conversion's, entry for entry.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kvsdk/core.h"
#include "kvsdk/query.h"
#include "kvsdk/text_time.h"
#include "kvsdk/vendor/netsdk_module.h"
#include "kvsdk/vendor/netsdk_types.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kLogin = 0x51;
constexpr int kChannel = 3;
constexpr uint32_t kFirstStart = 1796054400u;  // 2026-12-01 00:00:00 +08:00
constexpr uint32_t kFileSeconds = 600;         // ten-minute files, one second apart: 69 days,
constexpr uint32_t kFileStride = kFileSeconds + 1;  // so some of them run past midnight

struct Library {
    std::vector<NetRecordFile> files;
    NetTime firstStart{};  // the start of the query's first page
    int cursor = 0;        // the next file FindFile answers
    int pages = 0;         // FindFile calls since the last first page
};

Library& Files() {
    static Library library = [] {
        Library l;
        l.files.resize(kFiles);
        for (int i = 0; i < kFiles; ++i) {
            NetRecordFile& f = l.files[static_cast<std::size_t>(i)];
            std::memset(&f, 0, sizeof f);
            f.channel = kChannel;
            f.size = 1000000 + i;
            const uint32_t start = kFirstStart + static_cast<uint32_t>(i) * kFileStride;
            std::snprintf(f.name, sizeof f.name, "/mnt/sd0/record/ch%02d/%010u_%05d.h264", kChannel, start, i);
            kvsdk::TimeToNetFileTime(start, f.start);
            kvsdk::TimeToNetFileTime(start + kFileSeconds, f.end);
        }
        kvsdk::TimeToNetTime(kFirstStart, l.firstStart);
        return l;
    }();
    return library;
}

RecordQuery Query() {
    RecordQuery q;
    std::memset(&q, 0, sizeof q);
    q.loginHandle = kLogin;
    q.hostTag = 0x1234;
    q.channel = kChannel;
    q.startTime = static_cast<int32_t>(kFirstStart);
    q.endTime = static_cast<int32_t>(kFirstStart + kFiles * kFileStride);
    q.recordType = 1;
    q.capacity = kFiles;
    return q;
}

// ---- the host ----------------------------------------------------------------------------------

struct HostSide {
    std::mutex mutex;
    std::condition_variable called;
    bool done = false;
    int count = 0;
    std::vector<RecordFileInfo> copy;  // filled only when asked (the check before timing)
    bool keepCopy = false;
};

void KVS_CALLBACK HostCallback(const RecordFileInfo* files, int count, void* user) {
    auto* host = static_cast<HostSide*>(user);
    std::lock_guard<std::mutex> lock(host->mutex);
    host->count = count;
    if (host->keepCopy && files != nullptr && count > 0) host->copy.assign(files, files + count);
    host->done = true;
    host->called.notify_one();
}

// One query through the core, until the host's callback returned and the query has ended.
int QueryOnce(SDKKvConnect& core, HostSide& host) {
    const RecordQuery query = Query();
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        host.done = false;
    }
    if (core.QueryRecordFile(&query, HostCallback, &host) != KVS_QUERY_STARTED) return -2;
    {
        std::unique_lock<std::mutex> lock(host.mutex);
        host.called.wait(lock, [&] { return host.done; });
    }
    // The query counts as running until its thread has left the callback.
    while (core.QueryRunning()) std::this_thread::yield();
    return host.count;
}

std::vector<RecordFileInfo> ConvertAll() {
    std::vector<RecordFileInfo> results(kFiles);
    uint64_t lastEnd = 0;
    const int n = kvsdk::ProcessRecordPage(Query(), Files().files.data(), kFiles, results.data(), kFiles, 0, &lastEnd);
    results.resize(static_cast<std::size_t>(n));
    return results;
}

void EndToEnd(benchmark::State& state) {
    SDKKvConnect core;
    HostSide host;
    host.keepCopy = true;
    const int checked = QueryOnce(core, host);
    const std::vector<RecordFileInfo> expected = ConvertAll();
    if (checked != kFiles || static_cast<int>(expected.size()) != kFiles || Files().pages != 157 ||
        std::memcmp(host.copy.data(), expected.data(), expected.size() * sizeof(RecordFileInfo)) != 0) {
        state.SkipWithError("the query's list differs from the conversion of the 10 000 files in 157 pages");
        return;
    }
    host.keepCopy = false;
    for (auto _ : state) {
        const int count = QueryOnce(core, host);
        if (count != kFiles) {
            state.SkipWithError("the query did not report the 10 000 files");
            break;
        }
    }
    state.counters["pages"] = Files().pages;
}

void ConversionOnly(benchmark::State& state) {
    const RecordQuery query = Query();
    const NetRecordFile* files = Files().files.data();
    std::vector<RecordFileInfo> results(kFiles);
    for (auto _ : state) {
        uint64_t lastEnd = 0;
        const int n = kvsdk::ProcessRecordPage(query, files, kFiles, results.data(), kFiles, 0, &lastEnd);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
        if (n != kFiles) {
            state.SkipWithError("the conversion did not take the 10 000 files");
            break;
        }
    }
}

BENCHMARK(EndToEnd)->Name("query.kvsdk.end_to_end")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConversionOnly)->Name("query.kvsdk.conversion_only")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The library's FindFile: the next 64 files (fewer at the end), from the first when the condition
// asks for the query's first page.
NETSDK_API int KVS_STDCALL NetSdk_FindFile(int, const struct NetFileCondition* condition, struct NetRecordFile* files,
                                           int bufferSize, int* count, int) {
    Library& l = Files();
    if (std::memcmp(&condition->start, &l.firstStart, sizeof l.firstStart) == 0) {
        l.cursor = 0;
        l.pages = 0;
    }
    const int room = bufferSize / static_cast<int>(sizeof(NetRecordFile));
    int n = kFiles - l.cursor;
    if (n > room) n = room;
    std::memcpy(files, &l.files[static_cast<std::size_t>(l.cursor)], static_cast<std::size_t>(n) * sizeof(NetRecordFile));
    l.cursor += n;
    ++l.pages;
    *count = n;
    return 1;
}
