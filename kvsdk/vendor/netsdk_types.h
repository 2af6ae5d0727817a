// Records exchanged with NetSdkModule, declared from what the adapter reads and writes in them.
// Every record is a plain struct of 32-bit little-endian fields; size and offsets are checked
// below each declaration so that a change of layout cannot go unnoticed.
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Date and time (PC local calendar time)

// A local date-time as the library takes it for time ranges (record query, playback and
// download by time).
struct NetTime {
    std::int32_t year;    // e.g. 2017
    std::int32_t month;   // 1..12
    std::int32_t day;     // 1..31
    std::int32_t hour;    // 0..23
    std::int32_t minute;  // 0..59
    std::int32_t second;  // 0..59
};
static_assert(sizeof(NetTime) == 24, "NetTime is 24 bytes");
static_assert(offsetof(NetTime, year) == 0, "NetTime.year");
static_assert(offsetof(NetTime, month) == 4, "NetTime.month");
static_assert(offsetof(NetTime, day) == 8, "NetTime.day");
static_assert(offsetof(NetTime, hour) == 12, "NetTime.hour");
static_assert(offsetof(NetTime, minute) == 16, "NetTime.minute");
static_assert(offsetof(NetTime, second) == 20, "NetTime.second");

// A local date-time as the library uses it for record files and the device clock. The adapter
// never writes the two reserved words: they keep what the caller's buffer held (callers clear
// the record first).
struct NetFileTime {
    std::int32_t year;
    std::int32_t month;      // 1..12
    std::int32_t day;        // 1..31
    std::int32_t reserved1;  // not written by the adapter
    std::int32_t hour;       // 0..23
    std::int32_t minute;     // 0..59
    std::int32_t second;     // 0..59
    std::int32_t reserved2;  // not written by the adapter
};
static_assert(sizeof(NetFileTime) == 32, "NetFileTime is 32 bytes");
static_assert(offsetof(NetFileTime, year) == 0, "NetFileTime.year");
static_assert(offsetof(NetFileTime, month) == 4, "NetFileTime.month");
static_assert(offsetof(NetFileTime, day) == 8, "NetFileTime.day");
static_assert(offsetof(NetFileTime, reserved1) == 12, "NetFileTime.reserved1");
static_assert(offsetof(NetFileTime, hour) == 16, "NetFileTime.hour");
static_assert(offsetof(NetFileTime, minute) == 20, "NetFileTime.minute");
static_assert(offsetof(NetFileTime, second) == 24, "NetFileTime.second");
static_assert(offsetof(NetFileTime, reserved2) == 28, "NetFileTime.reserved2");

// ---------------------------------------------------------------------------------------------
// Record files

// The condition of FindFile and of playback and download by time: a channel, a record type, an
// extra selector and a local time range. The adapter zeroes the record before filling it.
struct NetFileCondition {
    std::int32_t channel;
    std::int32_t recordType;     // the host's record type, unchanged
    std::int32_t extraSelector;  // the library's own selector, unchanged
    NetTime start;               // local time
    NetTime end;                 // local time
    std::uint8_t reserved60[32]; // zero
};
static_assert(sizeof(NetFileCondition) == 92, "NetFileCondition is 92 bytes");
static_assert(offsetof(NetFileCondition, channel) == 0, "NetFileCondition.channel");
static_assert(offsetof(NetFileCondition, recordType) == 4, "NetFileCondition.recordType");
static_assert(offsetof(NetFileCondition, extraSelector) == 8, "NetFileCondition.extraSelector");
static_assert(offsetof(NetFileCondition, start) == 12, "NetFileCondition.start");
static_assert(offsetof(NetFileCondition, end) == 36, "NetFileCondition.end");
static_assert(offsetof(NetFileCondition, reserved60) == 60, "NetFileCondition.reserved60");

// Fixed-size records that operations fill through a bare pointer, declared here by size only:
// the device kind record of GetDeviceKind and the channel block of GetChannelBlock.
constexpr std::size_t kNetDeviceKindRecordSize = 100;
constexpr std::size_t kNetChannelBlockSize = 9220;

// Bytes of a recorded file's name as the device knows it; a name of this length has no
// terminating NUL.
constexpr std::size_t kNetFileNameSize = 108;

// One recorded file: what FindFile writes per entry, and the file argument of playback and
// download by file.
struct NetRecordFile {
    std::int32_t channel;              // only the low byte is used
    std::int32_t size;                 // bytes
    std::int32_t reserved8;            // zero when the adapter builds an entry
    char name[kNetFileNameSize];       // NUL-terminated unless all 108 bytes are used
    NetFileTime start;                 // local time
    NetFileTime end;                   // local time
};
static_assert(sizeof(NetRecordFile) == 184, "NetRecordFile is 184 bytes");
static_assert(offsetof(NetRecordFile, channel) == 0, "NetRecordFile.channel");
static_assert(offsetof(NetRecordFile, size) == 4, "NetRecordFile.size");
static_assert(offsetof(NetRecordFile, reserved8) == 8, "NetRecordFile.reserved8");
static_assert(offsetof(NetRecordFile, name) == 12, "NetRecordFile.name");
static_assert(offsetof(NetRecordFile, start) == 120, "NetRecordFile.start");
static_assert(offsetof(NetRecordFile, end) == 152, "NetRecordFile.end");

// ---------------------------------------------------------------------------------------------
// LAN discovery

// One answer of LanSearch: 312 bytes, of which the adapter reads a few fields at these offsets
// and hands the first kRawSize bytes to the host unchanged.
namespace net_search_item {
constexpr std::size_t kSize = 312;
constexpr std::size_t kRawSize = 144;         // start of the entry the host receives as is
constexpr std::size_t kName = 0;              // char[64], the device's own name (library's)
constexpr std::size_t kAddress = 64;          // uint32, IPv4 address in network byte order
constexpr std::size_t kNetmask = 68;          // uint32, network byte order (library's)
constexpr std::size_t kGateway = 72;          // uint32, network byte order (library's)
constexpr std::size_t kPort = 80;             // int32, port to log in to
constexpr std::size_t kHttpPort = 84;         // int32 (library's)
constexpr std::size_t kIdentText = 109;       // char[32], identifying text (the MAC address)
constexpr std::size_t kIdentTextSize = 32;
constexpr std::size_t kSerial = 144;          // char[48], serial number text (library's)
constexpr std::size_t kSerialSize = 48;
constexpr std::size_t kDeviceType = 304;      // int32, 0 DVR, 1 NVR, 2 IPC, 3 HVR, 4 IVR, 5 MVR
static_assert(kIdentText + kIdentTextSize <= kSerial, "identifying text ends before the serial");
static_assert(kSerial + kSerialSize <= kDeviceType, "serial ends before the device type");
static_assert(kDeviceType + 4 <= kSize, "device type lies inside the entry");
}  // namespace net_search_item

// Most entries LanSearch answers in one call (the adapter's buffer holds this many).
constexpr int kNetSearchMaxItems = 100;

// ---------------------------------------------------------------------------------------------
// Alarms

// The record the library hands to the alarm callback. The library's record may be longer; the
// adapter reads and writes only these three words.
struct NetAlarmInfo {
    std::int32_t channel;    // 0-based
    std::int32_t alarmType;  // the library's alarm type
    std::int32_t state;      // 0 = the condition is active; the receiver may write this word
};
static_assert(sizeof(NetAlarmInfo) == 12, "NetAlarmInfo is three words");
static_assert(offsetof(NetAlarmInfo, channel) == 0, "NetAlarmInfo.channel");
static_assert(offsetof(NetAlarmInfo, alarmType) == 4, "NetAlarmInfo.alarmType");
static_assert(offsetof(NetAlarmInfo, state) == 8, "NetAlarmInfo.state");

// ---------------------------------------------------------------------------------------------
// Live view

// The live-view request of RealPlay.
struct NetLiveRequest {
    std::int32_t channel;         // 0-based
    std::int32_t streamSelector;  // kNetStreamMain or kNetStreamSub
    std::int32_t reserved[2];     // zero
};
static_assert(sizeof(NetLiveRequest) == 16, "NetLiveRequest is 16 bytes");
static_assert(offsetof(NetLiveRequest, channel) == 0, "NetLiveRequest.channel");
static_assert(offsetof(NetLiveRequest, streamSelector) == 4, "NetLiveRequest.streamSelector");
static_assert(offsetof(NetLiveRequest, reserved) == 8, "NetLiveRequest.reserved");

constexpr std::int32_t kNetStreamMain = 0;
constexpr std::int32_t kNetStreamSub = 1;

// The record the library hands to the real-data callback for every block. The library's record
// may be longer; the adapter reads these three words (at offsets 0, 4 and 8 on 32-bit targets).
struct NetRealData {
    std::int32_t dataType;      // the library's data type code
    const std::uint8_t* data;   // the block's bytes
    std::int32_t length;        // their number
};
static_assert(offsetof(NetRealData, dataType) == 0, "NetRealData.dataType");
static_assert(sizeof(void*) != 4 || (offsetof(NetRealData, data) == 4 && offsetof(NetRealData, length) == 8),
              "NetRealData: three 32-bit words on 32-bit targets");
