// The exported interface of hcsdk: each export enters the core, applies the export layer's
// argument rewrites and forwards. No behaviour lives here. Nothing thrown inside an operation
// (an allocation failure among them) leaves an export: the export answers its failure value.
#include "common/core_gate.h"
#include "contract/kvs_exports.h"
#include "hcsdk/core.h"

namespace {

using Core = SDKHIKConnect;

// Runs op on the current core as one call in flight; a call that arrives while the core is
// being shut down, or an exception, ends with the export's failure value.
template <class Result, class Op>
Result Forward(Result failure, Op&& op) noexcept {
  try {
    // The call object lives until op has returned, so the core stays entered for the whole
    // operation. When op throws, unwinding ends the call before the handler answers.
    kvs::CoreCall<Core> call(Core::Slot());
    if (!call) return failure;
    Core::LogFetch(call.get());
    // Result is deduced from the failure argument alone: false makes the export answer bool, 0
    // makes it answer int, and whatever op returns is converted to that.
    return op(*call.get());
  } catch (...) {
    return failure;
  }
}

template <class Op>
void ForwardVoid(Op&& op) noexcept {
  try {
    kvs::CoreCall<Core> call(Core::Slot());
    // With no result to give, an operation dropped here goes unnoticed by the host.
    if (!call) return;
    Core::LogFetch(call.get());
    op(*call.get());
  } catch (...) {
  }
}

}  // namespace

KVS_EXPORT bool Kvs_InitSDK(int adapterTag) {
  return Forward(false, [&](Core& c) { return c.InitSDK(adapterTag); });
}

KVS_EXPORT void Kvs_UnInitSDK(void) {
  try {
    // A static call, made without a CoreCall of its own, unlike the forwarded exports.
    SDKHIKConnect::UnInitAndDestroy();
  } catch (...) {
  }
}

// A 0 does not always come with a code: errorCode is written for a missing text, a core that is
// not started and a refusal by the vendor, but stays as it was when the core cannot be entered or
// no host number is free.
KVS_EXPORT int Kvs_LoginDevice(const char* address, int port, const char* userName, const char* password,
                               DevLoginInfo* info, int* errorCode, int loginType) {
  return Forward(0, [&](Core& c) { return c.LoginDevice(address, port, userName, password, info, errorCode, loginType); });
}

// The number is spent once the logout has unbound it, even if the vendor's logout then fails, so a
// second try with the same number answers false.
KVS_EXPORT bool Kvs_Logout(int loginHandle) {
  return Forward(false, [&](Core& c) { return c.Logout(loginHandle); });
}

// callback and user are kept in the view's context and used after this export has returned, so
// both must stay valid until the view is stopped.
KVS_EXPORT int Kvs_StartRealPlay(int loginHandle, int channel, int streamType, int ignored4, RealDataCallback callback,
                                 void* user, int* errorCode) {
  return Forward(0, [&](Core& c) { return c.StartRealPlay(loginHandle, channel, streamType, ignored4, callback, user, errorCode); });
}

// When the vendor refuses the stop, the number stays bound and the host may stop it again.
KVS_EXPORT bool Kvs_StopRealPlay(int streamHandle, int ignored2, int ignored3) {
  return Forward(false, [&](Core& c) { return c.StopRealPlay(streamHandle, ignored2, ignored3); });
}

KVS_EXPORT int Kvs_StartTalk(int loginHandle, int ignored2, TalkDataCallback callback, void* user) {
  // Goes to the core's OpenTalk, and Kvs_StopTalk to CloseTalk, not to the core methods that share
  // the exports' names.
  return Forward(0, [&](Core& c) { return c.OpenTalk(loginHandle, ignored2, callback, user); });
}

KVS_EXPORT bool Kvs_StopTalk(int talkHandle, int ignored2) {
  return Forward(false, [&](Core& c) { return c.CloseTalk(talkHandle, ignored2); });
}

// The handle is no pool number: the core subtracts one to get the vendor's voice handle, so 1
// addresses voice 0.
KVS_EXPORT bool Kvs_SendTalkData(int talkHandle, const uint8_t* data, int length) {
  return Forward(false, [&](Core& c) { return c.SendTalkData(talkHandle, data, length); });
}

KVS_EXPORT bool Kvs_GetDevConfig(int loginHandle, int command, int channel, void* condition, void* record, int waitMs,
                                 int subKind, KvsFlag raw) {
  // The second and seventh arguments have no counterpart in the export and are fixed at 0. The
  // neighbours are plain integers, so the compiler would not notice waitMs or subKind moving by
  // one place.
  return Forward(false, [&](Core& c) { return c.GetDevConfig(loginHandle, 0, command, channel, condition, record, 0, waitMs, subKind,
                              static_cast<uint8_t>(raw)); });
}

KVS_EXPORT bool Kvs_SetDevConfig(int loginHandle, int command, int channel, void* record, int option, KvsFlag raw) {
  // Here the fixed zeros are the second and sixth arguments; there is no condition and no wait
  // time.
  return Forward(false, [&](Core& c) { return c.SetDevConfig(loginHandle, 0, command, channel, record, 0, option, static_cast<uint8_t>(raw)); });
}

// Any type but the two main ones asks for a sub stream key frame, whereas Kvs_StartRealPlay falls
// back to the main stream.
KVS_EXPORT bool Kvs_MakeKeyFrame(int loginHandle, int channel, int streamType) {
  return Forward(false, [&](Core& c) { return c.MakeKeyFrame(loginHandle, channel, streamType); });
}

KVS_EXPORT bool Kvs_SendPtzCtrl(int loginHandle, int channel, int command, PtzParam* param, CruiseRoute* routes,
                                int flagValue, KvsFlag ignored7) {
  // The core takes command before channel and routes before param, the reverse of the export.
  // Swapping the two integers would still compile. Only a flagValue of exactly 1 becomes true; 2
  // or -1 becomes false.
  return Forward(false, [&](Core& c) { return c.PtzCmdCtrl(loginHandle, command, channel, routes, param, 0, flagValue == 1,
                            static_cast<uint8_t>(ignored7)); });
}

KVS_EXPORT int Kvs_QueryRecrodFile(const RecordQuery* query, RecordQueryCallback callback, void* user) {
  // The cast fixes Result to int, whatever type the constant has.
  return Forward(static_cast<int>(KVS_QUERY_BUSY), [&](Core& c) { return c.QueryRecrodFile(query, callback, user); });
}

// The record is read only during the call: its name is copied, and its fileSize becomes the total
// that later seeks are measured against.
KVS_EXPORT int Kvs_PlaybackByRecordFile(int loginHandle, int ignored2, const RecordFileInfo* file, int vendorArg,
                                        PlayDataCallback callback, void* user) {
  return Forward(0, [&](Core& c) { return c.PlaybackByRecordFile(loginHandle, ignored2, file, vendorArg, callback, user); });
}

// The core does not use channel; the file name alone selects the recording. A null path is
// refused, but a null callback is accepted and the download runs without reports.
KVS_EXPORT int Kvs_DownLoadByRecordFile(int loginHandle, int channel, const RecordFileInfo* file,
                                        const char* destinationPath, DownloadProgressCallback callback, void* user) {
  return Forward(0, [&](Core& c) { return c.DownLoadByRecordFile(loginHandle, channel, file, destinationPath, callback, user); });
}

KVS_EXPORT int Kvs_PlaybackByTime(int loginHandle, int channel, int startTime, int endTime, int vendorArg,
                                  PlayDataCallback callback, void* user, int ignored8, int extraSelector) {
  // The range length becomes the seek total: 1000 to 4600 gives 3600.
  return Forward(0, [&](Core& c) { return c.PlaybackByTime(loginHandle, channel, startTime, endTime, vendorArg, callback, user, ignored8,
                                extraSelector); });
}

KVS_EXPORT bool Kvs_PlaybackControl(int playbackHandle, int mode, int value) {
  // mode and value form one level, mode * 10 + value: 2 and 5 give 25. Coming from level 15 that
  // is one faster step at the vendor; asking for 25 again answers true without a vendor call.
  return Forward(false, [&](Core& c) { return c.PlaybackControl(playbackHandle, mode, value, 0, 0); });
}

KVS_EXPORT bool Kvs_PausePlayback(int playbackHandle, int ignored2, int ignored3, KvsFlag pause) {
  return Forward(false, [&](Core& c) { return c.PausePlayback(playbackHandle, ignored2, ignored3, static_cast<uint8_t>(pause)); });
}

KVS_EXPORT bool Kvs_StopPlayback(int playbackHandle, int ignored2, int ignored3) {
  return Forward(false, [&](Core& c) { return c.StopPlayback(playbackHandle, ignored2, ignored3); });
}

// May block until a progress report in flight has returned, so the host must not hold a lock that
// its progress callback needs. Called from that callback, it does not wait.
KVS_EXPORT bool Kvs_StopDownLoad(int downloadHandle, int ignored2, int ignored3) {
  return Forward(false, [&](Core& c) { return c.StopDownLoad(downloadHandle, ignored2, ignored3); });
}

// The host passes both values; the core uses the one that fits how the handle was opened.
KVS_EXPORT bool Kvs_SeekPlayBack(int playbackHandle, int timeValue, int fileValue, int ignored4, int ignored5) {
  return Forward(false, [&](Core& c) { return c.SeekPlayBack(playbackHandle, timeValue, fileValue, ignored4, ignored5); });
}

KVS_EXPORT bool Kvs_SearchDevice(DevSearchInfo* devices, int* count, int waitMs) {
  return Forward(false, [&](Core& c) { return c.SearchDevice(devices, count, waitMs); });
}

KVS_EXPORT void Kvs_SetMessageCallback(int kind, KvsAnyCallback callback, void* user) {
  ForwardVoid([&](Core& c) { c.SetMessageCallback(kind, callback, user); });
}

KVS_EXPORT bool Kvs_SynDeviceTime(int loginHandle) {
  return Forward(false, [&](Core& c) { return c.SynDeviceTime(loginHandle); });
}

KVS_EXPORT bool Kvs_IoControl(int ignored1, int ignored2, int ignored3, int ignored4) {
  return Forward(false, [&](Core& c) { return c.IoControl(ignored1, ignored2, ignored3, ignored4); });
}

KVS_EXPORT bool KVS_InitP2PServerAddress(const char* serverAddress, int port, const char* userName,
                                         const char* password, int serverType) {
  return Forward(false, [&](Core& c) { return c.InitP2PServerAddress(serverAddress, port, userName, password, serverType); });
}

// Exported only under its decorated name (contract/kvs_exports.h, hcsdk.def).
// The refusal reads nothing of the core, so the export holds no reference: a function with a
// reference to release gets a split-off part whose name the ELF assembler refuses for this label.
bool HcSdk_MouseClick(KvsLong loginHandle, void* clickRecord) {
  // Called for its effect only: the result is dropped, and the static MouseClick is given no core.
  SDKHIKConnect::Instance();
  return SDKHIKConnect::MouseClick(loginHandle, clickRecord);
}
