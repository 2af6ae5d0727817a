// Lists, accounts and firmware-dated blocks: the list a condition asks for (id 32), the two-block
// record (id 85), the account list (id 134) and the blocks its entries are written to (ids 135 to
// 140), and the blocks whose size depends on the firmware build date (ids 121 and 129). Texts go
// from the devices' code page 936 to the host's UTF-8 on reads and back on writes.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "kvsdk/config/config_handlers.h"
#include "kvsdk/config/config_io.h"
#include "kvsdk/config/firmware_date.h"
#include "kvsdk/config/text_fields.h"
#include "kvsdk/config/vendor_blocks.h"

namespace kvs::config {

namespace {

// ---- id 32 -----------------------------------------------------------------------------------

// ListRecord (20484 bytes): an int32 of the library's, then 128 entries of 160 bytes with three
// texts; the rest of each entry as the library wrote it.
namespace list_record {
constexpr int kSize = NET_LIST_SIZE;
constexpr std::size_t kFirstEntry = 4;
constexpr std::size_t kEntryStride = 160;
constexpr int kEntries = 128;
constexpr Bytes kTexts[] = {{0, 24}, {24, 32}, {56, 68}};
static_assert(kFirstEntry + kEntries * kEntryStride == std::size_t(kSize), "list record layout");
static_assert(kTexts[2].End() <= kEntryStride && kTexts[2].width <= kMaxTextField, "list entry layout");
}  // namespace list_record

// ---- id 85 -----------------------------------------------------------------------------------

namespace pair_record {
constexpr int kFirstBlock = NET_BLOCK_PAIR_FIRST;
constexpr int kFirstSize = NET_BLOCK_PAIR_FIRST_SIZE;  // three int32
constexpr int kFirstWaitMs = 3000;
constexpr int kSecondBlock = NET_BLOCK_PAIR_SECOND;
constexpr int kSecondSize = NET_BLOCK_PAIR_SECOND_SIZE;
constexpr int kSecondWaitMs = 2000;
constexpr Bytes kFirst{0, kFirstSize};
constexpr U8 kSecondPresent{12};
constexpr Bytes kSecond{16, kSecondSize};
static_assert(kSecond.End() == 124, "two-block record size");
}  // namespace pair_record

// ---- ids 134 to 140 --------------------------------------------------------------------------

constexpr int kAccountListWaitMs = 1000;
constexpr int kAccountWriteWaitMs = 2000;

// One section of the account list: its count, where its entries start, how many there can be,
// and which texts each entry carries.
struct AccountSection {
    I32 count;
    std::size_t first;
    std::size_t stride;
    int max;
    const Bytes* texts;
    std::size_t textCount;
};
constexpr AccountSection kSections[] = {
    {accounts::kCountA, accounts::kFirstA, accounts::kind_a::kSize, accounts::kMaxA, accounts::kind_a::kTexts,
     std::size(accounts::kind_a::kTexts)},
    {accounts::kCountB, accounts::kFirstB, accounts::kind_b::kSize, accounts::kMaxB, accounts::kind_b::kTexts,
     std::size(accounts::kind_b::kTexts)},
};

// A write record of ids 135 to 140: an entry of one kind, optionally behind a 32-byte text.
struct AccountWrite {
    int id;
    int block;
    bool leadingText;
    const AccountSection& kind;

    std::size_t EntryOffset() const { return leadingText ? accounts::kTextWidth : 0; }
    int Size() const { return static_cast<int>(EntryOffset() + kind.stride); }
};
constexpr Bytes kLeadingText{0, accounts::kTextWidth};
const AccountWrite kAccountWrites[] = {
    {135, NET_BLOCK_ACCOUNT_135, false, kSections[1]}, {136, NET_BLOCK_ACCOUNT_136, true, kSections[1]},
    {137, NET_BLOCK_ACCOUNT_137, false, kSections[1]}, {138, NET_BLOCK_ACCOUNT_138, false, kSections[0]},
    {139, NET_BLOCK_ACCOUNT_139, true, kSections[0]},  {140, NET_BLOCK_ACCOUNT_140, false, kSections[0]},
};
// The entry blocks are the entry of their kind, behind the 32-byte text where there is one.
static_assert(accounts::kind_b::kSize == NET_BLOCK_ACCOUNT_135_SIZE && accounts::kind_b::kSize == NET_BLOCK_ACCOUNT_137_SIZE &&
                  accounts::kind_b::kSize + accounts::kTextWidth == NET_BLOCK_ACCOUNT_136_SIZE &&
                  accounts::kind_a::kSize == NET_BLOCK_ACCOUNT_138_SIZE && accounts::kind_a::kSize == NET_BLOCK_ACCOUNT_140_SIZE &&
                  accounts::kind_a::kSize + accounts::kTextWidth == NET_BLOCK_ACCOUNT_139_SIZE,
              "account entry block sizes");

// ---- ids 121 and 129 -------------------------------------------------------------------------

constexpr int kGateReadWaitMs = 2000;
constexpr int kGateWriteWaitMs129 = 1000;  // the write of id 129 reads block 17 sooner
constexpr int kDatedReadWaitMs = 1000;
constexpr int kDatedWriteWaitMs = 2000;

// Block 17's build date. A block that does not read leaves the zeros of the cleared buffer.
BuildDate DeviceBuildDate(const DeviceBlocks& device, int channel, int waitMs) {
    WorkBlock info = NewBlock(devinfo::kSize);
    device.ReadOrClear(devinfo::kBlock, channel, info, waitMs);
    return BuildDate(info.data());
}

// Newer than the gate date: after it; the date itself counts as older.
bool BuiltAfter(const BuildDate& date, std::string_view gate) {
    return !date.Text().empty() && date.Text() > gate;
}

int Size121(bool newer) { return newer ? dated::kNewer121 : dated::kOlder121; }

}  // namespace

// ---- id 32 -----------------------------------------------------------------------------------

bool ReadList(const ReadCall& call) {
    using namespace list_record;
    if (call.condition == nullptr) return false;
    WorkBlock list = NewBlock(kSize);
    if (!call.context.vendor.queryList(call.handle, call.condition, list.data(), kSize, call.wait)) return false;
    for (int i = 0; i < kEntries; ++i) {
        std::uint8_t* entry = list.data() + kFirstEntry + std::size_t(i) * kEntryStride;
        for (const Bytes& text : kTexts) FieldToUtf8(entry, text);
    }
    std::memcpy(call.host, list.data(), list.size());
    return true;
}

// ---- id 85 -----------------------------------------------------------------------------------

bool ReadBlockPair(const ReadCall& call) {
    using namespace pair_record;
    const DeviceBlocks device(call.context, call.handle);
    WorkBlock first = NewBlock(kFirstSize);
    if (!Succeeded(device.Read(kFirstBlock, call.channel, first, kFirstWaitMs))) return false;
    std::memcpy(kFirst.In(call.host), first.data(), first.size());
    WorkBlock second = NewBlock(kSecondSize);
    if (Succeeded(device.Read(kSecondBlock, call.channel, second, kSecondWaitMs))) {
        kSecondPresent.Set(call.host, 1);
        std::memcpy(kSecond.In(call.host), second.data(), second.size());
    } else {
        kSecondPresent.Set(call.host, 0);
    }
    return true;
}

bool WriteBlockPair(const WriteCall& call) {
    using namespace pair_record;
    const DeviceBlocks device(call.context, call.handle);
    WorkBlock first(kFirst.In(call.host), kFirst.In(call.host) + kFirst.width);
    if (!Succeeded(device.Write(kFirstBlock, kAllChannels, first, kFirstWaitMs))) return false;
    if (kSecondPresent.Get(call.host) != 0) {
        WorkBlock second(kSecond.In(call.host), kSecond.In(call.host) + kSecond.width);
        device.Write(kSecondBlock, kAllChannels, second, kSecondWaitMs);  // does not change the answer
    }
    return true;
}

// ---- id 134 and ids 135 to 140 ---------------------------------------------------------------

bool ReadAccounts(const ReadCall& call) {
    const DeviceBlocks device(call.context, call.handle);
    // The list is read aside so that a failed read leaves the host record alone; the texts are
    // then converted in the host record.
    WorkBlock list = NewBlock(accounts::kListSize);
    if (!Succeeded(device.Read(accounts::kListBlock, kAllChannels, list, kAccountListWaitMs))) return false;
    std::memcpy(call.host, list.data(), list.size());
    for (const AccountSection& section : kSections) {
        const int count = std::clamp<std::int32_t>(section.count.Get(call.host), 0, section.max);
        for (int i = 0; i < count; ++i) {
            std::uint8_t* entry = call.host + section.first + std::size_t(i) * section.stride;
            for (std::size_t t = 0; t < section.textCount; ++t) FieldToUtf8(entry, section.texts[t]);
        }
    }
    return true;
}

bool WriteAccount(const WriteCall& call) {
    const AccountWrite* write = std::find_if(std::begin(kAccountWrites), std::end(kAccountWrites),
                                             [&](const AccountWrite& w) { return w.id == call.command; });
    if (write == std::end(kAccountWrites)) return false;
    WorkBlock block(call.host, call.host + write->Size());
    if (write->leadingText) FieldToLocal(block.data(), kLeadingText);
    std::uint8_t* entry = block.data() + write->EntryOffset();
    for (std::size_t t = 0; t < write->kind.textCount; ++t) FieldToLocal(entry, write->kind.texts[t]);
    const DeviceBlocks device(call.context, call.handle);
    return Succeeded(device.Write(write->block, kAllChannels, block, kAccountWriteWaitMs));
}

// ---- id 121 ----------------------------------------------------------------------------------

bool ReadDatedBlock121(const ReadCall& call) {
    const DeviceBlocks device(call.context, call.handle);
    const bool newer = BuiltAfter(DeviceBuildDate(device, 0, kGateReadWaitMs), dated::kGate121);
    WorkBlock block = NewBlock(Size121(newer));
    if (!Succeeded(device.Read(dated::kBlock121, kAllChannels, block, kDatedReadWaitMs))) return false;
    std::memcpy(call.host, block.data(), block.size());
    return true;
}

bool WriteDatedBlock121(const WriteCall& call) {
    const DeviceBlocks device(call.context, call.handle);
    const bool newer = BuiltAfter(DeviceBuildDate(device, kAllChannels, kGateReadWaitMs), dated::kGate121);
    WorkBlock block(call.host, call.host + Size121(newer));
    return device.AcceptedOrRestarted(device.Write(dated::kBlock121, kAllChannels, block, kDatedWriteWaitMs));
}

// ---- id 129 ----------------------------------------------------------------------------------

bool ReadDatedBlock129(const ReadCall& call) {
    const DeviceBlocks device(call.context, call.handle);
    const bool newer = BuiltAfter(DeviceBuildDate(device, 0, kGateReadWaitMs), dated::kGate129);
    WorkBlock block = NewBlock(newer ? dated::kNewer129 : dated::kHost129);
    if (!Succeeded(device.Read(dated::kBlock129, kAllChannels, block, kDatedReadWaitMs))) return false;
    std::memcpy(call.host, block.data(), dated::kHost129);
    return true;
}

bool WriteDatedBlock129(const WriteCall& call) {
    const DeviceBlocks device(call.context, call.handle);
    // The write counts the gate date itself as newer.
    const bool newer = DeviceBuildDate(device, 0, kGateWriteWaitMs129).Text() >= std::string_view(dated::kGate129);
    if (!newer) {
        WorkBlock block(call.host, call.host + dated::kHost129);
        return Succeeded(device.Write(dated::kBlock129, kAllChannels, block, kDatedWriteWaitMs));
    }
    // The newer block is longer than the host record: the device's bytes behind it are kept.
    WorkBlock block = NewBlock(dated::kNewer129);
    if (!Succeeded(device.Read(dated::kBlock129, kAllChannels, block, kDatedReadWaitMs))) return false;
    std::memcpy(block.data(), call.host, dated::kHost129);
    return Succeeded(device.Write(dated::kBlock129, kAllChannels, block, kDatedWriteWaitMs));
}

}  // namespace kvs::config
