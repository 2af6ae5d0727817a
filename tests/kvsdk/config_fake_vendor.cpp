/*
 * Plays the device for the dispatch tests: operations arrive through a table of static functions,
 * find the live FakeVendor through its static current pointer, and answer from its blocks or
 * scripted fields. A fake must exist before an operation is called. GetConfig, SetConfig and
 * DeviceControl first look for a queued fault, which replaces their normal answer. Calls are
 * logged after the result is known, so faulted calls appear in the log too. The byte helpers at
 * the end build and inspect the records that tests exchange with the device.
 */
#include "config_fake_vendor.h"

#include <algorithm>
#include <cstring>

namespace kvs::config::testing {

FakeVendor* FakeVendor::current = nullptr;

namespace {
// Formats one log line. Bool answers widen to integers, so they read as 1 or 0, and an empty
// argument list gives "GetDeviceKind() -> 1".
std::string Line(const char* operation, std::initializer_list<long long> args, long long result) {
    std::string line = operation;
    line += '(';
    bool first = true;
    for (long long a : args) {
        if (!first) line += ", ";
        line += std::to_string(a);
        first = false;
    }
    line += ") -> " + std::to_string(result);
    return line;
}
}  // namespace

struct FakeOps {
    // The operations receive no object, so this is their route to the device. It dereferences
    // current without a check, hence a FakeVendor has to be alive.
    static FakeVendor& V() { return *FakeVendor::current; }

    static int GetConfig(int, int block, int channel, void* buffer, int size, int* returned, int wait) {
        FakeVendor& v = V();
        int result = 0;
        // A fault skips the lookup and leaves buffer and returned untouched; its result is still
        // logged below.
        if (!v.TakeFault("GetConfig", block, result)) {
            auto it = v.blocks.find({block, channel});
            if (it == v.blocks.end() && v.answerEveryRead && size > 0) {
                Bytes pattern(static_cast<std::size_t>(size));
                // The bytes count up from the block number and wrap at 256: block 44 gives 44, 45,
                // 46. The pattern is stored, so a later read finds the same block.
                for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(block + i);
                it = v.blocks.emplace(std::make_pair(block, channel), pattern).first;
            }
            if (it == v.blocks.end()) {
                result = -1;
            } else {
                // The answer is the shorter of the stored block and the size asked: a 332-byte
                // block read with size 268 copies 268 bytes and answers 268.
                const std::size_t n = std::min(it->second.size(), static_cast<std::size_t>(size > 0 ? size : 0));
                if (n) std::memcpy(buffer, it->second.data(), n);
                result = static_cast<int>(n);
                if (returned) *returned = result;
            }
        }
        v.calls.push_back(Line("GetConfig", {block, channel, size, wait}, result));
        return result;
    }
    static int SetConfig(int, int block, int channel, void* buffer, int size, int wait) {
        FakeVendor& v = V();
        int result = 0;
        if (!v.TakeFault("SetConfig", block, result)) {
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            // A write replaces the whole block, length included: 472 bytes written over a block of
            // 1816 leave a block of 472.
            v.blocks[{block, channel}] = Bytes(bytes, bytes + (size > 0 ? size : 0));
            // An empty write answers 1, because 0 would look like a failure.
            result = size > 0 ? size : 1;
        }
        v.calls.push_back(Line("SetConfig", {block, channel, size, wait}, result));
        return result;
    }
    static int SetConfigNoLogin(int block, int channel, void*, int size, int wait) {
        FakeVendor& v = V();
        v.calls.push_back(Line("SetConfigNoLogin", {block, channel, size, wait}, v.overNetAnswer));
        return v.overNetAnswer;
    }
    static bool DeviceControl(int, int code, int wait) {
        FakeVendor& v = V();
        int result = v.controlAnswer ? 1 : 0;
        // TakeFault changes result only when a fault is queued, so otherwise controlAnswer stands.
        // Faults are keyed by the control code here, and a nonzero one returns true.
        v.TakeFault("DeviceControl", code, result);
        v.calls.push_back(Line("DeviceControl", {code, wait}, result));
        return result != 0;
    }
    static bool GetChannelTable(int, void* buffer, int size) {
        FakeVendor& v = V();
        if (v.channelTableAnswer) {
            std::memcpy(buffer, v.channelTable.data(), std::min<std::size_t>(v.channelTable.size(), size));
        }
        v.calls.push_back(Line("GetChannelTable", {size}, v.channelTableAnswer));
        return v.channelTableAnswer;
    }
    static bool GetDeviceKind(int, void* record) {
        FakeVendor& v = V();
        // No size is passed in, so the whole record is copied and the caller's buffer must hold
        // it, 100 bytes by default.
        if (v.kindAnswer) std::memcpy(record, v.kindRecord.data(), v.kindRecord.size());
        v.calls.push_back(Line("GetDeviceKind", {}, v.kindAnswer));
        return v.kindAnswer;
    }
    static bool GetChannelBlock(int, int channel, void* buffer, int wait) {
        FakeVendor& v = V();
        if (v.channelBlockAnswer) std::memcpy(buffer, v.channelBlock.data(), v.channelBlock.size());
        v.calls.push_back(Line("GetChannelBlock", {channel, wait}, v.channelBlockAnswer));
        return v.channelBlockAnswer;
    }
    static int GetDevConfigV2(int, int block, int channel, void* input, int inputSize, void* output, int outputSize,
                              int* returned, int wait) {
        FakeVendor& v = V();
        const auto* in = static_cast<const std::uint8_t*>(input);
        // The condition is copied before the answer is looked at, so tests can inspect it after a
        // failed call too.
        v.lastCondition.assign(in, in + inputSize);
        if (v.v2Answer > 0) {
            if (!v.v2Output.empty())
                std::memcpy(output, v.v2Output.data(), std::min<std::size_t>(v.v2Output.size(), outputSize));
            if (returned) *returned = outputSize;
        }
        // The logged name carries a prefix, so CallsOf must be given "NET_SDK_GetDevConfigV2" to
        // find these lines.
        v.calls.push_back(Line("NET_SDK_GetDevConfigV2", {block, channel, inputSize, outputSize, wait}, v.v2Answer));
        return v.v2Answer;
    }
    static bool QueryList(int, void* condition, void* buffer, int size, int wait) {
        FakeVendor& v = V();
        // Keeps the pointer, not the bytes: it serves to check which buffer was passed, not what
        // it held.
        v.lastListCondition = condition;
        if (v.listAnswer && !v.listRecord.empty()) {
            std::memcpy(buffer, v.listRecord.data(), std::min<std::size_t>(v.listRecord.size(), size));
        }
        v.calls.push_back(Line("QueryList", {size, wait}, v.listAnswer));
        return v.listAnswer;
    }
};

namespace {
// The entries are positional, so their order has to follow the members of ConfigVendor.
const ConfigVendor kFakeOps{
    FakeOps::GetConfig,       FakeOps::SetConfig,     FakeOps::SetConfigNoLogin, FakeOps::DeviceControl,
    FakeOps::GetChannelTable, FakeOps::GetDeviceKind, FakeOps::GetChannelBlock,  FakeOps::GetDevConfigV2,
    FakeOps::QueryList,
};
}  // namespace

FakeVendor::FakeVendor() { current = this; }
// Clears the pointer only if it still refers to this object, so destroying an older fake does not
// detach a newer one.
FakeVendor::~FakeVendor() {
    if (current == this) current = nullptr;
}

const ConfigVendor& FakeVendor::Ops() const { return kFakeOps; }

// Grows a short block with zeros but never shrinks one. The reference stays valid while other
// blocks are added, since map nodes do not move.
Bytes& FakeVendor::Block(int block, int channel, std::size_t size) {
    Bytes& b = blocks[{block, channel}];
    if (b.size() < size) b.resize(size, 0);
    return b;
}

// Results queue up per operation and number, and are used in the order given, one per call.
void FakeVendor::FailNext(const std::string& operation, int block, int result) {
    m_faults[{operation, block}].push_back(result);
}

// Returns false and leaves result alone when nothing is queued; callers rely on that to keep their
// default.
bool FakeVendor::TakeFault(const std::string& operation, int block, int& result) {
    auto it = m_faults.find({operation, block});
    if (it == m_faults.end() || it->second.empty()) return false;
    result = it->second.front();
    it->second.pop_front();
    return true;
}

std::vector<std::string> FakeVendor::CallsOf(const std::string& operation) const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
        // The opening parenthesis is part of the prefix, so "SetConfig" does not also match
        // "SetConfigNoLogin(".
        if (c.compare(0, operation.size() + 1, operation + "(") == 0) out.push_back(c);
    }
    return out;
}

// Values wrap at 256, so seed 11 gives 7 at index 36 (11 + 252 = 263). As 7 is odd, values repeat
// only after 256 bytes, which exposes shifted copies.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

void PutI32(Bytes& record, std::size_t offset, std::int32_t value) {
    // Going through unsigned keeps the shifts well defined for negatives: -22 is stored as EA FF
    // FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) record.at(offset + i) = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t GetI32(const Bytes& record, std::size_t offset) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(record.at(offset + i)) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

// The text and its NUL must fit in the record. Bytes after the NUL keep their old values, so a
// test that compares a whole field clears it first.
void PutText(Bytes& record, std::size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
    record.at(offset + text.size()) = 0;
}

std::string GetText(const Bytes& record, std::size_t offset, std::size_t width) {
    const char* begin = reinterpret_cast<const char*>(record.data() + offset);
    // The width bounds the search, so a field filled to its end without a NUL yields exactly width
    // bytes.
    return std::string(begin, strnlen(begin, width));
}

}  // namespace kvs::config::testing
