// Start-up and shut-down of the NetSdkModule stand-in, the callbacks registered with it, and
// the delivery of raised alarms and events on the library's own callback thread.
//
// Alarms and events are delivered only while the library is started (NetInit done, NetCleanup
// not yet). The callback to call is read at delivery time, so a task that was posted before a
// NetCleanup delivers nothing; NetCleanup waits for a delivery in progress, so after it returns
// no callback is running or will come. Status reports (Sim_RaiseDevStatus) go to the status
// callback whenever one is registered.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "kvsdk/vendor/netsdk_types.h"
#include "sim/netsdk/live.h"
#include "sim/netsdk/playback.h"
#include "sim/netsdk/sessions.h"
#include "sim/netsdk/standin.h"

namespace netsdk {
namespace {

struct Library {
  std::mutex mutex;  // guards every field but the thread
  bool started = false;
  NetEventCallback events = nullptr;
  void* eventUser = nullptr;
  NetAlarmCallback alarms = nullptr;
  void* alarmUser = nullptr;
  NetDevStatusCallback status = nullptr;
  void* statusUser = nullptr;
  int connectWaitMs = 0;
  int connectTries = 0;
  bool aliStarted = false;
  std::string clientName, clientDate, clientCode;

  sim::TaskThread callbacks;  // delivers alarms and events, in the order they were raised
};

Library& library() {
  static Library* l = new Library;  // never destroyed: the callback thread may outlive statics
  return *l;
}

thread_local int t_lastError = 0;

// Forgets the callbacks and stops the callback thread (waiting for a delivery in progress).
void Stop(Library& l) {
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    l.started = false;
    l.events = nullptr;
    l.eventUser = nullptr;
    l.alarms = nullptr;
    l.alarmUser = nullptr;
    l.status = nullptr;
    l.statusUser = nullptr;
    l.aliStarted = false;
  }
  l.callbacks.Stop();
  // Streams and talks end with the library, before its logins.
  DropStreams();
  DropVoice();
  DropPlaybacks();
  DropSessions();
}

void DeliverAlarm(int loginHandle, int channel, int type, int state) {
  Library& l = library();
  NetAlarmCallback callback = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.started) return;
    callback = l.alarms;
    user = l.alarmUser;
  }
  if (callback == nullptr || !SessionHearsAlarms(loginHandle)) return;
  NetAlarmInfo record{channel, type, state};
  callback(loginHandle, &record, static_cast<int>(sizeof record), user);
}

void DeliverEvent(int word1, int word2, int word3) {
  Library& l = library();
  NetEventCallback callback = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.started) return;
    callback = l.events;
    user = l.eventUser;
  }
  if (callback != nullptr) callback(word1, word2, word3, user);
}

// The record of a status report: the device's id (its address when it has none) and the state.
struct DevStatusRecord {
  char deviceId[64];
  std::int32_t state;
};
static_assert(sizeof(DevStatusRecord) == 68, "a status report record is 68 bytes");

void DeliverStatus(const std::string& deviceId, int state) {
  Library& l = library();
  NetDevStatusCallback callback = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    callback = l.status;
    user = l.statusUser;
  }
  if (callback == nullptr) return;
  DevStatusRecord record{};
  std::memcpy(record.deviceId, deviceId.data(), std::min(deviceId.size(), sizeof record.deviceId - 1));
  record.state = state;
  callback(&record, state, user);
}

// Sim_RaiseAlarm for a device of this library: one alarm for each of the device's logins whose
// alarm channel is open. False when the library is not started, has no alarm callback, or no
// login of the device listens.
bool ReceiveAlarm(const sim::Device& device, int channel, int type, int state) {
  Library& l = library();
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.started || l.alarms == nullptr) return false;
  }
  std::vector<int> handles = AlarmSessionsOf(device);
  for (int handle : handles)
    l.callbacks.Post([handle, channel, type, state] { DeliverAlarm(handle, channel, type, state); });
  return !handles.empty();
}

// Sim_RaiseEvent for this library's family: false when the library is not started or has no
// event callback.
bool ReceiveEvent(int word1, int word2, int word3) {
  Library& l = library();
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.started || l.events == nullptr) return false;
  }
  l.callbacks.Post([word1, word2, word3] { DeliverEvent(word1, word2, word3); });
  return true;
}

// Sim_RaiseDevStatus for a device of this library: false when no status callback is registered.
bool ReceiveStatus(const sim::Device& device, int state) {
  Library& l = library();
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.status == nullptr) return false;
  }
  std::string id = device.id.empty() ? device.address : device.id;
  l.callbacks.Post([id, state] { DeliverStatus(id, state); });
  return true;
}

// Registered while the library is loaded. Sim_WaitRaised waits for the callback thread, which
// delivers alarms, events and status reports.
const sim::Registration kAlarms = sim::SetAlarmReceiver(kFamily, &ReceiveAlarm);
const sim::Registration kEvents = sim::SetEventReceiver(kFamily, &ReceiveEvent);
const sim::Registration kStatuses = sim::SetStatusReceiver(kFamily, &ReceiveStatus);
const sim::Registration kSettle = sim::AddSettleHook([] { library().callbacks.Drain(); });
const sim::Registration kReset = sim::AddResetHook([] {
  Stop(library());
  Library& l = library();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.connectWaitMs = l.connectTries = 0;
  l.clientName.clear();
  l.clientDate.clear();
  l.clientCode.clear();
});

}  // namespace

void SetLastError(int code) { t_lastError = code; }

bool AliStarted() {
  Library& l = library();
  std::lock_guard<std::mutex> lock(l.mutex);
  return l.aliStarted;
}

std::optional<long long> TakeFault(sim::Call& call) { return TakeFault(call, std::string()); }

std::optional<long long> TakeFault(sim::Call& call, const std::string& qualifier) {
  std::optional<long long> fault = call.Fault(qualifier);
  if (fault && call.FaultError() != 0) SetLastError(call.FaultError());
  return fault;
}

}  // namespace netsdk

using netsdk::Answer;
using netsdk::library;
using netsdk::TakeFault;

int KVS_STDCALL NetSdk_NetInit(NetEventCallback events, void* user) {
  sim::Call call("NetInit");
  call.Ptr(reinterpret_cast<const void*>(events)).Ptr(user);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto& l = library();
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    l.started = true;
    l.events = events;
    l.eventUser = user;
  }
  return Answer(call, 1);
}

int KVS_STDCALL NetSdk_NetCleanup(void) {
  sim::Call call("NetCleanup");
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  netsdk::Stop(library());
  return Answer(call, 1);
}

NetBool KVS_STDCALL NetSdk_SetConnectTime(int waitMs, int tryTimes) {
  sim::Call call("SetConnectTime");
  call.Int(waitMs).Int(tryTimes);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  auto& l = library();
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    if ((started = l.started)) {
      l.connectWaitMs = waitMs;
      l.connectTries = tryTimes;
    }
  }
  return Answer<NetBool>(call, started ? 1 : 0);
}

NetBool KVS_STDCALL NetSdk_SetAlarmCallback(NetAlarmCallback callback, void* user) {
  sim::Call call("SetAlarmCallback");
  call.Ptr(reinterpret_cast<const void*>(callback)).Ptr(user);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  auto& l = library();
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    if ((started = l.started)) {
      l.alarms = callback;
      l.alarmUser = user;
    }
  }
  return Answer<NetBool>(call, started ? 1 : 0);
}

void KVS_STDCALL NetSdk_SetClientInfo(const char* clientName, const char* dateText,
                                      const char* clientCode, int value4, int value5) {
  sim::Call call("SetClientInfo");
  call.Str(clientName).Str(dateText).Str(clientCode).Int(value4).Int(value5);
  auto& l = library();
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    l.clientName = clientName != nullptr ? clientName : "";
    l.clientDate = dateText != nullptr ? dateText : "";
    l.clientCode = clientCode != nullptr ? clientCode : "";
  }
  call.ReturnVoid();
}

void KVS_STDCALL NetSdk_SetDevStatusCallback(NetDevStatusCallback callback, void* user) {
  sim::Call call("SetDevStatusCallback");
  call.Ptr(reinterpret_cast<const void*>(callback)).Ptr(user);
  auto& l = library();
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    l.status = callback;
    l.statusUser = user;
  }
  call.ReturnVoid();
}

int KVS_STDCALL NetSdk_GetLastError(void) {
  sim::Call call("GetLastError");
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  return Answer(call, netsdk::t_lastError);
}

int KVS_STDCALL NET_SDK_InitAli(void) {
  sim::Call call("NET_SDK_InitAli");
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto& l = library();
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    l.aliStarted = true;
  }
  return Answer(call, 1);
}

int KVS_STDCALL NET_SDK_ExitAli(void) {
  sim::Call call("NET_SDK_ExitAli");
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto& l = library();
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    l.aliStarted = false;
  }
  return Answer(call, 1);
}
