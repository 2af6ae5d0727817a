// The command table and the generic read and write paths of its plain directions.
#include "kvsdk/config/config_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "kvsdk/config/config_handlers.h"
#include "kvsdk/config/config_io.h"
#include "kvsdk/config/record_fields.h"
#include "kvsdk/vendor/netsdk_codes.h"

namespace kvs::config {

namespace {

// The sentinel is INT_MIN, so -1 (all channels) and 0 stay usable as real channel numbers in a
// row.
constexpr int kCh = kHostChannel;
// Belongs in the read column only: PlainRead resolves it through WaitOf, while PlainWrite hands
// the row's wait to the library unchanged.
constexpr int kW = kHostWait;

constexpr Transfer None() { return Transfer{}; }

// Fields without a parameter keep their defaults (no rules, no host window, null handlers); the
// chained With, Restart and similar calls add them afterwards.
constexpr Transfer Make(Via via, int block, int size, int channel, int wait) {
    Transfer t{};
    t.via = via;
    t.block = block;
    t.size = size;
    t.channel = channel;
    t.wait = wait;
    return t;
}

// On a read the host record is written only after the device has answered, so a failed Copy leaves
// it as it was.
constexpr Transfer Copy(int block, int size, int channel, int wait) {
    return Make(Via::Copy, block, size, channel, wait);
}
// Saves the work block, but the library works on the host's own memory, which therefore must hold
// the full size: 65536 bytes for ids 81 to 83.
constexpr Transfer Direct(int block, int size, int channel, int wait) {
    return Make(Via::Direct, block, size, channel, wait);
}
// A per-channel array of 64 slots of slotSize bytes: the host channel's slot (wait), or all 64
// with channel -1 (allWait).
constexpr Transfer Slots(int block, int slotSize, int wait, int allWait) {
    // The size kept is that of one slot; all-channel transfers multiply it by 64, so 60 bytes
    // become 3840.
    Transfer t = Make(Via::Slots, block, slotSize, kCh, wait);
    t.allWait = allWait;
    return t;
}
// The block number stays 0 because getChannelBlock takes none. It is not told a size either, so
// size here must cover the 9220 bytes it fills.
constexpr Transfer ChannelBlock(int size, int wait) { return Make(Via::ChannelBlock, 0, size, kCh, wait); }
// Size means the output block; the input size is kept apart because rows can share a block and
// differ in input, as ids 116 (524 bytes) and 117 (540 bytes) do on block 101.
constexpr Transfer ConditionRead(int block, int inputSize, int outputSize, int wait) {
    Transfer t = Make(Via::ConditionRead, block, outputSize, kCh, wait);
    t.inputSize = inputSize;
    return t;
}
// The control code travels in the block field and the size is 0, since no record is exchanged; the
// dispatch accepts a null buffer for this kind.
constexpr Transfer Control(int code, int wait) { return Make(Via::Control, code, 0, kAllChannels, wait); }
// The handler's parameter type picks the overload, and only the matching pointer is set. A read
// handler must stand in the read column, because the dispatch calls get.read there without testing
// it for null.
constexpr Transfer Handled(ReadHandler handler) {
    Transfer t{};
    t.via = Via::Handler;
    t.read = handler;
    return t;
}
// Counterpart for the write column, where the dispatch calls set.write; read stays null.
constexpr Transfer Handled(WriteHandler handler) {
    Transfer t{};
    t.via = Via::Handler;
    t.write = handler;
    return t;
}

// Sorted by id. Columns: id, read, write. Copy/Direct(block, size, channel, wait); kCh is the
// host's channel, kW the host's wait.
constexpr Row kTable[] = {
    {1, Handled(ReadChannelNames), None()},
    {2, Handled(ReadConstants), None()},
    {7, Copy(92, 520, kCh, 3000), None()},
    {31, Handled(ReadDeviceInfo), None()},
    {32, Handled(ReadList), Control(NET_CONTROL_LIST_COMMAND, 2000)},
    {33, Handled(ReadDeviceKind), None()},
    {34, Handled(ReadChannelRates), None()},
    {41, Handled(ReadNetParams), Handled(WriteNetParams)},
    {42, Handled(ReadOverlay), Handled(WriteOverlay)},
    {43, Slots(21, 60, 2000, 2000).With(kWholeArray), Slots(21, 60, 2000, 4000)},
    {44, Slots(83, 60, 2000, 2000).With(kWholeArray), Slots(83, 60, 2000, 4000)},
    {45, Copy(11, 3204, 0, 2000), None()},
    {46, Copy(84, 3204, 0, 2000), None()},
    {47, Handled(ReadDeviceSettings), Handled(WriteDeviceSettings)},
    {48, Copy(9, 252, -1, 1000).HostWindow(60, 128), None()},
    {49, Handled(ReadSourceList), Handled(WriteSourceList)},
    {50, Handled(ReadGatedBlock), Handled(WriteGatedBlock)},
    {52, ChannelBlock(9220, 15000), None()},
    {53, Copy(93, 1028, 0, kW), None()},
    {54, Copy(9, 252, kCh, 3000), None()},
    {55, Copy(88, 48, kCh, 3000), None()},
    {56, Copy(78, 80, kCh, 1000), Copy(78, 5120, kCh, 2000)},
    {57, Copy(78, 24, kCh, 1000), Copy(78, 24, kCh, 2000)},
    {58, Copy(134, 212, kCh, 1000), Copy(134, 212, kCh, 2000)},
    {59, Copy(135, 36, -1, 1000), None()},
    {61, Handled(ReadChannelAlarm), Handled(WriteChannelAlarm)},
    {62, Copy(28, 256, -1, 1000), Copy(28, 256, -1, 2000)},
    {63, Handled(ReadAlarmSchedule), Handled(WriteAlarmSchedule)},
    {64, Handled(ReadEventScheduleA), Handled(WriteEventScheduleA)},
    {65, Handled(ReadEventScheduleB), Handled(WriteEventScheduleB)},
    {66, Copy(89, 4664, kCh, 1000), Copy(89, 4664, kCh, 2000).Restart()},
    {67, Copy(143, 96, kCh, kW), Copy(143, 96, -1, 2000)},
    {68, Copy(43, 8, -1, 1000), Copy(43, 8, -1, 2000)},
    {69, Copy(85, 2184, -1, 1000), Copy(85, 2184, -1, 2000).Restart()},
    {81, Direct(53, 65536, kCh, kW), None()},
    {82, Direct(51, 65536, kCh, kW), None()},
    {83, Direct(52, 65536, kCh, kW).With(kRestartAfterRead), None()},
    {84, None(), Copy(33, 40, -1, 2000).Restart().BusyWithFlagAt(16)},
    {85, Handled(ReadBlockPair), Handled(WriteBlockPair)},
    {101, Slots(23, 1552, 3000, 3000), Slots(23, 1552, 3000, 3000)},
    {110, Handled(ReadCapabilities), None()},
    {111, Copy(36, 516, -1, 1000), Copy(36, 516, -1, 2000)},
    {112, Copy(15, 324, -1, 1000), None()},
    {113, Copy(38, 1680, -1, 1000), Copy(38, 1680, -1, 2000)},
    {114, Copy(39, 524, -1, 1000), Copy(39, 524, -1, 2000)},
    {115, Copy(39, 540, -1, 1000), Copy(39, 540, -1, 2000)},
    {116, ConditionRead(101, 524, 604, 3000), None()},
    {117, ConditionRead(101, 540, 604, 3000), None()},
    {118, Copy(57, 1720, -1, 1000), Copy(57, 1720, -1, 2000)},
    {119, Copy(65, 16, -1, 1000), Copy(65, 16, -1, 2000)},
    {120, Copy(60, 208, -1, 1000), Copy(60, 208, -1, 2000)},
    {121, Handled(ReadDatedBlock121), Handled(WriteDatedBlock121)},
    {122, Copy(37, 144, -1, 1000), Copy(37, 144, -1, 1000)},
    {123, Copy(66, 284, -1, 1000), Copy(66, 284, -1, 2000)},
    {124, Copy(67, 4484, -1, 1000), None()},
    {125, Copy(41, 216, -1, 1000), Copy(41, 216, -1, 2000)},
    {126, Copy(42, 212, -1, 1000), Copy(42, 212, -1, 2000).Restart()},
    {127, Copy(40, 208, -1, 1000), Copy(40, 208, -1, 2000)},
    {128, Copy(73, 412, -1, 1000), Copy(73, 412, -1, 2000).Restart()},
    {129, Handled(ReadDatedBlock129), Handled(WriteDatedBlock129)},
    {130, Copy(69, 1380, -1, 1000), Copy(69, 1380, -1, 2000)},
    {131, Copy(74, 68, -1, 1000), Copy(74, 68, -1, 2000)},
    {132, Copy(81, 124, -1, 1000), Copy(81, 124, -1, 2000)},
    {133, Copy(82, 68, -1, 1000), Copy(82, 68, -1, 2000).Restart()},
    {134, Handled(ReadAccounts), None()},
    {135, None(), Handled(WriteAccount)},
    {136, None(), Handled(WriteAccount)},
    {137, None(), Handled(WriteAccount)},
    {138, None(), Handled(WriteAccount)},
    {139, None(), Handled(WriteAccount)},
    {140, None(), Handled(WriteAccount)},
    {141, None(), Copy(8, 100, -1, 2000)},
    {142, Copy(34, 2504, kCh, 3000), None()},
    {143, None(), Direct(29, 24, -1, 300000).Restart().With(kAllChannelsOnly)},
    {144, None(), Control(NET_CONTROL_RESTART, 5000)},
    {145, Copy(115, 324, kCh, 3000), Copy(115, 324, -1, 2000)},
    {146, Copy(114, 4, kCh, 3000), Copy(114, 4, -1, 2000)},
    {147, Copy(116, 2052, kCh, 3000), None()},
    {148, ConditionRead(117, 32, 10500, 3000), None()},
    {149, Copy(111, 288, kCh, 3000), Copy(111, 288, -1, 2000)},
    {150, Copy(111, 1640, kCh, 3000), Copy(111, 1640, -1, 2000)},
    {152, Copy(61, 200, kCh, 3000), None()},
    {153, Copy(104, 104, -1, 1000), Copy(104, 104, -1, 2000).Restart()},
    {154, Direct(112, 8, kCh, kW), Copy(112, 8, -1, 5000)},
    {155, Copy(48, 8196, kCh, 2000), None()},
    {156, Copy(64, 196, kCh, 2000), None()},
    {157, Copy(156, 4, -1, 1000), None()},
    {158, Handled(ReadAddresses), None()},
    {168, Copy(168, 260, kCh, 1000), Copy(168, 260, kCh, 2000).Restart()},
    {169, Copy(171, 1280, -1, 1000), None()},
};

// The table's plain transfers are exactly the vendor header's list of configuration blocks (the
// list kvshost's vendor-layouts report prints): same ids, directions, operations, blocks and sizes.
struct ListedTransfer {
    int id;
    bool set;
    const char* operation;
    // Compared with Transfer::block, so it is a block number, a control code, or 0 for a channel
    // block.
    int number;
    // Compared with Transfer::size: one slot for Slots, the output block for a condition read, 0
    // for a control.
    int bytes;
};
// The direction is told by the first letter of its spelling, and the operation becomes text
// exactly as the list spells it. The trailing comma lets the expansions follow one another as
// array elements.
#define KVS_LISTED_TRANSFER(id, direction, operation, number, bytes) \
    ListedTransfer{id, #direction[0] == 's', #operation, number, bytes},
constexpr ListedTransfer kListedTransfers[] = {NETSDK_CONFIG_TRANSFERS(KVS_LISTED_TRANSFER)};
#undef KVS_LISTED_TRANSFER

// Compares at compile time, where std::strcmp cannot be used. The loop stops at the first
// difference or at the end of a, so "GetConfig" against a longer text with the same start compares
// NUL with a letter and yields false.
constexpr bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// The operation a plain direction calls, or null for the directions that are not plain.
constexpr const char* OperationOf(const Transfer& t, bool set) {
    switch (t.via) {
        // These three differ only in how the bytes reach the host record; the library call is the
        // same.
        case Via::Copy:
        case Via::Direct:
        case Via::Slots: return set ? "SetConfig" : "GetConfig";
        case Via::ConditionRead: return "NET_SDK_GetDevConfigV2";
        case Via::ChannelBlock: return "GetChannelBlock";
        case Via::Control: return "DeviceControl";
        case Via::Handler:
        case Via::None: break;
    }
    return nullptr;
}

// Handler and None directions pass unchecked, as they have no operation to look up. For the others
// id, direction, operation, number and bytes must all agree; channel, waits, rules and input size
// are not compared, so a change to those is not caught by the build.
constexpr bool Listed(int id, bool set, const Transfer& t) {
    const char* operation = OperationOf(t, set);
    if (operation == nullptr) return true;
    for (const ListedTransfer& l : kListedTransfers) {
        if (l.id == id && l.set == set && SameText(l.operation, operation) && l.number == t.block && l.bytes == t.size)
            return true;
    }
    return false;
}

// Checks both ways: each plain direction must be found in the list, and the totals must be equal,
// which exposes a list entry that no row uses. This relies on each id having a single row.
constexpr bool TableMatchesTheVendorList() {
    std::size_t plain = 0;
    for (const Row& row : kTable) {
        if (!Listed(row.id, false, row.get) || !Listed(row.id, true, row.set)) return false;
        // Each comparison counts as 0 or 1: id 43 adds 2, id 7 adds 1 and id 1 adds nothing.
        plain += (OperationOf(row.get, false) != nullptr) + (OperationOf(row.set, true) != nullptr);
    }
    return plain == std::size(kListedTransfers);
}
static_assert(TableMatchesTheVendorList(),
              "every plain transfer of the command table is in NETSDK_CONFIG_TRANSFERS and nothing else is");

// A channel fixed in the row overrides the host's: id 48 reads with -1 whatever channel the host
// passes.
int ChannelOf(const Transfer& t, int hostChannel) { return t.channel == kHostChannel ? hostChannel : t.channel; }
// The host wait arrives with 0 already replaced, so id 53 called with 0 waits 2000 ms.
int WaitOf(const Transfer& t, int hostWait) { return t.wait == kHostWait ? hostWait : t.wait; }

// SetConfig's answer when the device is busy with the change (the -10005 rule).
constexpr int kBusy = NET_CONFIG_BUSY;

}  // namespace

// The view points at static storage and stays valid for the life of the program.
TableView CommandTable() { return TableView{kTable, std::size(kTable)}; }

// Binary search, so a new row must be inserted in id order or lookups can miss it; the
// static_assert above does not check the order. The returned pointer refers to the static table
// and is not to be freed.
const Row* FindRow(int id) {
    const Row* end = std::end(kTable);
    const Row* row = std::lower_bound(std::begin(kTable), end, id,
                                      [](const Row& r, int key) { return r.id < key; });
    // The end test has to come first, as an id above 169 yields end. An id in a gap lands on the
    // next row: 60 stops at 61, differs, and gives null.
    return row != end && row->id == id ? row : nullptr;
}

// The host record's size is not passed in, so the caller must supply room for what the row
// delivers: HostBytes for Copy, size for the other blocks, and 64 slots for an all-channel or
// whole-array read.
bool PlainRead(const Transfer& get, const ReadCall& call) {
    const DeviceBlocks device(call.context, call.handle);
    const int channel = ChannelOf(get, call.channel);
    const int wait = WaitOf(get, call.wait);
    switch (get.via) {
        case Via::Copy: {
            WorkBlock block = NewBlock(get.size);
            if (!Succeeded(device.Read(get.block, channel, block, wait))) return false;
            // Offset plus host bytes must stay within the block. Id 48 reads 252 bytes and hands
            // over 128 of them, from byte 60 up to 187; rows without a window deliver the whole
            // block.
            std::memcpy(call.host, block.data() + get.hostOffset, static_cast<std::size_t>(get.HostBytes()));
            return true;
        }
        case Via::Direct: {
            const bool ok = Succeeded(device.Read(get.block, channel, call.host, get.size, wait));
            // The restart's own result is dropped: the data is already in the host record, so the
            // read still answers true if the restart fails.
            if (ok && (get.rules & kRestartAfterRead)) device.Restart();
            return ok;
        }
        case Via::Slots: {
            const std::size_t slot = static_cast<std::size_t>(get.size);
            // Tested before IsSlot, which rejects -1.
            if (channel == kAllChannels) {
                WorkBlock all = NewBlock(get.size * kChannelSlots);
                if (!Succeeded(device.Read(get.block, kAllChannels, all, get.allWait))) return false;
                std::memcpy(call.host, all.data(), all.size());
                return true;
            }
            // Keeps the offset below inside the 64 slots; channel 64 or -2 ends here without
            // device access.
            if (!IsSlot(channel)) return false;
            const std::size_t at = static_cast<std::size_t>(channel) * slot;
            // Only one slot is requested, but it is read into its place in a cleared array that
            // then replaces the host's: for id 43 and channel 5, bytes 300 to 359 carry data and
            // the other slots become zero.
            if (get.rules & kWholeArray) {
                WorkBlock all = NewBlock(get.size * kChannelSlots);
                if (!Succeeded(device.Read(get.block, channel, all.data() + at, get.size, wait))) return false;
                std::memcpy(call.host, all.data(), all.size());
                return true;
            }
            WorkBlock one = NewBlock(get.size);
            if (!Succeeded(device.Read(get.block, channel, one, wait))) return false;
            // Without the whole-array rule the other slots keep what the host had in them; channel
            // 3 of id 101 lands at byte 4656.
            std::memcpy(call.host + at, one.data(), slot);
            return true;
        }
        case Via::ChannelBlock: {
            WorkBlock block = NewBlock(get.size);
            // This operation answers with a bool rather than a count, so Succeeded does not apply.
            if (!call.context.vendor.getChannelBlock(call.handle, channel, block.data(), wait)) return false;
            std::memcpy(call.host, block.data(), block.size());
            return true;
        }
        case Via::ConditionRead: {
            // The condition block is the input the device answers for; without one there is
            // nothing to ask.
            if (call.condition == nullptr) return false;
            WorkBlock block = NewBlock(get.size);
            int returned = 0;
            // The library is told that the condition holds inputSize bytes, so the host's
            // condition block must be at least that long, for example 32 bytes for id 148.
            const int result = call.context.vendor.getDevConfigV2(call.handle, get.block, channel, call.condition,
                                                                  get.inputSize, block.data(), get.size,
                                                                  &returned, wait);
            if (!Succeeded(result)) return false;
            std::memcpy(call.host, block.data(), block.size());
            return true;
        }
        case Via::Control:
        case Via::Handler:
        case Via::None:
            break;
    }
    return false;
}

// Block writes leave their vendor result in `result` for the shared answer rules at the end; a
// control and the rejected cases return directly from the switch.
bool PlainWrite(const Transfer& set, const WriteCall& call) {
    // The row's fixed channel -1 would otherwise replace the host's, and a call for channel 3
    // would be written to all channels.
    if ((set.rules & kAllChannelsOnly) && call.channel != kAllChannels) return false;
    const DeviceBlocks device(call.context, call.handle);
    const int channel = ChannelOf(set, call.channel);
    const int wait = set.wait;
    int result = 0;
    switch (set.via) {
        case Via::Copy: {
            // The library gets a copy, since setConfig takes a non-const buffer. The host must
            // supply set.size bytes, which can differ from the read size: id 56 reads 80 bytes and
            // writes 5120.
            WorkBlock block(call.host, call.host + set.size);
            result = device.Write(set.block, channel, block, wait);
            break;
        }
        case Via::Direct:
            result = device.Write(set.block, channel, call.host, set.size, wait);
            break;
        case Via::Slots:
            if (channel == kAllChannels) {
                // Sends the host's full array in one call, with its own wait: 3840 bytes and 4000
                // ms for id 43, against 2000 ms for one slot.
                result = device.Write(set.block, kAllChannels, call.host, set.size * kChannelSlots, set.allWait);
            } else if (IsSlot(channel)) {
                // Even for one channel the host passes the whole array, and the slot is taken from
                // its place in it.
                result = device.Write(set.block, channel, call.host + static_cast<std::size_t>(channel) * set.size,
                                      set.size, wait);
            } else {
                return false;
            }
            break;
        case Via::Control:
            return device.Control(set.block, wait);
        case Via::ChannelBlock:
        case Via::ConditionRead:
        case Via::Handler:
        case Via::None:
            return false;
    }
    if (Succeeded(result)) return true;
    // The answer is then that of the restart, so a failed restart makes the write fail. Rows
    // without the rule answer false for this result.
    if ((set.rules & kRestartRule) && result == kRestartRequired) return device.Restart();
    if ((set.rules & kBusyWithFlag) && result == kBusy) {
        // The flag is read from the record the host passed in. For id 84 it is the int32 at byte
        // 16 of the 40-byte record; zero there turns the busy answer into false.
        return I32{static_cast<std::size_t>(set.flagOffset)}.Get(call.host) != 0;
    }
    return false;
}

}  // namespace kvs::config
