// The named handlers of the command ids whose records are converted, by area. The command table
// (config_table.cpp) names them; each area's file holds its host record layouts.
#pragma once

#include <array>
#include <cstdint>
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
// Dotted text to address: up to three digits per octet, stopping at the first non-digit; a text
// with fewer than three dots gives 0.0.0.0.
Ipv4Bytes ParseDottedQuad(std::string_view text);
// Address to dotted text ("192.168.1.10").
std::string FormatDottedQuad(const Ipv4Bytes& address);

// Channel blocks (channel_blocks.cpp).
bool ReadOverlay(const ReadCall& call);        // id 42
bool WriteOverlay(const WriteCall& call);
bool ReadGatedBlock(const ReadCall& call);     // id 50
bool WriteGatedBlock(const WriteCall& call);

}  // namespace kvs::config
