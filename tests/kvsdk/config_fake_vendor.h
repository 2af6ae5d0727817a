// An in-memory device behind the configuration dispatch's vendor operations: blocks by (block,
// channel), scripted answers, and a log of every call in the order made, for the unit tests of
// the dispatch and its converters.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kvsdk/config/config_dispatch.h"

namespace kvs::config::testing {

using Bytes = std::vector<std::uint8_t>;

class FakeVendor {
 public:
    FakeVendor();
    ~FakeVendor();
    FakeVendor(const FakeVendor&) = delete;
    FakeVendor& operator=(const FakeVendor&) = delete;

    // The operations, bound to this device.
    const ConfigVendor& Ops() const;

    // Blocks the device answers reads with; writes land here too.
    std::map<std::pair<int, int>, Bytes> blocks;
    Bytes& Block(int block, int channel, std::size_t size);  // creates a zero block when absent
    bool Has(int block, int channel) const { return blocks.count({block, channel}) != 0; }

    // When set, a read of a block the device does not hold answers a pattern of the size asked.
    bool answerEveryRead = false;

    // The next calls of an operation on a block answer `result` without doing their work
    // ("GetConfig" / "SetConfig" by block number; "DeviceControl" by control code).
    void FailNext(const std::string& operation, int block, int result);

    // Answers of the operations without blocks.
    bool controlAnswer = true;
    bool kindAnswer = true;
    Bytes kindRecord = Bytes(100, 0);
    bool channelTableAnswer = true;
    Bytes channelTable = Bytes(328, 0);
    bool channelBlockAnswer = true;
    Bytes channelBlock = Bytes(9220, 0);
    int v2Answer = 1;
    Bytes v2Output;
    Bytes lastCondition;
    int overNetAnswer = 7;
    // QueryList: the answer, the list it fills in (up to the size asked), the condition it got.
    bool listAnswer = true;
    Bytes listRecord;
    const void* lastListCondition = nullptr;

    // One line per call: "GetConfig(17, 0, 408, 1000) -> 408" (block, channel, size, wait).
    std::vector<std::string> calls;
    // Lines of one operation only.
    std::vector<std::string> CallsOf(const std::string& operation) const;

    static FakeVendor* current;

 private:
    bool TakeFault(const std::string& operation, int block, int& result);
    std::map<std::pair<std::string, int>, std::deque<int>> m_faults;

    friend struct FakeOps;
};

// A dispatch context over a fake device, with its own version gate.
struct FakeDevice {
    FakeVendor vendor;
    std::atomic<int> gate{kGateUnknown};
    ConfigContext context{vendor.Ops(), gate};
};

// A block of recognisable bytes: seed, seed + 7, seed + 14, ...
Bytes Pattern(std::size_t size, std::uint8_t seed);

// Little-endian helpers for building and checking records in tests.
void PutI32(Bytes& record, std::size_t offset, std::int32_t value);
std::int32_t GetI32(const Bytes& record, std::size_t offset);
void PutText(Bytes& record, std::size_t offset, const std::string& text);
std::string GetText(const Bytes& record, std::size_t offset, std::size_t width);

}  // namespace kvs::config::testing
