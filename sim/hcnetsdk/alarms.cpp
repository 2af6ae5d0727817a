// Alarm messages of the simulated devices, raised through the control API: each open alarm
// channel of a session with the device's address receives the message once, on the library's
// alarm thread, through the message callback registered when it is delivered.
#include <cstring>
#include <string>
#include <vector>

#include "sim/hcnetsdk/library.h"

using namespace hcsim;

namespace {

// The record of a message: COMM_ALARM carries NET_DVR_ALARMINFO with `state` in dwChannel[channel];
// COMM_ALARM_V30 (the usual kind) and every other command NET_DVR_ALARMINFO_V30 with the low byte
// of `state` in byChannel[channel]. Empty when the channel does not fit the record.
std::vector<char> AlarmRecord(LONG command, int channel, int type, int state) {
  std::vector<char> record;
  if (command == COMM_ALARM) {
    if (channel < 0 || channel >= NET_DVR_ALARM_CHANNELS) return record;
    NET_DVR_ALARMINFO info{};
    info.dwAlarmType = static_cast<DWORD>(type);
    info.dwChannel[channel] = static_cast<DWORD>(state);
    record.resize(sizeof info);
    std::memcpy(record.data(), &info, sizeof info);
    return record;
  }
  if (channel < 0 || channel >= NET_DVR_ALARM_CHANNELS_V30) return record;
  NET_DVR_ALARMINFO_V30 info{};
  info.dwAlarmType = static_cast<DWORD>(type);
  info.byChannel[channel] = static_cast<BYTE>(state & 0xff);
  record.resize(sizeof info);
  std::memcpy(record.data(), &info, sizeof info);
  return record;
}

bool RaiseAlarm(const sim::Device& device, int kind, int channel, int type, int state) {
  LONG command = kind == sim::kDefaultAlarmKind ? COMM_ALARM_V30 : static_cast<LONG>(kind);
  std::vector<char> record = AlarmRecord(command, channel, type, state);
  if (record.empty()) return false;
  Library& lib = Lib();
  int receivers = 0;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised || lib.messageCallback == nullptr) return false;
    for (const auto& alarm : lib.alarms) {
      auto session = lib.sessions.find(alarm.second);
      if (session != lib.sessions.end() && session->second.address == device.address) ++receivers;
    }
  }
  if (receivers == 0) return false;
  for (int i = 0; i < receivers; ++i) {
    lib.alarmThread.Post([command, address = device.address, record] {
      MSGCallBack callback = nullptr;
      void* user = nullptr;
      {
        std::lock_guard<std::mutex> lock(Lib().mutex);
        callback = Lib().messageCallback;
        user = Lib().messageUser;
      }
      if (callback == nullptr) return;
      std::string sender = address;
      std::vector<char> data = record;
      callback(command, sender.data(), data.data(), static_cast<DWORD>(data.size()), user);
    });
  }
  return true;
}

const sim::Registration s_alarms = sim::SetAlarmKindReceiver(kFamily, &RaiseAlarm);
const sim::Registration s_settle = sim::AddSettleHook([] { Lib().alarmThread.Drain(); });

}  // namespace
