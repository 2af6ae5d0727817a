// Entry points of the configuration dispatch: the raw pass-through, the wait default and the
// lookup of the command table.
#include "kvsdk/config/config_dispatch.h"

#include "kvsdk/config/config_table.h"

namespace kvs::config {

namespace {

constexpr int kDefaultWaitMs = 2000;
constexpr int kRawWriteWaitMs = 2000;
constexpr int kOverNetBlock = NET_BLOCK_NETWORK;
constexpr int kOverNetChannel = NET_CHANNEL_DEVICE_WIDE;
constexpr int kOverNetWaitMs = 10000;

// Every direction but a device control works on the host record.
bool NeedsHostRecord(const Transfer& t) { return t.via != Via::Control; }

}  // namespace

bool GetDevConfig(const ConfigContext& context, int handle, int command, int channel, void* condition,
                  void* buffer, int waitMs, int subKind, bool raw) {
    const int wait = waitMs == 0 ? kDefaultWaitMs : waitMs;
    if (raw) {
        // The host names the vendor block itself and hands a buffer in the vendor's layout.
        int returned = 0;
        return context.vendor.getConfig(handle, command, channel, buffer, 0, &returned, wait) > 0;
    }
    const Row* row = FindRow(command);
    if (row == nullptr || row->get.via == Via::None) return false;
    if (buffer == nullptr && NeedsHostRecord(row->get)) return false;
    const ReadCall call{context, handle, command, channel, condition, static_cast<std::uint8_t*>(buffer),
                        wait, subKind};
    return row->get.via == Via::Handler ? row->get.read(call) : PlainRead(row->get, call);
}

bool SetDevConfig(const ConfigContext& context, int handle, int command, int channel, void* buffer, int option,
                  bool raw) {
    if (raw) return context.vendor.setConfig(handle, command, channel, buffer, 0, kRawWriteWaitMs) > 0;
    const Row* row = FindRow(command);
    if (row == nullptr || row->set.via == Via::None) return false;
    if (buffer == nullptr && NeedsHostRecord(row->set)) return false;
    const WriteCall call{context, handle, command, channel, static_cast<std::uint8_t*>(buffer), option};
    return row->set.via == Via::Handler ? row->set.write(call) : PlainWrite(row->set, call);
}

int SetConfigOverNet(const ConfigVendor& vendor, int /*command: the block is always 20*/, void* buffer,
                     int size) {
    return vendor.setConfigNoLogin(kOverNetBlock, kOverNetChannel, buffer, size, kOverNetWaitMs);
}

}  // namespace kvs::config
