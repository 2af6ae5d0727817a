// The core's three configuration operations: the configuration dispatch of config/ over the
// NetSdkModule operations it uses, with the core's cached firmware version gate.
#include <cstring>
#include <vector>

#include "common/vendor_out_record.h"
#include "kvsdk/config/config_dispatch.h"
#include "kvsdk/core.h"
#include "kvsdk/vendor/netsdk_types.h"

namespace {

// The dispatch's vendor seam bound to NetSdkModule. The seam's pointers use the default calling
// convention and the library's operations the callee-cleans one, hence one small function each;
// the library's one-byte answers become bools here.
int GetConfig(int handle, int block, int channel, void* buffer, int size, int* returned, int waitMs) {
  return traced::NetSdk_GetConfig(handle, block, channel, buffer, size, returned, waitMs);
}
int SetConfig(int handle, int block, int channel, void* buffer, int size, int waitMs) {
  return traced::NetSdk_SetConfig(handle, block, channel, buffer, size, waitMs);
}
int SetConfigNoLogin(int block, int channel, void* buffer, int size, int waitMs) {
  return traced::NetSdk_SetConfigNoLogin(block, channel, buffer, size, waitMs);
}
bool DeviceControl(int handle, int code, int waitMs) { return traced::NetSdk_DeviceControl(handle, code, waitMs) != 0; }
bool GetChannelTable(int handle, void* buffer, int size) { return traced::NetSdk_GetChannelTable(handle, buffer, size) != 0; }
// The two reads that take a bare pointer fill a buffer with room after the record (a larger
// vendor record stays inside it); the caller gets the record's own bytes.
bool GetDeviceKind(int handle, void* record) {
  kvs::VendorOutBlock<kNetDeviceKindRecordSize> filled;
  const bool ok = traced::NetSdk_GetDeviceKind(handle, filled.data()) != 0;
  std::memcpy(record, filled.data(), filled.size());
  return ok;
}
bool GetChannelBlock(int handle, int channel, void* buffer, int waitMs) {
  // 9220 bytes with their room: too large for a stack buffer.
  std::vector<std::uint8_t> filled(kvs::VendorOutRoom<kNetChannelBlockSize>::kBytes, 0);
  const bool ok = traced::NetSdk_GetChannelBlock(handle, channel, filled.data(), waitMs) != 0;
  std::memcpy(buffer, filled.data(), kNetChannelBlockSize);
  return ok;
}
int GetDevConfigV2(int handle, int block, int channel, void* input, int inputSize, void* output, int outputSize,
                   int* returned, int waitMs) {
  return traced::NET_SDK_GetDevConfigV2(handle, block, channel, input, inputSize, output, outputSize, returned, waitMs);
}
bool QueryList(int handle, void* condition, void* buffer, int size, int waitMs) {
  return traced::NetSdk_QueryList(handle, condition, buffer, size, waitMs) != 0;
}

const kvs::config::ConfigVendor kNetSdkConfigVendor = {
    &GetConfig,     &SetConfig,     &SetConfigNoLogin, &DeviceControl,
    &GetChannelTable, &GetDeviceKind, &GetChannelBlock, &GetDevConfigV2,
    &QueryList,
};

}  // namespace

bool SDKKvConnect::GetDevConfig(int loginHandle, int, int command, int channel, void* condition, void* record,
                                int, int waitMs, int subKind, uint8_t raw) {
  const kvs::config::ConfigContext context{kNetSdkConfigVendor, m_firmwareVersionGate};
  return kvs::config::GetDevConfig(context, loginHandle, command, channel, condition, record, waitMs, subKind,
                                   raw != 0);
}

bool SDKKvConnect::SetDevConfig(int loginHandle, int, int command, int channel, void* record, int, int option,
                                uint8_t raw) {
  const kvs::config::ConfigContext context{kNetSdkConfigVendor, m_firmwareVersionGate};
  return kvs::config::SetDevConfig(context, loginHandle, command, channel, record, option, raw != 0);
}

int SDKKvConnect::SetConfigOverNet(int command, int, void* record, int recordSize, int) {
  if (record == nullptr && recordSize > 0) return -1;  // nothing to read the record from
  return kvs::config::SetConfigOverNet(kNetSdkConfigVendor, command, record, recordSize);
}
