// The device information block of the NetSdkModule stand-in, filled from the device model.
#pragma once

#include <cstdint>

#include "sim/core/sim.h"

namespace netsdk {

// Fills the 408-byte block (netsdk_devinfo.h) from the device: firmware text, serial, build date
// and time, name, channel and alarm counts, device type, model, and the words the devices file
// gives as info-304 (default 1), info-400 and info-404 (default 0). Bytes not named stay as given.
void FillDeviceInfo(const sim::Device& device, std::uint8_t* block);

}  // namespace netsdk
