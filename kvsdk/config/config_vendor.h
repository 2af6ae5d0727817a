// The device-library operations the configuration dispatch uses, as one table of function
// pointers. The adapter core hands the dispatch the table bound to NetSdkModule
// (NetSdkConfigVendor); tests hand it one over an in-memory store of blocks.
#pragma once

#include "kvsdk/vendor/netsdk_codes.h"

namespace kvs::config {

struct ConfigVendor {
    // Reads a configuration block; more than 0 on success. `returned` receives the byte count.
    int (*getConfig)(int handle, int block, int channel, void* buffer, int size, int* returned,
                     int waitMs);
    // Writes a configuration block; more than 0 on success, kRestartRequired when the device must
    // restart to apply it.
    int (*setConfig)(int handle, int block, int channel, void* buffer, int size, int waitMs);
    // Writes a block to a device without a login (network set-up of a device on the LAN).
    int (*setConfigNoLogin)(int block, int channel, void* buffer, int size, int waitMs);
    // Restart (code 0) and other device controls; true on success.
    bool (*deviceControl)(int handle, int code, int waitMs);
    // The per-channel table of the device into `buffer` of `size` bytes; true on success.
    bool (*getChannelTable)(int handle, void* buffer, int size);
    // The 100-byte device kind record; true on success.
    bool (*getDeviceKind)(int handle, void* record);
    // The 9220-byte channel block of one channel; true on success.
    bool (*getChannelBlock)(int handle, int channel, void* buffer, int waitMs);
    // Reads a block for a condition block; more than 0 on success.
    int (*getDevConfigV2)(int handle, int block, int channel, void* input, int inputSize,
                          void* output, int outputSize, int* returned, int waitMs);
    // Fills `buffer` of `size` bytes with the list the condition block asks for; true on success.
    bool (*queryList)(int handle, void* condition, void* buffer, int size, int waitMs);
};

// SetConfig's answer when the device must restart before the change takes effect.
constexpr int kRestartRequired = NET_CONFIG_RESTART_REQUIRED;
// DeviceControl code that restarts the device, and its wait.
constexpr int kControlRestart = NET_CONTROL_RESTART;
constexpr int kRestartWaitMs = 5000;

}  // namespace kvs::config
