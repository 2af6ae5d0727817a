// The adapter core's life: the process-wide instance, start-up and shut-down of the vendor
// library, registration of the host's callbacks, and the event trampoline.
#include "kvsdk/core.h"
#include "kvsdk/vendor/netsdk_codes.h"

#include <QByteArray>
#include "common/sync.h"
#include <QString>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "common/core_gate.h"

#include "common/settings.h"
#include "kvsdk/kvsdk_settings.h"

namespace {

// Vendor start-up values.
constexpr int kConnectWaitMs = 5000;
constexpr int kConnectTries = 1;
constexpr int kClientInfoValue4 = NET_CLIENT_INFO_VALUE4;
constexpr int kClientInfoValue5 = NET_CLIENT_INFO_VALUE5;

std::atomic<int> g_created{0};
std::atomic<int> g_alive{0};

void* CreateCore() {
  auto* core = new SDKKvConnect;
  g_created.fetch_add(1);
  return core;
}

// A core is never destroyed on one of its own threads, which it would have to wait for, nor when
// the library may still reach it.
void DestroyCore(void* pointer) {
  auto* core = static_cast<SDKKvConnect*>(pointer);
  if (core->KeptForever()) return;  // stays reachable through its gate
  if (!core->IsOwnThread()) {
    delete core;
    return;
  }
  try {
    std::thread([core] { delete core; }).detach();
  } catch (...) {
    // No thread to hand it to: the core is left alive rather than made to wait for itself.
  }
}

// The reference of ObtainCore and CurrentCore: one call in flight on the gate.
std::shared_ptr<SDKKvConnect> AsCall(kvs::CoreGate* gate) {
  if (gate == nullptr || !gate->Enter()) return nullptr;
  try {
    return std::shared_ptr<SDKKvConnect>(static_cast<SDKKvConnect*>(gate->Core()),
                                         [gate](SDKKvConnect*) { gate->Leave(); });
  } catch (...) {
    gate->Leave();
    throw;
  }
}

}  // namespace

namespace kvsdk {

kvs::CoreSlot g_coreSlot(&CreateCore, &DestroyCore);  // constant-initialised, never destroyed

std::shared_ptr<SDKKvConnect> ObtainCore() { return AsCall(Slot().Current()); }

void ShutDownCore() {
  kvs::CoreSlot& slot = Slot();
  std::unique_lock<kvs::SlotLock> serial(slot.ShutDownLock(), std::try_to_lock);
  if (!serial.owns_lock()) return;  // the shut-down running finishes the job
  kvs::CoreGate* gate = slot.Current();
  if (gate == nullptr) return;
  auto* core = static_cast<SDKKvConnect*>(gate->Core());
  core->BeginClosing();
  gate->Close(kvs::HostCallbackScope::OwnCallsOn(core), std::chrono::milliseconds(kShutDownWaitMs));
  const bool stopped = core->UnInitSDK();
  slot.Detach(gate);
  gate->Release(!stopped);
}

int CoresCreated() { return g_created.load(); }

int CoresAlive() { return g_alive.load(); }

std::shared_ptr<SDKKvConnect> CurrentCore() { return AsCall(Slot().CurrentIfAny()); }

}  // namespace kvsdk

// ---------------------------------------------------------------------------------------------

SDKKvConnect::SDKKvConnect() { g_alive.fetch_add(1); }

SDKKvConnect::~SDKKvConnect() {
  // The routines use the core's fields: stop both threads before any field goes away.
  RequestStop();
  wait();
  m_queryThread.RequestStop();
  m_queryThread.wait();
  // What the routines did happens before the fields are freed (the waits above are invisible to
  // the thread sanitizer).
  kvs::HappensAfter(static_cast<CMyThread*>(this));
  kvs::HappensAfter(&m_queryThread);
  g_alive.fetch_sub(1);
}

bool SDKKvConnect::IsOwnThread() const {
  const QThread* current = QThread::currentThread();
  return current == static_cast<const QThread*>(this) || current == &m_queryThread;
}

// ---- Start-up and shut-down -----------------------------------------------------------------

bool SDKKvConnect::InitSDK(int adapterTag) {
  m_adapterTag.store(adapterTag);
  kvs::trace::SetVendorCalls(kvs::trace::SwitchOn(kvs::ReadSetting(kvsdk::settings::kTraceVendorCalls)));

  bool started = false;
  if (traced::NetSdk_NetInit(&SDKKvConnect::EventTrampoline, this) >= 1) {
    started = traced::NetSdk_SetAlarmCallback(&SDKKvConnect::AlarmTrampoline, this) != 0;
    if (started) {
      kvs::MutexLocker lock(&m_callbackLock);
      m_alarmCallbackSet = true;
    }
    if (started) started = traced::NetSdk_SetConnectTime(kConnectWaitMs, kConnectTries) != 0;
  }
  // A shut-down began meanwhile. Once its NetCleanup had begun, the library (or a restarted one)
  // may keep this core as its user value: nothing can take that back, so the core stays.
  if (Closing()) {
    if (m_cleanupBegun.load()) m_keptForever.store(true);
    return false;
  }

  // The client identification and the Ali module follow whether or not the library started.
  const QByteArray name = kvs::ReadSetting(kvsdk::settings::kClientName).toUtf8();
  const QByteArray date = kvs::ReadSetting(kvsdk::settings::kClientDate).toUtf8();
  const QByteArray code = kvs::ReadSetting(kvsdk::settings::kClientCode).toUtf8();
  traced::NetSdk_SetClientInfo(name.constData(), date.constData(), code.constData(), kClientInfoValue4,
                       kClientInfoValue5);
  traced::NET_SDK_InitAli();
  return started;
}

void SDKKvConnect::BeginClosing() {
  {
    kvs::MutexLocker lock(&m_callbackLock);  // no query thread starts after this
    m_closing.store(true);
  }
  // A waiter is either before its check of m_closing (and sees it) or waiting (and is woken).
  { std::lock_guard<std::mutex> wake(m_closingWaitLock); }
  m_closingWake.notify_all();
}

bool SDKKvConnect::WaitUnlessClosing(int ms) {
  std::unique_lock<std::mutex> lock(m_closingWaitLock);
  return !m_closingWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_closing.load(); });
}

bool SDKKvConnect::UnInitSDK() {
  BeginClosing();
  // The cloud service's handle goes with the core: log it out and release it now.
  ReleaseCloudService();
  StopWorkers();
  DetachFromLibrary();
  // Every relay mapping still held goes now: nothing could delete it after the core has gone.
  ReleaseRelayMappings();
  traced::NET_SDK_ExitAli();
  m_cleanupBegun.store(true);
  return traced::NetSdk_NetCleanup() != 0;
}

// The query thread ends before the library stops (its search would otherwise ask a stopped
// library and deliver afterwards); the relay log ends at its next round. A shut-down from within
// the query thread's own callback cannot wait for it: that search is over but for its return.
void SDKKvConnect::StopWorkers() {
  RequestStop();
  m_queryThread.RequestStop();
  if (QThread::currentThread() != &m_queryThread) m_queryThread.wait();
}

// Everything the library holds of the core or of the host's callbacks through it: the streams'
// trampolines, the talks, playbacks and downloads the host left open (they call the host
// directly), the alarm callback and the status callback; and the logins the host left open, which
// are logged out last. The host's callbacks are cleared, so that a library whose clean-up fails
// reaches nobody through a core that is kept and holds nothing the adapter opened.
void SDKKvConnect::DetachFromLibrary() {
  const std::vector<kvsdk::OpenObject> opened = m_objects.TakeAll();
  EndOpenedObjects(opened, false);
  std::vector<int> streams;
  {
    kvs::MutexLocker lock(&m_streamLock);
    streams = m_streams.Keys();
    for (int stream : streams) m_streams.Remove(stream);
  }
  for (int stream : streams) {
    traced::NetSdk_RemoveRealDataCallback(stream, &SDKKvConnect::RealDataTrampoline, this);
    traced::NetSdk_StopRealPlay(stream);
  }
  bool alarmCallbackSet = false, statusCallbackSet = false;
  {
    kvs::MutexLocker lock(&m_callbackLock);
    alarmCallbackSet = m_alarmCallbackSet;
    statusCallbackSet = m_statusCallbackSet;
    m_alarmCallbackSet = m_statusCallbackSet = false;
    m_messageCallback = nullptr;
    m_messageUser = nullptr;
    m_eventCallback = nullptr;
    m_eventUser = nullptr;
    m_statusCallback = nullptr;
    m_statusUser = nullptr;
  }
  if (alarmCallbackSet) traced::NetSdk_SetAlarmCallback(nullptr, nullptr);
  if (statusCallbackSet) traced::NetSdk_SetDevStatusCallback(nullptr, nullptr);
  EndOpenedObjects(opened, true);
  m_objects.Finish(opened);
}

// A start racing the sweep either finds its handle taken (the sweep ends it, and the start waits
// for that) or re-checks Closing() after remembering it and ends it itself (OpenObjects::KeepOpened).
void SDKKvConnect::EndOpenedObjects(const std::vector<kvsdk::OpenObject>& opened, bool logins) {
  for (const kvsdk::OpenObject& o : opened) {
    switch (o.kind) {
      case kvsdk::ObjectKind::kTalk:
        if (!logins) traced::NetSdk_StopVoiceCom(o.handle);
        break;
      case kvsdk::ObjectKind::kPlayback:
        if (!logins) traced::NetSdk_StopPlayBack(o.handle);
        break;
      case kvsdk::ObjectKind::kDownload:
        if (!logins) traced::NetSdk_StopDownload(o.handle);
        break;
      case kvsdk::ObjectKind::kLogin:
        if (logins) {
          bool alarmChannelClosed = false;
          LogoutAtLibrary(o.handle, &alarmChannelClosed);
        }
        break;
    }
  }
}

// ---- Host callbacks -------------------------------------------------------------------------

void SDKKvConnect::SetMessageCallback(int kind, KvsAnyCallback callback, void* user) {
  kvs::MutexLocker lock(&m_callbackLock);
  switch (kind) {
    case KVS_CBKIND_MESSAGE:
      m_messageCallback = reinterpret_cast<MessageCallback>(callback);
      m_messageUser = user;
      break;
    case KVS_CBKIND_EVENT:
      m_eventCallback = reinterpret_cast<EventCallback>(callback);
      m_eventUser = user;
      break;
    default:
      break;  // other kinds are not used by this adapter
  }
}

int SDKKvConnect::SetDevStatusChangeCallback(DevStatusCallback callback, void* user) {
  {
    kvs::MutexLocker lock(&m_callbackLock);
    m_statusCallback = callback;
    m_statusUser = user;
    m_statusCallbackSet = callback != nullptr;
  }
  // The library reports its own status changes to the same callback, with its own record.
  traced::NetSdk_SetDevStatusCallback(reinterpret_cast<NetDevStatusCallback>(callback), user);
  return 0;
}

void SDKKvConnect::SetRecordQueryTarget(RecordQueryCallback callback, void* user) {
  kvs::MutexLocker lock(&m_callbackLock);
  m_recordQueryCallback = callback;
  m_recordQueryUser = user;
}

CallbackTarget<MessageCallback> SDKKvConnect::MessageTarget() const {
  kvs::MutexLocker lock(&m_callbackLock);
  return {m_messageCallback, m_messageUser};
}

CallbackTarget<EventCallback> SDKKvConnect::EventTarget() const {
  kvs::MutexLocker lock(&m_callbackLock);
  return {m_eventCallback, m_eventUser};
}

CallbackTarget<DevStatusCallback> SDKKvConnect::StatusTarget() const {
  kvs::MutexLocker lock(&m_callbackLock);
  return {m_statusCallback, m_statusUser};
}

CallbackTarget<RecordQueryCallback> SDKKvConnect::RecordQueryTarget() const {
  kvs::MutexLocker lock(&m_callbackLock);
  return {m_recordQueryCallback, m_recordQueryUser};
}

// ---- Event trampoline -----------------------------------------------------------------------

void KVS_STDCALL SDKKvConnect::EventTrampoline(int word1, int word2, int word3, void* user) {
  if (user == nullptr) return;
  try {
    const CallbackTarget<EventCallback> target = static_cast<SDKKvConnect*>(user)->EventTarget();
    // Nothing of the core is touched after the host's call: the host may shut the adapter
    // down from within it.
    if (target.callback != nullptr) target.callback(word1, word2, word3, target.user);
  } catch (...) {
    // Nothing may unwind into the vendor library.
  }
}
