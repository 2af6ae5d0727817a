// The adapter core's life: the process-wide instance, start-up and shut-down of the vendor
// library, registration of the host's callbacks, and the event trampoline.
#include "kvsdk/core.h"

#include <QByteArray>
#include "common/sync.h"
#include <QString>

#include <mutex>
#include <thread>

#include "common/settings.h"
#include "kvsdk/kvsdk_settings.h"

namespace {

// Vendor start-up values.
constexpr int kConnectWaitMs = 5000;
constexpr int kConnectTries = 1;
constexpr int kClientInfoValue4 = 101;
constexpr int kClientInfoValue5 = 2;

// The process-wide instance. Its own lock is held only to read or replace the pointer.
struct Instance {
  std::mutex lock;
  std::shared_ptr<SDKKvConnect> core;
  std::atomic<int> created{0};
  std::atomic<int> alive{0};
};

Instance& instance() {
  static Instance* i = new Instance;  // never destroyed: a core may outlive the statics
  return *i;
}

// Deleter of the core: a core is never destroyed on one of its own threads, which it would
// have to wait for.
void DestroyCore(SDKKvConnect* core) {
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

}  // namespace

namespace kvsdk {

std::shared_ptr<SDKKvConnect> ObtainCore() {
  Instance& i = instance();
  std::lock_guard<std::mutex> lock(i.lock);
  if (!i.core) {
    i.core = std::shared_ptr<SDKKvConnect>(new SDKKvConnect, &DestroyCore);
    i.created.fetch_add(1);
  }
  return i.core;
}

void ShutDownCore() {
  std::shared_ptr<SDKKvConnect> core = ObtainCore();
  core->UnInitSDK();
  Instance& i = instance();
  std::lock_guard<std::mutex> lock(i.lock);
  if (i.core == core) i.core.reset();  // the caller's reference keeps it alive until return
}

int CoresCreated() { return instance().created.load(); }

int CoresAlive() { return instance().alive.load(); }

std::shared_ptr<SDKKvConnect> CurrentCore() {
  Instance& i = instance();
  std::lock_guard<std::mutex> lock(i.lock);
  return i.core;
}

}  // namespace kvsdk

// ---------------------------------------------------------------------------------------------

SDKKvConnect::SDKKvConnect() { instance().alive.fetch_add(1); }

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
  instance().alive.fetch_sub(1);
}

bool SDKKvConnect::IsOwnThread() const {
  const QThread* current = QThread::currentThread();
  return current == static_cast<const QThread*>(this) || current == &m_queryThread;
}

// ---- Start-up and shut-down -----------------------------------------------------------------

bool SDKKvConnect::InitSDK(int adapterTag) {
  m_adapterTag.store(adapterTag);

  bool started = false;
  if (NetSdk_NetInit(&SDKKvConnect::EventTrampoline, this) >= 1) {
    started = NetSdk_SetAlarmCallback(&SDKKvConnect::AlarmTrampoline, this) != 0;
    if (started) started = NetSdk_SetConnectTime(kConnectWaitMs, kConnectTries) != 0;
  }

  // The client identification and the Ali module follow whether or not the library started.
  const QByteArray name = kvs::ReadSetting(kvsdk::settings::kClientName).toUtf8();
  const QByteArray date = kvs::ReadSetting(kvsdk::settings::kClientDate).toUtf8();
  const QByteArray code = kvs::ReadSetting(kvsdk::settings::kClientCode).toUtf8();
  NetSdk_SetClientInfo(name.constData(), date.constData(), code.constData(), kClientInfoValue4,
                       kClientInfoValue5);
  NET_SDK_InitAli();
  return started;
}

void SDKKvConnect::UnInitSDK() {
  m_closing.store(true);
  // The cloud service's handle goes with the core: log it out and release it now.
  ReleaseCloudService();
  NET_SDK_ExitAli();
  NetSdk_NetCleanup();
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
  }
  // The library reports its own status changes to the same callback, with its own record.
  NetSdk_SetDevStatusCallback(reinterpret_cast<NetDevStatusCallback>(callback), user);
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
