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
