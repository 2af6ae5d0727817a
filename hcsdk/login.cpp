// Device login and logout.
#include <cstring>

#include "common/diag.h"
#include "common/vendor_out_record.h"
#include "hcsdk/core.h"

using hcsdk::HandleKind;
using hcsdk::LoginRecord;

namespace hcsdk {
namespace {

struct LoginError {
  DWORD vendor;
  int32_t host;
};

const LoginError kLoginErrors[] = {
    {NET_DVR_PASSWORD_ERROR, KVS_ERR_BAD_PASSWORD},
    {NET_DVR_NETWORK_FAIL_CONNECT, KVS_ERR_CONNECT_FAILED},
    {NET_DVR_NETWORK_RECV_TIMEOUT, KVS_ERR_TIMEOUT},
    {NET_DVR_DEVICE_BUSY, KVS_ERR_DEVICE_BUSY},
    {NET_DVR_USER_NOT_EXIST, KVS_ERR_NO_SUCH_USER},
    {NET_DVR_USER_LOCKED, KVS_ERR_USER_LOCKED},
};

constexpr uint8_t kNotReported = 255;
// The library's code for a parameter it cannot do without, reported for a missing login text.
constexpr int32_t kParameterError = 17;

}  // namespace

int32_t LoginErrorCode(DWORD vendorCode) {
  for (const LoginError& e : kLoginErrors)
    if (e.vendor == vendorCode) return e.host;
  return static_cast<int32_t>(vendorCode);
}

}  // namespace hcsdk

int32_t SDKHIKConnect::LoginDevice(const char* address, int port, const char* user, const char* password,
                                   DevLoginInfo* info, int* error, int /*unused*/) {
  if (address == nullptr || user == nullptr || password == nullptr) {  // nothing to log in with
    if (error != nullptr) *error = hcsdk::kParameterError;
    return 0;
  }
  // Not started on this core: refused as the library refuses a login before its start, without
  // asking it (a library whose clean-up failed would still serve one, for a core that has none).
  if (!Started()) {
    if (error != nullptr) *error = hcsdk::LoginErrorCode(NET_DVR_NOINIT);
    return 0;
  }
  kvs::VendorOutRecord<NET_DVR_DEVICEINFO_V30> filled;
  LONG loginId = traced::NET_DVR_Login_V30(address, static_cast<WORD>(port & 0xffff), user, password, filled.get());
  const NET_DVR_DEVICEINFO_V30& device = *filled;
  if (loginId < 0) {
    int32_t code = hcsdk::LoginErrorCode(traced::NET_DVR_GetLastError());
    if (error != nullptr) *error = code;
    return 0;
  }

  // The number first: without one the session is closed again, before anything else is opened.
  int32_t number = m_ports.GetFreePort();
  if (number == 0) {
    traced::NET_DVR_Logout(loginId);
    return 0;
  }
  m_ports.BindPort(loginId, number, HandleKind::kLogin);

  auto record = std::make_shared<LoginRecord>();
  std::strncpy(record->ip, address, sizeof record->ip - 1);
  record->analogCount = device.byChanNum;
  record->ipCount = device.byIPChanNum;
  record->firstAnalog = device.byStartChan;
  record->firstIp = device.byStartDChan;

  if (info != nullptr) {
    info->deviceKind = hcsdk::DeviceKindOf(device.byDVRType);
    if (device.byChanNum != hcsdk::kNotReported) info->channelCount = device.byChanNum + device.byIPChanNum;
    if (device.byAlarmInPortNum != hcsdk::kNotReported) info->alarmInCount = device.byAlarmInPortNum;
    if (device.byAlarmOutPortNum != hcsdk::kNotReported) info->alarmOutCount = device.byAlarmOutPortNum;
    info->audioChannelCount = device.byAudioChanNum;
  }

  // The alarm channel is opened before the record is shared and never changes afterwards.
  record->alarmHandle = traced::NET_DVR_SetupAlarmChan(loginId);
  {
    kvs::MutexLocker lock(&m_loginMutex);
    m_loginMap[loginId] = record;
  }
  traced::NET_DVR_SetDVRMessageCallBack(&SDKHIKConnect::OnVendorMessage, this);
  m_messageCallbackSet.store(true);
  // A shut-down began while the device logged in: the login is undone and fails. Registered once
  // the library's clean-up had begun (a restarted library, too), the message callback's user value
  // cannot be taken back without taking it from a core that registered since: the core stays.
  // The record becomes ready (alarms reach the host under its number) in the same step that
  // finds no shut-down begun, so that no alarm comes under a number the host is never given.
  bool closing = false;
  bool ours = false;  // else the shut-down took the record and logs the session out
  {
    kvs::MutexLocker lock(&m_loginMutex);
    closing = Closing();
    auto it = m_loginMap.find(loginId);
    const bool inTable = it != m_loginMap.end() && it->second == record;
    if (!closing) {
      record->ready = true;
    } else if (inTable) {
      m_loginMap.erase(it);
      ours = true;
    }
  }
  if (closing) {
    if (m_cleanupBegun.load()) m_keptForever.store(true);
    if (ours) {
      traced::NET_DVR_CloseAlarmChan(record->alarmHandle);
      traced::NET_DVR_Logout(loginId);
    }
    m_ports.UnbindPort(number);
    m_ports.ReleasePort(number);
    return 0;
  }
  return number;
}

bool SDKHIKConnect::Logout(int32_t login) {
  int32_t loginId = m_ports.PortToHandle(login, HandleKind::kLogin);
  if (loginId == hcsdk::HandlePool::kNotBound) return false;
  // Of two logouts of one number that meet (the host's thread and a logout from inside an alarm),
  // only the one that unbinds it goes on: the other would log out the login the library has given
  // the same id to meanwhile, and free the number again after the next object had been given it.
  // Unbound before the number is free again, so that a login taking it at once keeps its binding.
  if (!m_ports.UnbindPortOf(login, loginId, HandleKind::kLogin)) return false;
  std::shared_ptr<LoginRecord> record;
  {
    kvs::MutexLocker lock(&m_loginMutex);
    auto it = m_loginMap.find(loginId);
    if (it != m_loginMap.end()) {
      record = std::move(it->second);
      m_loginMap.erase(it);
    }
  }
  // No record once the shut-down has begun: the shut-down has taken it and logs the session out
  // itself (or a login still under way undoes itself and gives its number up).
  if (!record && Closing()) return false;
  if (record) traced::NET_DVR_CloseAlarmChan(record->alarmHandle);
  BOOL result = traced::NET_DVR_Logout(loginId);
  m_ports.ReleasePort(login);
  return result != 0;
}
