// The exported interface of hcsdk: each export obtains the core, applies the export layer's
// argument rewrites and forwards. No behaviour lives here.
#include "contract/kvs_exports.h"
#include "hcsdk/core.h"

namespace {
// The reference lives until the end of the export's full expression: the core outlives the call.
std::shared_ptr<SDKHIKConnect> Core() { return SDKHIKConnect::Acquire(); }
}  // namespace

KVS_EXPORT bool Kvs_InitSDK(int adapterTag) { return Core()->InitSDK(adapterTag); }

KVS_EXPORT void Kvs_UnInitSDK(void) { SDKHIKConnect::UnInitAndDestroy(); }

KVS_EXPORT int Kvs_LoginDevice(const char* address, int port, const char* userName, const char* password,
                               DevLoginInfo* info, int* errorCode, int loginType) {
  return Core()->LoginDevice(address, port, userName, password, info, errorCode, loginType);
}

KVS_EXPORT bool Kvs_Logout(int loginHandle) { return Core()->Logout(loginHandle); }

KVS_EXPORT int Kvs_StartRealPlay(int loginHandle, int channel, int streamType, int ignored4, RealDataCallback callback,
                                 void* user, int* errorCode) {
  return Core()->StartRealPlay(loginHandle, channel, streamType, ignored4, callback, user, errorCode);
}

KVS_EXPORT bool Kvs_StopRealPlay(int streamHandle, int ignored2, int ignored3) {
  return Core()->StopRealPlay(streamHandle, ignored2, ignored3);
}

KVS_EXPORT int Kvs_StartTalk(int loginHandle, int ignored2, TalkDataCallback callback, void* user) {
  return Core()->StartTalk(loginHandle, ignored2, callback, user);
}

KVS_EXPORT bool Kvs_StopTalk(int talkHandle, int ignored2) { return Core()->StopTalk(talkHandle, ignored2); }

KVS_EXPORT bool Kvs_SendTalkData(int talkHandle, const uint8_t* data, int length) {
  return Core()->SendTalkData(talkHandle, data, length);
}

KVS_EXPORT bool Kvs_GetDevConfig(int loginHandle, int command, int channel, void* condition, void* record, int waitMs,
                                 int subKind, KvsFlag raw) {
  return Core()->GetDevConfig(loginHandle, 0, command, channel, condition, record, 0, waitMs, subKind,
                              static_cast<uint8_t>(raw));
}

KVS_EXPORT bool Kvs_SetDevConfig(int loginHandle, int command, int channel, void* record, int option, KvsFlag raw) {
  return Core()->SetDevConfig(loginHandle, 0, command, channel, record, 0, option, static_cast<uint8_t>(raw));
}

KVS_EXPORT bool Kvs_MakeKeyFrame(int loginHandle, int channel, int streamType) {
  return Core()->MakeKeyFrame(loginHandle, channel, streamType);
}

KVS_EXPORT bool Kvs_SendPtzCtrl(int loginHandle, int channel, int command, PtzParam* param, CruiseRoute* routes,
                                int flagValue, KvsFlag ignored7) {
  return Core()->PtzCmdCtrl(loginHandle, command, channel, routes, param, 0, flagValue == 1,
                            static_cast<uint8_t>(ignored7));
}

KVS_EXPORT int Kvs_QueryRecrodFile(const RecordQuery* query, RecordQueryCallback callback, void* user) {
  return Core()->QueryRecrodFile(query, callback, user);
}

KVS_EXPORT int Kvs_PlaybackByRecordFile(int loginHandle, int ignored2, const RecordFileInfo* file, int vendorArg,
                                        PlayDataCallback callback, void* user) {
  return Core()->PlaybackByRecordFile(loginHandle, ignored2, file, vendorArg, callback, user);
}

KVS_EXPORT int Kvs_DownLoadByRecordFile(int loginHandle, int channel, const RecordFileInfo* file,
                                        const char* destinationPath, DownloadProgressCallback callback, void* user) {
  return Core()->DownLoadByRecordFile(loginHandle, channel, file, destinationPath, callback, user);
}

KVS_EXPORT int Kvs_PlaybackByTime(int loginHandle, int channel, int startTime, int endTime, int vendorArg,
                                  PlayDataCallback callback, void* user, int ignored8, int extraSelector) {
  return Core()->PlaybackByTime(loginHandle, channel, startTime, endTime, vendorArg, callback, user, ignored8,
                                extraSelector);
}

KVS_EXPORT bool Kvs_PlaybackControl(int playbackHandle, int mode, int value) {
  return Core()->PlaybackControl(playbackHandle, mode, value, 0, 0);
}

KVS_EXPORT bool Kvs_PausePlayback(int playbackHandle, int ignored2, int ignored3, KvsFlag pause) {
  return Core()->PausePlayback(playbackHandle, ignored2, ignored3, static_cast<uint8_t>(pause));
}

KVS_EXPORT bool Kvs_StopPlayback(int playbackHandle, int ignored2, int ignored3) {
  return Core()->StopPlayback(playbackHandle, ignored2, ignored3);
}

KVS_EXPORT bool Kvs_StopDownLoad(int downloadHandle, int ignored2, int ignored3) {
  return Core()->StopDownLoad(downloadHandle, ignored2, ignored3);
}

KVS_EXPORT bool Kvs_SeekPlayBack(int playbackHandle, int timeValue, int fileValue, int ignored4, int ignored5) {
  return Core()->SeekPlayBack(playbackHandle, timeValue, fileValue, ignored4, ignored5);
}

KVS_EXPORT bool Kvs_SearchDevice(DevSearchInfo* devices, int* count, int waitMs) {
  return Core()->SearchDevice(devices, count, waitMs);
}

KVS_EXPORT void Kvs_SetMessageCallback(int kind, KvsAnyCallback callback, void* user) {
  Core()->SetMessageCallback(kind, callback, user);
}

KVS_EXPORT bool Kvs_SynDeviceTime(int loginHandle) { return Core()->SynDeviceTime(loginHandle); }

KVS_EXPORT bool Kvs_IoControl(int ignored1, int ignored2, int ignored3, int ignored4) {
  return Core()->IoControl(ignored1, ignored2, ignored3, ignored4);
}

KVS_EXPORT bool KVS_InitP2PServerAddress(const char* serverAddress, int port, const char* userName,
                                         const char* password, int serverType) {
  return Core()->InitP2PServerAddress(serverAddress, port, userName, password, serverType);
}

// Exported only under its decorated name (contract/kvs_exports.h, hcsdk.def).
// The refusal reads nothing of the core, so the export holds no reference: a function with a
// reference to release gets a split-off part whose name the ELF assembler refuses for this label.
bool HcSdk_MouseClick(KvsLong loginHandle, void* clickRecord) {
  SDKHIKConnect::Instance();
  return SDKHIKConnect::MouseClick(loginHandle, clickRecord);
}
