// NOT SIMULATED YET: every NetSdkModule operation that no area file of the stand-in simulates.
// Each one journals its call and answers the library's failure value (or the result of a fault
// set for it), so that the adapter links and its callers see a plain failure. When an area is
// simulated, its operations move from here into the area's own file (login.cpp, live.cpp,
// config.cpp, query.cpp, ...); docs/simulator.md lists what each answers.
#include "sim/netsdk/standin.h"

using netsdk::NotSimulated;

// ---- configuration

int KVS_STDCALL NetSdk_SetConfigNoLogin(int block, int channel, void* buffer, int size, int waitMs) {
  sim::Call call("SetConfigNoLogin");
  call.Int(block).Int(channel).Ptr(buffer).Int(size).Int(waitMs);
  return NotSimulated(call, 0);
}

NetBool KVS_STDCALL NetSdk_QueryList(int loginHandle, void* condition, void* buffer, int size,
                                     int waitMs) {
  sim::Call call("QueryList");
  call.Int(loginHandle).Ptr(condition).Ptr(buffer).Int(size).Int(waitMs);
  return NotSimulated<NetBool>(call, 0);
}

NetBool KVS_STDCALL NetSdk_DeviceControl(int loginHandle, int code, int waitMs) {
  sim::Call call("DeviceControl");
  call.Int(loginHandle).Int(code).Int(waitMs);
  return NotSimulated<NetBool>(call, 0);
}

NetBool KVS_STDCALL NetSdk_GetChannelTable(int loginHandle, void* buffer, int size) {
  sim::Call call("GetChannelTable");
  call.Int(loginHandle).Ptr(buffer).Int(size);
  return NotSimulated<NetBool>(call, 0);
}

NetBool KVS_STDCALL NetSdk_GetDeviceKind(int loginHandle, void* record) {
  sim::Call call("GetDeviceKind");
  call.Int(loginHandle).Ptr(record);
  return NotSimulated<NetBool>(call, 0);
}

NetBool KVS_STDCALL NetSdk_GetChannelBlock(int loginHandle, int channel, void* buffer, int waitMs) {
  sim::Call call("GetChannelBlock");
  call.Int(loginHandle).Int(channel).Ptr(buffer).Int(waitMs);
  return NotSimulated<NetBool>(call, 0);
}

int KVS_STDCALL NET_SDK_GetDevConfigV2(int loginHandle, int block, int channel, void* input,
                                       int inputSize, void* output, int outputSize, int* returned,
                                       int waitMs) {
  sim::Call call("NET_SDK_GetDevConfigV2");
  call.Int(loginHandle).Int(block).Int(channel).Ptr(input).Int(inputSize).Ptr(output).Int(outputSize)
      .Ptr(returned).Int(waitMs);
  return NotSimulated(call, 0);
}
