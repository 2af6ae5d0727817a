// The host's message and event callbacks, the path that carries device alarms to the host, and
// setting a device's clock to the computer's.
#include <cstring>

#include "common/platform/clock.h"
#include "hcsdk/core.h"

using hcsdk::HandleKind;
using hcsdk::HandlePool;

namespace hcsdk {
namespace {

struct AlarmCode {
  DWORD alarmType;
  int32_t messageCode;
};

// Every other alarm type is reported as KVS_MSG_ALARM_INPUT.
const AlarmCode kAlarmCodes[] = {
    {NET_DVR_ALARM_INPUT, KVS_MSG_ALARM_INPUT},   {NET_DVR_ALARM_DISK_FULL, KVS_MSG_ALARM_INPUT},
    {NET_DVR_ALARM_VIDEO_LOSS, KVS_MSG_VIDEO_LOSS}, {NET_DVR_ALARM_MOTION, KVS_MSG_MOTION},
    {NET_DVR_ALARM_DISK_UNFORMATTED, KVS_MSG_ALARM_INPUT}, {NET_DVR_ALARM_DISK_ERROR, KVS_MSG_ALARM_INPUT},
    {NET_DVR_ALARM_TAMPER, KVS_MSG_VIDEO_TAMPER},
};

constexpr DWORD kLargestChannelState = 255;

}  // namespace

int32_t MessageCodeOf(DWORD alarmType) {
  for (const AlarmCode& c : kAlarmCodes)
    if (c.alarmType == alarmType) return c.messageCode;
  return KVS_MSG_ALARM_INPUT;
}

}  // namespace hcsdk

void SDKHIKConnect::SetMessageCallback(int32_t kind, KvsAnyCallback callback, void* user) {
  if (kind == KVS_CBKIND_MESSAGE) {
    {
      kvs::MutexLocker lock(&m_messageMutex);
      m_messageCallback = reinterpret_cast<MessageCallback>(callback);
      m_messageUser = user;
    }
    // Without a host callback the library is told to stop delivering, until the next login.
    if (callback == nullptr) traced::NET_DVR_SetDVRMessageCallBack(nullptr, nullptr);
  } else if (kind == KVS_CBKIND_EVENT) {
    kvs::MutexLocker lock(&m_messageMutex);
    m_eventCallback = reinterpret_cast<EventCallback>(callback);
    m_eventUser = user;
  }
}

// A message whose record is shorter than the command's alarm record is reported like any other
// command: code 0, no channel set.
BOOL HCNET_CALLBACK SDKHIKConnect::OnVendorMessage(LONG command, char* senderAddress, char* alarm, DWORD length,
                                                   void* user) {
  auto* core = static_cast<SDKHIKConnect*>(user);
  if (core == nullptr) return TRUE;
  uint8_t states[KVS_MSG_CHANNEL_COUNT] = {};
  int32_t code = KVS_MSG_ALARM_INPUT;
  if (command == COMM_ALARM && alarm != nullptr && length >= sizeof(NET_DVR_ALARMINFO)) {
    NET_DVR_ALARMINFO info;
    std::memcpy(&info, alarm, sizeof info);
    for (int i = 0; i < NET_DVR_ALARM_CHANNELS; ++i)
      states[i] = info.dwChannel[i] <= hcsdk::kLargestChannelState ? static_cast<uint8_t>(info.dwChannel[i]) : 0;
    code = hcsdk::MessageCodeOf(info.dwAlarmType);
  } else if (command == COMM_ALARM_V30 && alarm != nullptr && length >= sizeof(NET_DVR_ALARMINFO_V30)) {
    NET_DVR_ALARMINFO_V30 info;
    std::memcpy(&info, alarm, sizeof info);
    std::memcpy(states, info.byChannel, sizeof states);
    code = hcsdk::MessageCodeOf(info.dwAlarmType);
  }
  if (senderAddress == nullptr) return TRUE;

  // The device: the first login, in ascending vendor login id, to the sender's address (of those
  // whose Kvs_LoginDevice has succeeded).
  bool found = false;
  int32_t loginId = 0;
  {
    kvs::MutexLocker lock(&core->m_loginMutex);
    for (const auto& entry : core->m_loginMap) {
      if (entry.second->ready && std::strcmp(entry.second->ip, senderAddress) == 0) {
        found = true;
        loginId = entry.first;
        break;
      }
    }
  }
  if (!found) return TRUE;
  int32_t port = core->m_ports.HandleToPort(loginId, HandleKind::kLogin);
  if (port == HandlePool::kNotBound) return TRUE;

  MessageCallback callback = nullptr;
  void* hostUser = nullptr;
  {
    kvs::MutexLocker lock(&core->m_messageMutex);
    callback = core->m_messageCallback;
    hostUser = core->m_messageUser;
  }
  if (callback != nullptr) callback(port, code, states, KVS_MSG_CHANNEL_COUNT, hostUser);
  return TRUE;
}

bool SDKHIKConnect::SynDeviceTime(int32_t login) {
  int32_t loginId = m_ports.PortToHandle(login, HandleKind::kLogin);
  if (loginId == HandlePool::kNotBound) return false;
  NET_DVR_TIME now = hcsdk::TimeToDvrTime(static_cast<int32_t>(static_cast<uint32_t>(kvs::platform::UtcNow())));
  return traced::NET_DVR_SetDVRConfig(loginId, NET_DVR_SET_TIMECFG, 0, &now, sizeof now) != 0;
}
