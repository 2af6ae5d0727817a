// The configuration conversions of the largest host records, read and write over all channels,
// against a memcpy of the record's size.
//
// The dispatch runs over its vendor seam (ConfigVendor) bound to a device that answers from
// memory: a read copies the stored block out, a write copies it in. The blocks are prepared so
// that every conversion does its whole work: a firmware built after 2016-12-21 with 64 channels
// (id 49 reads and writes both groups of block 106), four sources per channel, full 32 x 32 alarm
// grids (id 63), full account sections with texts (id 134). Each benchmark first checks that its
// call succeeds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kvsdk/config/config_dispatch.h"
#include "kvsdk/config/config_io.h"
#include "kvsdk/config/vendor_blocks.h"

namespace {

namespace config = kvs::config;
using Block = std::vector<std::uint8_t>;

// ---- the device in memory ----------------------------------------------------------------------

// Blocks by (block, channel). A read of a block the device does not hold yet creates it cleared,
// in the size asked, so that the first call of each benchmark (outside the timing) sets it up.
std::map<std::pair<int, int>, Block>& Blocks() {
    static std::map<std::pair<int, int>, Block> blocks;
    return blocks;
}

Block& BlockOf(int block, int channel, int size) {
    Block& b = Blocks()[{block, channel}];
    if (b.size() < static_cast<std::size_t>(size)) b.resize(static_cast<std::size_t>(size), 0);
    return b;
}

int GetConfig(int, int block, int channel, void* buffer, int size, int* returned, int) {
    std::memcpy(buffer, BlockOf(block, channel, size).data(), static_cast<std::size_t>(size));
    if (returned != nullptr) *returned = size;
    return size;
}
int SetConfig(int, int block, int channel, void* buffer, int size, int) {
    std::memcpy(BlockOf(block, channel, size).data(), buffer, static_cast<std::size_t>(size));
    return size;
}
int SetConfigNoLogin(int, int, void*, int size, int) { return size; }
bool DeviceControl(int, int, int) { return true; }
bool GetChannelTable(int, void* buffer, int size) {
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    return true;
}
bool GetDeviceKind(int, void* record) {
    std::memset(record, 0, 100);
    return true;
}
bool GetChannelBlock(int, int, void* buffer, int) {
    std::memset(buffer, 0, 9220);
    return true;
}
int GetDevConfigV2(int handle, int block, int channel, void*, int, void* output, int outputSize, int* returned,
                   int waitMs) {
    return GetConfig(handle, block, channel, output, outputSize, returned, waitMs);
}
bool QueryList(int, void*, void* buffer, int size, int) {
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    return true;
}

const config::ConfigVendor kMemoryVendor{GetConfig,       SetConfig,     SetConfigNoLogin, DeviceControl,
                                         GetChannelTable, GetDeviceKind, GetChannelBlock,  GetDevConfigV2,
                                         QueryList};

constexpr int kHandle = 0x51;
constexpr int kAllChannels = -1;

// A code page 936 text of the account entries ("user" in Chinese, then ASCII).
const char kAccountText[] = "\xD3\xC3\xBB\xA7 operator";

void PrepareDevice() {
    using namespace config;
    Block& info = BlockOf(devinfo::kBlock, 0, devinfo::kSize);
    devinfo::kBuildYear.Set(info.data(), 2017);
    devinfo::kBuildMonth.Set(info.data(), 1);
    devinfo::kBuildDay.Set(info.data(), 1);
    devinfo::kValueD.Set(info.data(), 64);  // two groups of 32 channels

    constexpr int kChannelSize = 2952;  // block 106, one channel
    for (int group : {sources::kFirstGroup, sources::kSecondGroup}) {
        Block& b = BlockOf(106, group, kChannelSize * sources::kGroupChannels);
        for (int k = 0; k < sources::kGroupChannels; ++k) sources::kCount.Set(b.data() + k * kChannelSize, 4);
    }
    for (int channel = 0; channel < kChannelSlots; ++channel) {
        Block& sizes = BlockOf(alarm::grid_size::kBlock, channel, alarm::grid_size::kSize);
        alarm::grid_size::kColumns.Set(sizes.data(), alarm::kGridMax);
        alarm::grid_size::kRows.Set(sizes.data(), alarm::kGridMax);
    }

    Block& list = BlockOf(accounts::kListBlock, kAllChannels, accounts::kListSize);
    accounts::kCountA.Set(list.data(), accounts::kMaxA);
    accounts::kCountB.Set(list.data(), accounts::kMaxB);
    for (int i = 0; i < accounts::kMaxA; ++i) {
        for (const Bytes& text : accounts::kind_a::kTexts)
            std::memcpy(list.data() + accounts::kFirstA + i * accounts::kind_a::kSize + text.offset, kAccountText,
                        sizeof kAccountText);
    }
    for (int i = 0; i < accounts::kMaxB; ++i) {
        for (const Bytes& text : accounts::kind_b::kTexts)
            std::memcpy(list.data() + accounts::kFirstB + i * accounts::kind_b::kSize + text.offset, kAccountText,
                        sizeof kAccountText);
    }
}

// ---- the records ---------------------------------------------------------------------------------

struct LargeRecord {
    int id;
    std::size_t bytes;  // the host record's documented size
    int subKind;        // read: subKind; write: option
    bool writable;
};

const LargeRecord kRecords[] = {
    {49, 2708996, 0, true},    // channel source list, both groups of channels
    {63, 717336, 0, true},     // alarm schedules, kind 0 (block 24 with its grid), all channels
    {134, 921364, 0, false},   // account list: the device takes accounts only one by one (ids 135 to 140)
    {61, 135432, 0, true},     // channel alarm, all channels
};

struct Dispatch {
    std::atomic<int> gate{config::kGateUnknown};
    config::ConfigContext context{kMemoryVendor, gate};
};

void Read(benchmark::State& state, const LargeRecord& r) {
    static const bool prepared = (PrepareDevice(), true);
    (void)prepared;
    Dispatch dispatch;
    std::vector<std::uint8_t> host(r.bytes, 0);
    if (!config::GetDevConfig(dispatch.context, kHandle, r.id, kAllChannels, nullptr, host.data(), 0, r.subKind, false)) {
        state.SkipWithError("the read does not succeed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            config::GetDevConfig(dispatch.context, kHandle, r.id, kAllChannels, nullptr, host.data(), 0, r.subKind, false));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.bytes));
}

void Write(benchmark::State& state, const LargeRecord& r) {
    static const bool prepared = (PrepareDevice(), true);
    (void)prepared;
    Dispatch dispatch;
    std::vector<std::uint8_t> host(r.bytes, 0);
    // The record the device's read gives, written back.
    if (!config::GetDevConfig(dispatch.context, kHandle, r.id, kAllChannels, nullptr, host.data(), 0, r.subKind, false) ||
        !config::SetDevConfig(dispatch.context, kHandle, r.id, kAllChannels, host.data(), r.subKind, false)) {
        state.SkipWithError("the write does not succeed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            config::SetDevConfig(dispatch.context, kHandle, r.id, kAllChannels, host.data(), r.subKind, false));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.bytes));
}

void Memcpy(benchmark::State& state, const LargeRecord& r) {
    std::vector<std::uint8_t> from(r.bytes, 0x5A);
    std::vector<std::uint8_t> to(r.bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), r.bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.bytes));
}

const bool kRegistered = [] {
    for (const LargeRecord& r : kRecords) {
        const std::string id = std::to_string(r.id);
        benchmark::RegisterBenchmark(("config.read." + id).c_str(), Read, r)->Unit(benchmark::kMicrosecond);
        if (r.writable)
            benchmark::RegisterBenchmark(("config.write." + id).c_str(), Write, r)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("config.memcpy." + id).c_str(), Memcpy, r)->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
