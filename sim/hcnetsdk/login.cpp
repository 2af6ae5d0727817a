// Device login and logout, the alarm channel and the message callback.
#include <algorithm>
#include <cstring>

#include "sim/hcnetsdk/library.h"

using namespace hcsim;

namespace {

// Clamping comes before the cast, so 300 becomes 255 instead of wrapping to 44, and a negative
// count becomes 0.
BYTE CountByte(int count) { return static_cast<BYTE>(std::clamp(count, 0, 255)); }

// Why a login to this device with these credentials is refused; NET_DVR_NOERROR when it is not.
DWORD LoginRefusal(const std::optional<sim::Device>& device, const char* user, const char* password) {
  // An unknown device and an unreachable one give the same error. This test must stay first,
  // because the lines below dereference the optional.
  if (!device || !device->reachable) return NET_DVR_NETWORK_FAIL_CONNECT;
  auto account = std::find_if(device->accounts.begin(), device->accounts.end(),
                              [&](const sim::Account& a) { return a.user == user; });
  if (account == device->accounts.end()) return NET_DVR_USER_NOT_EXIST;
  // The lock is tested before the password, so a locked account is reported as locked even when
  // the password is right.
  if (account->locked) return NET_DVR_USER_LOCKED;
  if (account->password != password) return NET_DVR_PASSWORD_ERROR;
  return NET_DVR_NOERROR;
}

// Overwrites the whole record: fields without an assignment here read as zero, whatever the caller
// left in them.
void FillDeviceInfo(const sim::Device& device, NET_DVR_DEVICEINFO_V30& info) {
  std::memset(&info, 0, sizeof info);
  info.byAlarmInPortNum = CountByte(device.alarmInputs);
  info.byAlarmOutPortNum = CountByte(device.alarmOutputs);
  // Keeps only the low byte: a type of 0x1234 would arrive as 0x34.
  info.byDVRType = static_cast<BYTE>(device.deviceType & 0xff);
  info.byChanNum = CountByte(device.analogChannels);
  info.byStartChan = CountByte(device.firstChannel);
  info.byAudioChanNum = CountByte(device.audioChannels);
  info.byIPChanNum = CountByte(device.ipChannels);
  info.byStartDChan = CountByte(device.firstIpChannel);
}

}  // namespace

// Returns a session id, or -1 with the reason in the error slot. The library's lock is taken
// twice, briefly, and the device lookup and credential check run between the two without it.
HCNET_API LONG HCNET_CALL NET_DVR_Login_V30(const char* sDVRIP, WORD wDVRPort, const char* sUserName,
                                            const char* sPassword, NET_DVR_DEVICEINFO_V30* lpDeviceInfo) {
  sim::Call call("NET_DVR_Login_V30");
  call.Str(sDVRIP).Int(wDVRPort).Str(sUserName).Secret(sPassword).Ptr(lpDeviceInfo);
  if (auto fault = call.Fault()) return static_cast<LONG>(Faulted(call, *fault));
  Library& lib = Lib();
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<LONG>(Refused(call, kErrNotInitialised, -1));
  }
  if (sDVRIP == nullptr || sUserName == nullptr || sPassword == nullptr || lpDeviceInfo == nullptr)
    return static_cast<LONG>(Refused(call, kErrParameter, -1));
  auto device = sim::FindDevice(kFamily, sDVRIP, wDVRPort == 0 ? -1 : wDVRPort);
  // Past this point the device is known to be present, since an empty one was refused, so the
  // dereferences below hold.
  if (DWORD refusal = LoginRefusal(device, sUserName, sPassword); refusal != NET_DVR_NOERROR)
    return static_cast<LONG>(Refused(call, refusal, -1));

  Session session;
  session.address = device->address;
  // Taken from the device found, not from the argument, so a login with port 0 still records a
  // real port.
  session.port = device->port;
  session.analog = device->analogChannels;
  session.ip = device->ipChannels;
  session.firstAnalog = device->firstChannel;
  session.firstIp = device->firstIpChannel;
  int32_t id = 0;
  {
    // Choosing the id and inserting it under one lock keeps two simultaneous logins from getting
    // the same id.
    std::lock_guard<std::mutex> lock(lib.mutex);
    id = LowestFree(lib.sessions);
    lib.sessions.emplace(id, session);
  }
  sim::OpenAdd(kOpenLogin, 1);
  // Reached only on success; a refusal returns earlier, without filling the caller's record.
  FillDeviceInfo(*device, *lpDeviceInfo);
  sim::SpillPastOutRecord(lpDeviceInfo, sizeof *lpDeviceInfo);
  return static_cast<LONG>(Done(call, id));
}

// Also closes the session's alarm channels; its live views and voice channels run on.
HCNET_API BOOL HCNET_CALL NET_DVR_Logout(LONG lUserID) {
  sim::Call call("NET_DVR_Logout");
  call.Int(lUserID);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  Library& lib = Lib();
  int alarms = 0;
  {
    // The session and its alarm channels go under a single lock. NET_DVR_SetupAlarmChan checks the
    // session under the same lock, so it cannot add a channel for a session that is already gone.
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
    // Also the answer to a second logout with the same id, which therefore leaves the open counts
    // alone.
    if (lib.sessions.erase(lUserID) == 0) return static_cast<BOOL>(Refused(call, kErrInvalidHandle, FALSE));
    for (auto it = lib.alarms.begin(); it != lib.alarms.end();) {
      if (it->second == lUserID) {
        // Erasing yields the next entry, so the iterator advances by itself only when nothing was
        // removed.
        it = lib.alarms.erase(it);
        ++alarms;
      } else {
        ++it;
      }
    }
  }
  sim::OpenAdd(kOpenLogin, -1);
  // With two alarm channels closed, the count drops by 2 here, matching the 1 added by each setup.
  if (alarms != 0) sim::OpenAdd(kOpenAlarm, -alarms);
  return static_cast<BOOL>(Done(call, TRUE));
}

// An alarm channel is just a handle mapped to its login id. One session may hold several, as no
// existing channel is looked for.
HCNET_API LONG HCNET_CALL NET_DVR_SetupAlarmChan(LONG lUserID) {
  sim::Call call("NET_DVR_SetupAlarmChan");
  call.Int(lUserID);
  if (auto fault = call.Fault()) return static_cast<LONG>(Faulted(call, *fault));
  Library& lib = Lib();
  int32_t handle = 0;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<LONG>(Refused(call, kErrNotInitialised, -1));
    if (lib.sessions.count(lUserID) == 0) return static_cast<LONG>(Refused(call, kErrInvalidHandle, -1));
    handle = LowestFree(lib.alarms);
    lib.alarms.emplace(handle, lUserID);
  }
  sim::OpenAdd(kOpenAlarm, 1);
  return static_cast<LONG>(Done(call, handle));
}

HCNET_API BOOL HCNET_CALL NET_DVR_CloseAlarmChan(LONG lAlarmHandle) {
  sim::Call call("NET_DVR_CloseAlarmChan");
  call.Int(lAlarmHandle);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  Library& lib = Lib();
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
    // A channel already closed by NET_DVR_Logout is no longer in the map and ends here, so it is
    // not subtracted from the count twice.
    if (lib.alarms.erase(lAlarmHandle) == 0) return static_cast<BOOL>(Refused(call, kErrInvalidHandle, FALSE));
  }
  sim::OpenAdd(kOpenAlarm, -1);
  return static_cast<BOOL>(Done(call, TRUE));
}

// There is one callback for the whole library, not one per session; each call replaces the last,
// and null is stored like any other value. Unlike the other calls here, it does not require an
// initialised library.
HCNET_API BOOL HCNET_CALL NET_DVR_SetDVRMessageCallBack(MSGCallBack fMessageCallBack, void* pUser) {
  sim::Call call("NET_DVR_SetDVRMessageCallBack");
  call.Raw(FunctionArg(fMessageCallBack)).Ptr(pUser);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  Library& lib = Lib();
  {
    // Callback and user pointer change together under the lock, so a reader holding it never sees
    // a mixed pair.
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.messageCallback = fMessageCallBack;
    lib.messageUser = pUser;
  }
  return static_cast<BOOL>(Done(call, TRUE));
}
