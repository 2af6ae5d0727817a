// NOT SIMULATED YET: every NetSdkModule operation that no area file of the stand-in simulates.
// Each one journals its call and answers the library's failure value (or the result of a fault
// set for it), so that the adapter links and its callers see a plain failure. When an area is
// simulated, its operations move from here into the area's own file (login.cpp, live.cpp,
// config.cpp, query.cpp, ...); docs/simulator.md lists what each answers.
#include "sim/netsdk/standin.h"

using netsdk::NotSimulated;

namespace {

// A callback argument as the journal shows it (ptr or null).
template <class F>
const void* Fn(F* function) {
  return reinterpret_cast<const void*>(function);
}

}  // namespace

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

// ---- record files, playback and download

int KVS_STDCALL NetSdk_FindFile(int loginHandle, const struct NetFileCondition* condition,
                                struct NetRecordFile* files, int bufferSize, int* count, int waitMs) {
  sim::Call call("FindFile");
  call.Int(loginHandle).Ptr(condition).Ptr(files).Int(bufferSize).Ptr(count).Int(waitMs);
  return NotSimulated(call, 0);
}

int KVS_STDCALL NetSdk_PlayBackByFile(int loginHandle, const struct NetRecordFile* file, int value,
                                      NetPlayDataCallback callback, void* user) {
  sim::Call call("PlayBackByFile");
  call.Int(loginHandle).Ptr(file).Int(value).Ptr(Fn(callback)).Ptr(user);
  return NotSimulated(call, 0);
}

int KVS_STDCALL NetSdk_PlayBackByTime(int loginHandle, const struct NetFileCondition* condition,
                                      NetPlayDataCallback callback, void* user, int value,
                                      void* user2) {
  sim::Call call("PlayBackByTime");
  call.Int(loginHandle).Ptr(condition).Ptr(Fn(callback)).Ptr(user).Int(value).Ptr(user2);
  return NotSimulated(call, 0);
}

int KVS_STDCALL NetSdk_DownloadByFile(int loginHandle, const struct NetRecordFile* file,
                                      const char* destinationPath, NetDownloadCallback callback,
                                      void* user) {
  sim::Call call("DownloadByFile");
  call.Int(loginHandle).Ptr(file).Str(destinationPath).Ptr(Fn(callback)).Ptr(user);
  return NotSimulated(call, 0);
}

int KVS_STDCALL NET_SDK_GetFileByTime_V4(int loginHandle, const struct NetFileCondition* condition,
                                         int value2, uint8_t flag3, int value4, int value5,
                                         int value6) {
  sim::Call call("NET_SDK_GetFileByTime_V4");
  call.Int(loginHandle).Ptr(condition).Int(value2).Int(flag3).Int(value4).Int(value5).Int(value6);
  return NotSimulated(call, 0);
}

NetBool KVS_STDCALL NetSdk_PlayBackControl(int playbackHandle, int command, int value) {
  sim::Call call("PlayBackControl");
  call.Int(playbackHandle).Int(command).Int(value);
  return NotSimulated<NetBool>(call, 0);
}

NetBool KVS_STDCALL NetSdk_StopPlayBack(int playbackHandle) {
  sim::Call call("StopPlayBack");
  call.Int(playbackHandle);
  return NotSimulated<NetBool>(call, 0);
}

NetBool KVS_STDCALL NetSdk_StopDownload(int downloadHandle) {
  sim::Call call("StopDownload");
  call.Int(downloadHandle);
  return NotSimulated<NetBool>(call, 0);
}

// ---- PTZ

NetBool KVS_STDCALL NetSdk_PtzControl(int loginHandle, int channel, int code, int value1,
                                      int value2, int value3, uint8_t stopFlag) {
  sim::Call call("PtzControl");
  call.Int(loginHandle).Int(channel).Int(code).Int(value1).Int(value2).Int(value3).Int(stopFlag);
  return NotSimulated<NetBool>(call, 0);
}
