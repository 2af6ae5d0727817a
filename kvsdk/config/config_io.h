// Block transfers of one configuration call, for the handlers: work blocks on the heap (some
// records are megabytes), the device library's calls with the call's handle, and the answer rules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kvsdk/config/config_table.h"
#include "kvsdk/vendor/netsdk_codes.h"

namespace kvs::config {

// Channel number of the whole device / all channels, and the slots of per-channel arrays.
constexpr int kAllChannels = NET_CHANNEL_DEVICE_WIDE;
constexpr int kChannelSlots = 64;

// A cleared work block for the duration of one call.
using WorkBlock = std::vector<std::uint8_t>;
inline WorkBlock NewBlock(int size) { return WorkBlock(static_cast<std::size_t>(size), 0); }

class DeviceBlocks {
 public:
    DeviceBlocks(const ConfigContext& context, int handle) : m_vendor(context.vendor), m_handle(handle) {}

    // GetConfig into the work block, whole; the vendor's result.
    int Read(int block, int channel, WorkBlock& into, int waitMs) const {
        return Read(block, channel, into.data(), static_cast<int>(into.size()), waitMs);
    }
    int Read(int block, int channel, void* into, int size, int waitMs) const {
        int returned = 0;
        return m_vendor.getConfig(m_handle, block, channel, into, size, &returned, waitMs);
    }
    // A read whose failure leaves the work block all zero; true when it succeeded.
    bool ReadOrClear(int block, int channel, WorkBlock& into, int waitMs) const {
        if (Read(block, channel, into, waitMs) > 0) return true;
        std::fill(into.begin(), into.end(), 0);
        return false;
    }
    int Write(int block, int channel, WorkBlock& from, int waitMs) const {
        return Write(block, channel, from.data(), static_cast<int>(from.size()), waitMs);
    }
    int Write(int block, int channel, void* from, int size, int waitMs) const {
        return m_vendor.setConfig(m_handle, block, channel, from, size, waitMs);
    }
    bool Control(int code, int waitMs) const { return m_vendor.deviceControl(m_handle, code, waitMs); }
    bool Restart() const { return Control(kControlRestart, kRestartWaitMs); }
    // The restart rule: a write answering -11401 is accepted once the device restarts.
    bool AcceptedOrRestarted(int result) const {
        if (result > 0) return true;
        return result == kRestartRequired && Restart();
    }

    const ConfigVendor& Vendor() const { return m_vendor; }
    int Handle() const { return m_handle; }

 private:
    const ConfigVendor& m_vendor;
    int m_handle;
};

inline bool Succeeded(int vendorResult) { return vendorResult > 0; }

// Channels that name a slot of a per-channel array.
inline bool IsSlot(int channel) { return channel >= 0 && channel < kChannelSlots; }

}  // namespace kvs::config
