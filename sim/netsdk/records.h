// Recorded files of the NetSdkModule stand-in's devices, for the operations that search, play
// and download them: local date-times to and from seconds, the device behind a login, and the
// recordings of a channel that a file condition selects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvsdk/vendor/netsdk_types.h"
#include "sim/core/sim.h"

namespace netsdk {

// Seconds since 1970 UTC of a local date-time; nullopt when it is no date-time.
std::optional<std::int64_t> LocalSeconds(int year, int month, int day, int hour, int minute, int second);
std::optional<std::int64_t> LocalSeconds(const NetTime& time);
std::optional<std::int64_t> LocalSeconds(const NetFileTime& time);
// The local date-time of seconds since 1970 UTC (reserved words of NetFileTime zero).
NetFileTime ToNetFileTime(std::int64_t seconds);
// "YYYY-MM-DD HH:MM:SS" of a NetTime's fields, as the journal shows them.
std::string NetTimeText(const NetTime& time);
// A file condition as the journal shows it: {channel=C, type=T, extra=E, start=..., end=...}.
std::string ConditionText(const NetFileCondition* condition);
// A record-file entry as the journal shows it: {channel=C, size=S, name="..."}.
std::string RecordFileText(const NetRecordFile* file);

// The device of an open login; sets the thread's error (no such login) and answers nullopt
// otherwise.
std::optional<sim::Device> DeviceOfLogin(int loginHandle);
// True when the device has that channel (0-based over analog and IP channels).
bool HasChannel(const sim::Device& device, int channel);

// The recordings of a channel that overlap the time range and have the record type the library
// selects for `recordType` (0 and any value of 10 or more: every type; 1 alarm, 2 motion,
// 3 scheduled, 4 manual; any other: none), sorted by start.
std::vector<sim::Recording> RecordingsIn(const sim::Device& device, int channel, int recordType,
                                         std::int64_t start, std::int64_t end);

// The recording of a channel with this name (at most 108 bytes compared), if any.
std::optional<sim::Recording> RecordingNamed(const sim::Device& device, int channel,
                                             const char (&name)[kNetFileNameSize]);

}  // namespace netsdk
