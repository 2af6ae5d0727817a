// Start-up, shut-down, connection settings and the error slot.
#include "sim/hcnetsdk/library.h"

using namespace hcsim;

// Calls are not counted: a second one leaves the flag set, and a single NET_DVR_Cleanup undoes
// them all.
HCNET_API BOOL HCNET_CALL NET_DVR_Init(void) {
  sim::Call call("NET_DVR_Init");
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  {
    std::lock_guard<std::mutex> lock(Lib().mutex);
    Lib().initialised = true;
  }
  return static_cast<BOOL>(Done(call, TRUE));
}

// Logs every session out and stops every stream and voice channel before it returns.
HCNET_API BOOL HCNET_CALL NET_DVR_Cleanup(void) {
  sim::Call call("NET_DVR_Cleanup");
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  // Runs before the lock is taken, because it locks the same mutex itself and joins threads whose
  // tasks may need it.
  StopAllFeeds();
  int sessions = 0, alarms = 0;
  bool wasInitialised = false;
  {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    wasInitialised = lib.initialised;
    sessions = static_cast<int>(lib.sessions.size());
    alarms = static_cast<int>(lib.alarms.size());
    lib.sessions.clear();
    lib.alarms.clear();
    lib.messageCallback = nullptr;
    lib.messageUser = nullptr;
    lib.initialised = false;
  }
  // The counts were taken under the same lock as the clearing, so the open totals drop by exactly
  // what was removed.
  if (sessions != 0) sim::OpenAdd(kOpenLogin, -sessions);
  if (alarms != 0) sim::OpenAdd(kOpenAlarm, -alarms);
  // Everything has been dropped by now even without a prior NET_DVR_Init; only the answer differs.
  if (!wasInitialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
  return static_cast<BOOL>(Done(call, TRUE));
}

// The values go into the journal and nowhere else, and no NET_DVR_Init is required.
HCNET_API BOOL HCNET_CALL NET_DVR_SetConnectTime(DWORD dwWaitTime, DWORD dwTryTimes) {
  sim::Call call("NET_DVR_SetConnectTime");
  call.Int(dwWaitTime).Int(dwTryTimes);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  return static_cast<BOOL>(Done(call, TRUE));
}

HCNET_API BOOL HCNET_CALL NET_DVR_SetReconnect(DWORD dwInterval, BOOL bEnableRecon) {
  sim::Call call("NET_DVR_SetReconnect");
  call.Int(dwInterval).Int(bEnableRecon);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  return static_cast<BOOL>(Done(call, TRUE));
}

// Answers through call.Return and not Done, which would zero the slot, so reading the error leaves
// it in place for the next read.
HCNET_API DWORD HCNET_CALL NET_DVR_GetLastError(void) {
  sim::Call call("NET_DVR_GetLastError");
  if (auto fault = call.Fault()) return static_cast<DWORD>(call.Return(*fault));
  return static_cast<DWORD>(call.Return(LastError()));
}
