// The named handlers of the command ids whose records are converted, by area. The command table
// (config_table.cpp) names them; each area's file holds its host record layouts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kvsdk/config/config_table.h"

namespace kvs::config {

// Device information and capabilities (device_info.cpp).
bool ReadChannelNames(const ReadCall& call);   // id 1
bool ReadConstants(const ReadCall& call);      // id 2
bool ReadDeviceInfo(const ReadCall& call);     // id 31
bool ReadDeviceKind(const ReadCall& call);     // id 33
bool ReadChannelRates(const ReadCall& call);   // id 34
bool ReadCapabilities(const ReadCall& call);   // id 110

// Network settings (network.cpp).
bool ReadNetParams(const ReadCall& call);      // id 41
bool WriteNetParams(const WriteCall& call);
bool ReadDeviceSettings(const ReadCall& call); // id 47
bool WriteDeviceSettings(const WriteCall& call);
bool ReadAddresses(const ReadCall& call);      // id 158

// IPv4 address as the device holds it: four bytes in text order (network byte order).
using Ipv4Bytes = std::array<std::uint8_t, 4>;
// Dotted text to address: exactly four octets of one to three decimal digits, each at most 255,
// separated by single dots and nothing else. Any other text is no address (nullopt).
std::optional<Ipv4Bytes> ParseDottedQuad(std::string_view text);
// Address to dotted text ("192.168.1.10").
std::string FormatDottedQuad(const Ipv4Bytes& address);

// Channel blocks (channel_blocks.cpp).
bool ReadOverlay(const ReadCall& call);        // id 42
bool WriteOverlay(const WriteCall& call);
bool ReadGatedBlock(const ReadCall& call);     // id 50
bool WriteGatedBlock(const WriteCall& call);

// Alarm schedules and linkage (alarm_schedules.cpp).
bool ReadChannelAlarm(const ReadCall& call);      // id 61
bool WriteChannelAlarm(const WriteCall& call);
bool ReadAlarmSchedule(const ReadCall& call);     // id 63
bool WriteAlarmSchedule(const WriteCall& call);
bool ReadEventScheduleA(const ReadCall& call);    // id 64
bool WriteEventScheduleA(const WriteCall& call);
bool ReadEventScheduleB(const ReadCall& call);    // id 65
bool WriteEventScheduleB(const WriteCall& call);

// Lists, accounts and firmware-dated blocks (lists_accounts.cpp).
bool ReadList(const ReadCall& call);              // id 32
bool ReadBlockPair(const ReadCall& call);         // id 85
bool WriteBlockPair(const WriteCall& call);
bool ReadDatedBlock121(const ReadCall& call);     // id 121
bool WriteDatedBlock121(const WriteCall& call);
bool ReadDatedBlock129(const ReadCall& call);     // id 129
bool WriteDatedBlock129(const WriteCall& call);
bool ReadAccounts(const ReadCall& call);          // id 134
bool WriteAccount(const WriteCall& call);         // ids 135 to 140, by the call's command

// Channel source list (channel_sources.cpp).
bool ReadSourceList(const ReadCall& call);        // id 49
bool WriteSourceList(const WriteCall& call);

}  // namespace kvs::config
