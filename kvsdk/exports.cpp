// The exported interface of kvsdk. Each export obtains the adapter core, applies the argument
// rewrites that belong to the export layer, and forwards; no behaviour lives here. Nothing
// thrown inside an operation leaves an export: the export answers its failure value instead.
#include "contract/kvs_contract.h"
#include "common/core_gate.h"
#include "kvsdk/core.h"

namespace {

// Runs op on the current core as one call in flight; a call that arrives while the core is
// being shut down, or an exception, ends with the export's failure value.
template <class Result, class Op>
Result Forward(Result failure, Op&& op) noexcept {
  // Forward is noexcept, so an exception that got past this block would end the process through
  // std::terminate. The catch also keeps C++ exceptions from crossing the library boundary into
  // the host.
  try {
    // The call object lives until the return expression below has been evaluated, so the core
    // counts this call as inside for the whole operation. A shut-down begun meanwhile waits for
    // it, up to kShutDownWaitMs (2000 ms), and the core is not destroyed under it.
    kvs::CoreCall<SDKKvConnect> call(kvsdk::Slot());
    // Entering creates a core when there is none, so an empty call means a shut-down is in
    // progress. op has not run at this point, and the host's output arguments are as the host left
    // them.
    if (!call) return failure;
    // Result is deduced from the failure argument alone, and what op answers is converted to it.
    // The type of that first argument therefore has to match the export's return type.
    return op(*call.get());
  } catch (...) {
    // Only the answer is replaced here: whatever op changed or wrote to output arguments before it
    // threw stays as it is.
    return failure;
  }
}

// The variant for exports without a result. A call refused during shut-down and one that threw
// both end silently, so the host cannot tell them from one that ran.
template <class Op>
void ForwardVoid(Op&& op) noexcept {
  // The same noexcept boundary as in Forward, with nothing to answer in the handler.
  try {
    kvs::CoreCall<SDKKvConnect> call(kvsdk::Slot());
    if (call) op(*call.get());
  } catch (...) {
  }
}

using Core = SDKKvConnect;

}  // namespace

// ---- Start-up, shut-down and callbacks ------------------------------------------------------

KVS_EXPORT bool Kvs_InitSDK(int adapterTag) {
  // The lambda captures the arguments by reference, here and in the exports below. That holds
  // because Forward runs it on this thread and finishes before the export's parameters go out of
  // scope; a lambda kept for later or passed to another thread would need copies.
  return Forward(false, [&](Core& c) { return c.InitSDK(adapterTag); });
}

// This export does not go through ForwardVoid. The shut-down waits for the calls inside the core,
// and a CoreCall held here would make this call one of them, so it would wait for itself until the
// time limit.
KVS_EXPORT void Kvs_UnInitSDK(void) {
  try {
    kvsdk::ShutDownCore();
  } catch (...) {
  }
}

// The pair belongs to the current core. After Kvs_UnInitSDK the next export works on a fresh core
// whose callback pairs are null, so the host has to register again.
KVS_EXPORT void Kvs_SetMessageCallback(int kind, KvsAnyCallback callback, void* user) {
  ForwardVoid([&](Core& c) { c.SetMessageCallback(kind, callback, user); });
}

// The operation answers 0 as well, so the result is 0 on each path through here.
KVS_EXPORT int KVS_SetDevStatusChangeCallback(DevStatusCallback callback, void* user) {
  return Forward(0, [&](Core& c) { return c.SetDevStatusChangeCallback(callback, user); });
}

// ---- Login ----------------------------------------------------------------------------------

KVS_EXPORT int Kvs_LoginDevice(const char* address, int port, const char* userName,
                               const char* password, DevLoginInfo* info, int* errorCode,
                               int loginType) {
  // 0 stands for no login, as in GoolinkInfo::loginHandle. When the core refuses the call, neither
  // info nor errorCode is written, so the host should look at the returned handle first.
  return Forward(0, [&](Core& c) {
    return c.LoginDevice(address, port, userName, password, info, errorCode, loginType);
  });
}

KVS_EXPORT bool Kvs_Logout(int loginHandle) {
  return Forward(false, [&](Core& c) { return c.Logout(loginHandle); });
}

// ---- Live view, key frame and talk ----------------------------------------------------------

KVS_EXPORT int Kvs_StartRealPlay(int loginHandle, int channel, int streamType, int ignored4,
                                 RealDataCallback callback, void* user, int* errorCode) {
  // 0 is the library's own answer for a refused RealPlay and is never a stream handle in the
  // stream table, so it can serve as the failure value. As with the login, errorCode stays
  // unwritten when the core refuses the call.
  return Forward(0, [&](Core& c) {
    return c.StartRealPlay(loginHandle, channel, streamType, ignored4, callback, user, errorCode);
  });
}

KVS_EXPORT bool Kvs_StopRealPlay(int streamHandle, int ignored2, int ignored3) {
  return Forward(false, [&](Core& c) { return c.StopRealPlay(streamHandle, ignored2, ignored3); });
}

KVS_EXPORT bool Kvs_MakeKeyFrame(int loginHandle, int channel, int streamType) {
  return Forward(false, [&](Core& c) { return c.MakeKeyFrame(loginHandle, channel, streamType); });
}

KVS_EXPORT int Kvs_StartTalk(int loginHandle, int ignored2, TalkDataCallback callback, void* user) {
  return Forward(0, [&](Core& c) { return c.StartTalk(loginHandle, ignored2, callback, user); });
}

KVS_EXPORT bool Kvs_StopTalk(int talkHandle, int ignored2) {
  return Forward(false, [&](Core& c) { return c.StopTalk(talkHandle, ignored2); });
}

KVS_EXPORT bool Kvs_SendTalkData(int talkHandle, const uint8_t* data, int length) {
  return Forward(false, [&](Core& c) { return c.SendTalkData(talkHandle, data, length); });
}

KVS_EXPORT int KVS_AudioEnableSend(int handle, KvsFlag enable) {
  return Forward(-1, [&](Core& c) { return c.AudioEnableSend(handle, enable); });
}

// ---- Configuration: the export passes its arguments with the fixed zero slots ----------------

KVS_EXPORT bool Kvs_GetDevConfig(int loginHandle, int command, int channel, void* condition,
                                 void* record, int waitMs, int subKind, KvsFlag raw) {
  return Forward(false, [&](Core& c) {
    // The zeros fill the operation's second and seventh parameters. Kvs_GetDevConfig(5, 20, 0,
    // cond, rec, 3000, 1, raw) thus becomes GetDevConfig(5, 0, 20, 0, cond, rec, 0, 3000, 1, raw).
    // Most of these parameters are plain ints, so the compiler would accept a shifted list.
    return c.GetDevConfig(loginHandle, 0, command, channel, condition, record, 0, waitMs, subKind,
                          raw);
  });
}

KVS_EXPORT bool Kvs_SetDevConfig(int loginHandle, int command, int channel, void* record,
                                 int option, KvsFlag raw) {
  return Forward(false, [&](Core& c) {
    // Here the zeros are the second and sixth parameters: the set operation has no condition,
    // which moves the later zero one place forward compared with the get.
    return c.SetDevConfig(loginHandle, 0, command, channel, record, 0, option, raw);
  });
}

KVS_EXPORT int KVS_SetConfigOverNet(int command, int ignored2, void* record, int recordSize,
                                    int ignored5) {
  // Command 1 is an alias of 20 on this export alone; other numbers pass unchanged, so 1 and 20
  // both arrive as 20 and 2 stays 2. Kvs_GetDevConfig and Kvs_SetDevConfig do no such mapping.
  const int overNetCommand = command == 1 ? 20 : command;
  return Forward(-1, [&](Core& c) {
    return c.SetConfigOverNet(overNetCommand, ignored2, record, recordSize, ignored5);
  });
}

// ---- PTZ: reordered, argument 6 becomes a flag that is set when it is 1 ----------------------

KVS_EXPORT bool Kvs_SendPtzCtrl(int loginHandle, int channel, int command, PtzParam* param,
                                CruiseRoute* routes, int flagValue, KvsFlag ignored7) {
  // Only exactly 1 sets the flag: 2 or -1 give false, where a plain conversion to bool would give
  // true.
  const bool flag = flagValue == 1;
  return Forward(false, [&](Core& c) {
    // Two pairs change places: channel with command, and param with routes. A host call with
    // channel 2 and command 21 reaches the core as (login, 21, 2, ...). Both numbers are ints, so
    // the compiler would not notice if the swap were lost.
    return c.SendPtzCtrl(loginHandle, command, channel, routes, param, 0, flag, ignored7);
  });
}

// ---- Record query, playback and download ----------------------------------------------------

KVS_EXPORT int Kvs_QueryRecrodFile(const RecordQuery* query, RecordQueryCallback callback,
                                   void* user) {
  // The cast makes Result an int whatever type the constant has. A query that meets a shut-down
  // gets the same answer as one that meets a running search. An answer of 0 means only that the
  // search was accepted; its callback runs on the core's query thread.
  return Forward(static_cast<int>(KVS_QUERY_BUSY),
                 [&](Core& c) { return c.QueryRecordFile(query, callback, user); });
}

KVS_EXPORT int Kvs_PlaybackByRecordFile(int loginHandle, int ignored2, const RecordFileInfo* file,
                                        int vendorArg, PlayDataCallback callback, void* user) {
  return Forward(0, [&](Core& c) {
    return c.PlaybackByRecordFile(loginHandle, ignored2, file, vendorArg, callback, user);
  });
}

KVS_EXPORT int Kvs_DownLoadByRecordFile(int loginHandle, int channel, const RecordFileInfo* file,
                                        const char* destinationPath,
                                        DownloadProgressCallback callback, void* user) {
  return Forward(0, [&](Core& c) {
    // Unlike the playback export above, the second argument is a channel that the operation takes
    // by that name, not an ignored slot.
    return c.DownLoadByRecordFile(loginHandle, channel, file, destinationPath, callback, user);
  });
}

KVS_EXPORT int Kvs_PlaybackByTime(int loginHandle, int channel, int startTime, int endTime,
                                  int vendorArg, PlayDataCallback callback, void* user,
                                  int ignored8, int extraSelector) {
  return Forward(0, [&](Core& c) {
    return c.PlaybackByTime(loginHandle, channel, startTime, endTime, vendorArg, callback, user,
                            ignored8, extraSelector);
  });
}

KVS_EXPORT int KVS_DownLoadByTime(int loginHandle, int channel, int startTime, int endTime,
                                  int recordType, int vendorArg6, KvsFlag vendorFlag7,
                                  int vendorArg8, int vendorArg9, int vendorArg10) {
  return Forward(0, [&](Core& c) {
    return c.DownLoadByTime(loginHandle, channel, startTime, endTime, recordType, vendorArg6,
                            vendorFlag7, vendorArg8, vendorArg9, vendorArg10);
  });
}

// Playback control takes two further zero values.
KVS_EXPORT bool Kvs_PlaybackControl(int playbackHandle, int mode, int value) {
  return Forward(false, [&](Core& c) { return c.PlaybackControl(playbackHandle, mode, value, 0, 0); });
}

KVS_EXPORT bool Kvs_PausePlayback(int playbackHandle, int ignored2, int ignored3, KvsFlag pause) {
  return Forward(false,
                 [&](Core& c) { return c.PausePlayback(playbackHandle, ignored2, ignored3, pause); });
}

KVS_EXPORT bool Kvs_StopPlayback(int playbackHandle, int ignored2, int ignored3) {
  return Forward(false, [&](Core& c) { return c.StopPlayback(playbackHandle, ignored2, ignored3); });
}

KVS_EXPORT bool Kvs_StopDownLoad(int downloadHandle, int ignored2, int ignored3) {
  return Forward(false, [&](Core& c) { return c.StopDownLoad(downloadHandle, ignored2, ignored3); });
}

KVS_EXPORT bool Kvs_SeekPlayBack(int playbackHandle, int timeValue, int fileValue, int ignored4,
                                 int ignored5) {
  return Forward(false, [&](Core& c) {
    return c.SeekPlayBack(playbackHandle, timeValue, fileValue, ignored4, ignored5);
  });
}

// ---- LAN search, time sync, IO control, mouse click, upgrade --------------------------------

KVS_EXPORT bool Kvs_SearchDevice(DevSearchInfo* devices, int* count, int waitMs) {
  // A search counts as a call inside the core for as long as it runs, so a shut-down begun during
  // it waits for it within its time limit.
  return Forward(false, [&](Core& c) { return c.SearchDevice(devices, count, waitMs); });
}

KVS_EXPORT bool Kvs_SynDeviceTime(int loginHandle) {
  return Forward(false, [&](Core& c) { return c.SynDeviceTime(loginHandle); });
}

KVS_EXPORT bool Kvs_IoControl(int ignored1, int ignored2, int ignored3, int ignored4) {
  return Forward(false, [&](Core& c) { return c.IoControl(ignored1, ignored2, ignored3, ignored4); });
}

KVS_EXPORT bool KVS_MouseClick(KvsLong loginHandle, void* clickRecord) {
  return Forward(false, [&](Core& c) { return c.MouseClick(loginHandle, clickRecord); });
}

KVS_EXPORT int KVS_Upgrade(int loginHandle, const char* firmwarePath, int vendorArg3,
                           int vendorArg4, int vendorArg5) {
  return Forward(-1, [&](Core& c) {
    return c.Upgrade(loginHandle, firmwarePath, vendorArg3, vendorArg4, vendorArg5);
  });
}

KVS_EXPORT int KVS_CheckUpgradeFromServer(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3) {
  // The KvsOpaqueArg values are passed on as they came; this layer neither reads nor checks them.
  // The same holds for the cloud exports below.
  return Forward(-1, [&](Core& c) { return c.CheckUpgradeFromServer(arg1, arg2, arg3); });
}

KVS_EXPORT int KVS_StartUpgradeFromServer(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3,
                                          KvsOpaqueArg arg4) {
  return Forward(-1, [&](Core& c) { return c.StartUpgradeFromServer(arg1, arg2, arg3, arg4); });
}

// ---- P2P relay, device state, pre-linking ---------------------------------------------------

// Type 2 stores the secondary server (true); type 3 configures the HS relay server and is true
// only when that step answers 0; any other type does nothing (true).
KVS_EXPORT bool KVS_InitP2PServerAddress(const char* serverAddress, int port, const char* userName,
                                         const char* password, int serverType) {
  return Forward(false, [&](Core& c) {
    // Each branch has to yield a bool, because a lambda without a declared return type must deduce
    // the same type from all its returns.
    switch (serverType) {
      case KVS_P2P_SERVER_SECONDARY:
        // The export's password argument is what gets stored as the secondary server's text;
        // userName is not used for this type.
        c.SetSecondaryServer(serverAddress, port, password);
        return true;
      case KVS_P2P_SERVER_HS_RELAY:
        // The port argument is not passed on for this type. The operation answers an int with 0
        // for success, so the comparison turns 0 into true and any other answer into false.
        return c.SetRelayServer(serverAddress, userName, password) == 0;
      default:
        // The true for an unlisted type still depends on entering the core: during a shut-down the
        // switch is not reached and the export answers false.
        return true;
    }
  });
}

KVS_EXPORT int KVS_HS_GerDevState(DevStateEntry* devices, int count) {
  // The cast fixes Result as int, as in the record query. During a shut-down the host therefore
  // reads the relay as unreachable, and the entries in devices stay as it passed them.
  return Forward(static_cast<int>(KVS_DEVSTATE_RELAY_UNREACHABLE),
                 [&](Core& c) { return c.HS_GerDevState(devices, count); });
}

KVS_EXPORT int KVS_AddPreLink(const char* deviceId) {
  return Forward(-1, [&](Core& c) { return c.AddPreLink(deviceId); });
}

// ---- Cloud account and device list ----------------------------------------------------------

KVS_EXPORT bool KVS_LoginKvUser(const char* userName, const char* password) {
  return Forward(false, [&](Core& c) { return c.LoginKvUser(userName, password); });
}

KVS_EXPORT bool KVS_GetKvDevList(KvsOpaqueArg account, int pageIndex, int pageSize,
                                 CloudDevInfo* devices, int* count) {
  // When the core refuses the call, count is not written, so the host should use it only after a
  // true answer.
  return Forward(false,
                 [&](Core& c) { return c.GetKvDevList(account, pageIndex, pageSize, devices, count); });
}

KVS_EXPORT bool KVS_Importend(void) {
  return Forward(false, [&](Core& c) { return c.Importend(); });
}

KVS_EXPORT int KVS_LoginUser(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3) {
  // The account exports that return int use -1 as their failure value, while the bool ones above
  // use false.
  return Forward(-1, [&](Core& c) { return c.LoginUser(arg1, arg2, arg3); });
}

KVS_EXPORT int KVS_GetDeviceList(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3) {
  return Forward(-1, [&](Core& c) { return c.GetDeviceList(arg1, arg2, arg3); });
}

KVS_EXPORT int KVS_LoginAliUser(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3) {
  return Forward(-1, [&](Core& c) { return c.LoginAliUser(arg1, arg2, arg3); });
}

KVS_EXPORT int KVS_UserRegCheck(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3) {
  return Forward(-1, [&](Core& c) { return c.UserRegCheck(arg1, arg2, arg3); });
}

KVS_EXPORT int KVS_ForgetPwdCheck(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3) {
  return Forward(-1, [&](Core& c) { return c.ForgetPwdCheck(arg1, arg2, arg3); });
}

KVS_EXPORT int KVS_AddDevice(KvsOpaqueArg arg1, KvsOpaqueArg arg2) {
  return Forward(-1, [&](Core& c) { return c.AddDevice(arg1, arg2); });
}

KVS_EXPORT int KVS_DeviceEdit(KvsOpaqueArg arg1, KvsOpaqueArg arg2) {
  return Forward(-1, [&](Core& c) { return c.DeviceEdit(arg1, arg2); });
}

KVS_EXPORT int KVS_DeviceShare(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3,
                               KvsOpaqueArg arg4) {
  return Forward(-1, [&](Core& c) { return c.DeviceShare(arg1, arg2, arg3, arg4); });
}

KVS_EXPORT int KVS_DecDevice(KvsOpaqueArg arg1) {
  return Forward(-1, [&](Core& c) { return c.DecDevice(arg1); });
}

KVS_EXPORT int KVS_ForgetPwd(KvsOpaqueArg arg1) {
  return Forward(-1, [&](Core& c) { return c.ForgetPwd(arg1); });
}

KVS_EXPORT int KVS_GetAliDeviceList(KvsOpaqueArg arg1) {
  return Forward(-1, [&](Core& c) { return c.GetAliDeviceList(arg1); });
}

KVS_EXPORT int KVS_Registered(KvsOpaqueArg arg1) {
  return Forward(-1, [&](Core& c) { return c.Registered(arg1); });
}
