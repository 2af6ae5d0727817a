// The alarm path: vendor alarms of a login become MessageCallback calls carrying the 32 channel
// states of the alarm's class, with the states kept per login in the alarm-state table.
#include "kvsdk/core.h"
#include "kvsdk/vendor/netsdk_codes.h"
#include "kvsdk/vendor/netsdk_types.h"

namespace {

// Vendor alarm type -> host message code and block of the AlarmStateTable.
struct AlarmClass {
  int32_t vendorType;
  int messageCode;
  int block;
};

const AlarmClass kAlarmClasses[] = {
    {NET_ALARM_INPUT, KVS_MSG_ALARM_INPUT, 1},    {NET_ALARM_INPUT_2, KVS_MSG_ALARM_INPUT, 1},
    {NET_ALARM_MOTION, KVS_MSG_MOTION, 0},        {NET_ALARM_VIDEO_LOSS, KVS_MSG_VIDEO_LOSS, 2},
    {NET_ALARM_TAMPER, KVS_MSG_VIDEO_TAMPER, 3},  {NET_ALARM_TYPE_12, KVS_MSG_VENDOR_4, 4},
    {NET_ALARM_TYPE_11, KVS_MSG_VENDOR_5, 5},     {NET_ALARM_TYPE_15, KVS_MSG_VENDOR_5, 5},
    {NET_ALARM_TYPE_16, KVS_MSG_VENDOR_5, 5},     {NET_ALARM_TYPE_25, KVS_MSG_VENDOR_8, 6},
    {NET_ALARM_TYPE_29, KVS_MSG_VENDOR_11, 7},    {NET_ALARM_TYPE_30, KVS_MSG_VENDOR_12, 8},
    {NET_ALARM_TYPE_39, KVS_MSG_VENDOR_13, 9},
};

const AlarmClass* FindAlarmClass(int32_t vendorType) {
  for (const AlarmClass& c : kAlarmClasses)
    if (c.vendorType == vendorType) return &c;
  return nullptr;
}

}  // namespace

int KVS_STDCALL SDKKvConnect::AlarmTrampoline(int loginHandle, NetAlarmInfo* alarm, int, void* user) {
  if (user == nullptr || alarm == nullptr) return 1;
  try {
    static_cast<SDKKvConnect*>(user)->OnAlarm(loginHandle, *alarm);
  } catch (...) {
    // Nothing may unwind into the vendor library.
  }
  return 1;
}

void SDKKvConnect::OnAlarm(int loginHandle, NetAlarmInfo& alarm) {
  const CallbackTarget<MessageCallback> target = MessageTarget();
  if (target.callback == nullptr) return;  // no host listens: the states are not kept either

  const uint8_t active = alarm.state == 0 ? 1 : 0;
  alarm.state = active;

  const AlarmClass* alarmClass = FindAlarmClass(alarm.alarmType);
  if (alarmClass == nullptr) return;
  if (alarm.channel < 0 || alarm.channel >= AlarmStateTable::kChannels) return;

  uint8_t states[AlarmStateTable::kChannels];
  UpdateAlarmState(loginHandle, alarmClass->block, alarm.channel, active, states);
  // Nothing of the core is touched after the host's call: the host may shut the adapter down
  // from within it.
  target.callback(loginHandle, alarmClass->messageCode, states, AlarmStateTable::kChannels,
                  target.user);
}
