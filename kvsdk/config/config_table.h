// The command table: one row per host command id, with what each direction does. Plain
// directions (a block copied, read straight into the host record, a slot of a per-channel
// array, a device control) are described by data and run by one generic read and one generic
// write path; directions with conversions name their handler.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "kvsdk/config/config_dispatch.h"

namespace kvs::config {

// One configuration call as a handler sees it. `wait` is the host wait with 0 already replaced
// by 2000.
struct ReadCall {
    const ConfigContext& context;
    int handle;
    int command;
    int channel;
    void* condition;
    std::uint8_t* host;
    int wait;
    int subKind;
};

struct WriteCall {
    const ConfigContext& context;
    int handle;
    int command;
    int channel;
    std::uint8_t* host;
    int option;
};

using ReadHandler = bool (*)(const ReadCall&);
using WriteHandler = bool (*)(const WriteCall&);

// How a direction reaches the device.
enum class Via : std::uint8_t {
    None,          // not provided: false without device access
    Copy,          // block read into (written from) a cleared work block, copied whole
    Direct,        // block read straight into (written straight from) the host record
    Slots,         // per-channel array: one channel's slot, or all 64 with channel -1
    ChannelBlock,  // GetChannelBlock of the host channel
    ConditionRead, // NET_SDK_GetDevConfigV2 with the host's condition block as input
    Control,       // DeviceControl; its answer is the answer
    Handler,       // a named handler
};

// Channel and wait values that stand for the host's own.
constexpr int kHostChannel = INT_MIN;
constexpr int kHostWait = INT_MIN;

// Rules on the answer.
enum Rule : std::uint8_t {
    kRestartRule = 1 << 0,     // a write answering -11401 restarts the device (true when that works)
    kBusyWithFlag = 1 << 1,    // a write answering -10005 is true when the host int32 at flagOffset != 0
    kAllChannelsOnly = 1 << 2, // a channel other than -1 answers false without device access
    kRestartAfterRead = 1 << 3,// a successful read is followed by a restart (answer unchanged)
    kWholeArray = 1 << 4,      // Slots read: the whole cleared array goes to the host, not just the slot
};

struct Transfer {
    Via via = Via::None;
    int block = 0;         // vendor block number; the control code for Via::Control
    int size = 0;          // block bytes; for Slots the bytes of one channel's slot
    int channel = kHostChannel;
    int wait = 0;          // ms, or kHostWait
    std::uint8_t rules = 0;
    int allWait = 0;       // Slots: wait of an all-channel transfer
    int hostOffset = 0;    // Copy read: first block byte that reaches the host
    int hostSize = 0;      // Copy read: bytes that reach the host (0: the whole block)
    int inputSize = 0;     // ConditionRead: bytes of the condition block
    int flagOffset = 0;    // kBusyWithFlag: host offset of the flag
    ReadHandler read = nullptr;
    WriteHandler write = nullptr;

    // Variations on a row, so that the table reads as one line per id.
    constexpr Transfer With(std::uint8_t rule) const { Transfer t = *this; t.rules |= rule; return t; }
    constexpr Transfer Restart() const { return With(kRestartRule); }
    constexpr Transfer HostWindow(int offset, int bytes) const {
        Transfer t = *this; t.hostOffset = offset; t.hostSize = bytes; return t;
    }
    constexpr Transfer BusyWithFlagAt(int offset) const {
        Transfer t = With(kBusyWithFlag); t.flagOffset = offset; return t;
    }
    constexpr int HostBytes() const { return hostSize ? hostSize : size; }
};

struct Row {
    int id;
    Transfer get;
    Transfer set;
};

// The rows, sorted by id; the table is the one place where an id's blocks, sizes and waits stand.
struct TableView {
    const Row* rows;
    std::size_t count;
};
TableView CommandTable();
const Row* FindRow(int id);

// The generic paths that run the plain directions.
bool PlainRead(const Transfer& get, const ReadCall& call);
bool PlainWrite(const Transfer& set, const WriteCall& call);

}  // namespace kvs::config
