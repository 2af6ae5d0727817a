// Device configuration by host command id: the three configuration operations of the adapter
// core. A command id names a host record; the dispatch maps it onto the device library's
// numbered configuration blocks (config_table.cpp), reads or writes them and converts between
// the two layouts.
#pragma once

#include <atomic>

#include "kvsdk/config/config_vendor.h"

namespace kvs::config {

// Firmware version gate of the channel block of id 50: -1 until a read of id 50 has evaluated
// it, then 1 (version "V2.62.R07" or later) or 0. It lives in the adapter core and is shared by
// every device.
constexpr int kGateUnknown = -1;

// What one configuration call works with: the vendor operations and the core's cached gate.
struct ConfigContext {
    const ConfigVendor& vendor;
    std::atomic<int>& versionGate;
};

// Reads the host record of `command`. `waitMs` 0 means 2000. With `raw` the command is taken as
// a vendor block number and `buffer` as that block, without conversion.
bool GetDevConfig(const ConfigContext& context, int handle, int command, int channel,
                  void* condition, void* buffer, int waitMs, int subKind, bool raw);

// Writes the host record of `command`; `option` is the addresses-only flag of id 41 (and the
// schedule kind of the alarm schedule ids).
bool SetDevConfig(const ConfigContext& context, int handle, int command, int channel,
                  void* buffer, int option, bool raw);

// Writes a network block to a device on the LAN without a login; always block 20.
int SetConfigOverNet(const ConfigVendor& vendor, int command, void* buffer, int size);

}  // namespace kvs::config
