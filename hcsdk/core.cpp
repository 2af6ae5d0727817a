// SDKHIKConnect: creation and access through s_rerConnect, start-up and shut-down of the vendor
// library, the channel numbering and device kinds shared by the areas, and the exports that
// hcsdk answers without doing anything.
#include "hcsdk/core.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/diag.h"
#include "common/settings.h"
#include "hcsdk/hcsdk_settings.h"
#include "common/platform/localtime.h"

namespace hcsdk {
namespace {

// Per use of a channel number: what a channel beyond the device's channels maps to (0, or the
// index itself), and what is added to the index when the device has no login record.
struct ChannelFallback {
  bool beyondIsZero;
  int32_t noRecordOffset;
};

const ChannelFallback kChannelFallbacks[] = {
    /* kLiveView       */ {true, 1},
    /* kPtz            */ {false, 0},
    /* kRecordQuery    */ {false, 1},
    /* kPlaybackByTime */ {false, 0},
};

struct KindRange {
  int32_t low, high, kind;
};

// Device-type codes of NVRs and IP cameras; every other code is a DVR.
const KindRange kDeviceKinds[] = {
    {20, 20, KVS_DEVKIND_NVR},     {27, 29, KVS_DEVKIND_NVR}, {2201, 2206, KVS_DEVKIND_NVR},
    {701, 704, KVS_DEVKIND_NVR},   {30, 69, KVS_DEVKIND_IPC},
};

}  // namespace

int32_t MapChannelIn(const LoginRecord* record, int32_t c, ChannelUse use) {
  const ChannelFallback& fallback = kChannelFallbacks[static_cast<int>(use)];
  if (record == nullptr) {
    // The host may pass any value: a fallback beyond 32 bits names no channel rather than a
    // wrapped-around one.
    if (c > INT32_MAX - fallback.noRecordOffset) return kNoDeviceChannel;
    return c + fallback.noRecordOffset;
  }
  if (c < record->analogCount) return record->firstAnalog + c;
  if (c < record->analogCount + record->ipCount) return record->firstIp + (c - record->analogCount);
  return fallback.beyondIsZero ? 0 : c;
}

int32_t DeviceKindOf(int32_t typeCode) {
  for (const KindRange& range : kDeviceKinds)
    if (typeCode >= range.low && typeCode <= range.high) return range.kind;
  return KVS_DEVKIND_DVR;
}

NET_DVR_TIME TimeToDvrTime(int32_t seconds) {
  NET_DVR_TIME time{};
  kvs::platform::CivilTime local{};
  if (!kvs::platform::UtcToLocalTime(static_cast<int64_t>(static_cast<uint32_t>(seconds)), local)) return time;
  time.dwYear = static_cast<DWORD>(local.year);
  time.dwMonth = static_cast<DWORD>(local.month);
  time.dwDay = static_cast<DWORD>(local.day);
  time.dwHour = static_cast<DWORD>(local.hour);
  time.dwMinute = static_cast<DWORD>(local.minute);
  time.dwSecond = static_cast<DWORD>(local.second);
  return time;
}

void WriteDebugLog(const char* format, ...) {
  if (!kvs::diag::Enabled()) return;  // a line that would go nowhere is not formatted
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  kvs::diag::Line(buffer);
}

}  // namespace hcsdk

using hcsdk::WriteDebugLog;

namespace {

long AddressNumber(const void* pointer) { return static_cast<long>(reinterpret_cast<intptr_t>(pointer)); }

void* CreateCore() {
  auto* core = new SDKHIKConnect;
  if (kvs::diag::Enabled()) WriteDebugLog(" s_rerConnect new %ld", AddressNumber(core));
  return core;
}

// Deleter of the core, run by whoever ends its last use (the shut-down or the last call to
// leave). On one of the core's workers (a host callback called Kvs_UnInitSDK or the export that
// left last) the destruction would wait for the very thread it runs on: a helper thread destroys
// the core once that worker has left. A core the library may still reach is never destroyed.
void DestroyCore(void* pointer) {
  auto* core = static_cast<SDKHIKConnect*>(pointer);
  if (core->KeptForever()) return;  // stays reachable through its gate
  long address = AddressNumber(core);
  if (core->IsOwnThread()) {
    try {
      std::thread([core, address] {
        delete core;
        WriteDebugLog(" s_rerConnect delete %ld", address);
      }).detach();
    } catch (...) {
      // No thread to hand it to: the core is left alive rather than made to wait for itself.
    }
    return;
  }
  delete core;
  WriteDebugLog(" s_rerConnect delete %ld", address);
}

}  // namespace

SDKHIKConnect::SDKHIKConnect() = default;

// Both workers are told to stop at once; their thread objects, destroyed first of all members,
// then wait for them, so that no worker outlives the tables it uses.
SDKHIKConnect::~SDKHIKConnect() {
  m_queryThread.RequestStop();
  m_downloadThread.RequestStop();
}

namespace hcsdk {
kvs::CoreSlot g_coreSlot(&CreateCore, &DestroyCore);  // constant-initialised, never destroyed
}  // namespace hcsdk

void SDKHIKConnect::WriteFetchLine(const SDKHIKConnect* core) noexcept {
  try {
    WriteDebugLog(" s_rerConnectreturn %ld", AddressNumber(core));
  } catch (...) {
    // A diagnostic line that cannot be written is dropped.
  }
}

std::shared_ptr<SDKHIKConnect> SDKHIKConnect::Acquire() {
  kvs::CoreGate* gate = Slot().Current();
  if (gate == nullptr || !gate->Enter()) return nullptr;
  auto* core = static_cast<SDKHIKConnect*>(gate->Core());
  LogFetch(core);
  try {
    return std::shared_ptr<SDKHIKConnect>(core, [gate](SDKHIKConnect*) { gate->Leave(); });
  } catch (...) {
    gate->Leave();
    throw;
  }
}

SDKHIKConnect* SDKHIKConnect::Instance() noexcept {
  kvs::CoreGate* gate = Slot().Current();
  if (gate == nullptr) return nullptr;
  auto* core = static_cast<SDKHIKConnect*>(gate->Core());
  LogFetch(core);
  return core;
}

void SDKHIKConnect::UnInitAndDestroy() {
  kvs::CoreSlot& slot = Slot();
  std::unique_lock<kvs::SlotLock> serial(slot.ShutDownLock(), std::try_to_lock);
  if (!serial.owns_lock()) return;  // the shut-down running finishes the job
  kvs::CoreGate* gate = slot.Current();
  if (gate == nullptr) return;
  auto* core = static_cast<SDKHIKConnect*>(gate->Core());
  LogFetch(core);
  core->BeginClosing();
  gate->Close(kvs::HostCallbackScope::OwnCallsOn(core), std::chrono::milliseconds(kShutDownWaitMs));
  // The workers end before the library stops: a query or a progress poll still running would
  // otherwise call the library after NET_DVR_Cleanup (and leave its search open there).
  core->StopWorkers();
  core->DetachFromLibrary();
  const bool stopped = core->UnInitNetSDK();
  slot.Detach(gate);
  gate->Release(!stopped);
  // The core is destroyed here, or when the last call still using it returns.
}

namespace {
// The core whose worker routine runs on this thread (null on every other thread). A marker of its
// own rather than QThread::currentThread(), which would give a host thread a Qt thread object.
thread_local const SDKHIKConnect* t_workerOf = nullptr;
}  // namespace

void SDKHIKConnect::SetWorkerOf(const SDKHIKConnect* core) { t_workerOf = core; }

bool SDKHIKConnect::IsOwnThread() const { return t_workerOf == this; }

void SDKHIKConnect::BeginClosing() {
  kvs::MutexLocker lock(&m_workerMutex);
  m_closing.store(true);
}

bool SDKHIKConnect::StartWorker(CMyThread& worker, CMyThread::Routine routine, void* argument) {
  kvs::MutexLocker lock(&m_workerMutex);
  if (m_closing.load()) return false;
  worker.wait();  // a worker that has given up its work may still be on its way out
  worker.SetWork(routine, argument);
  worker.Start();
  return true;
}

void SDKHIKConnect::StopWorkers() {
  m_queryThread.RequestStop();
  m_downloadThread.RequestStop();
  // A worker that shuts the adapter down from within its own host callback cannot wait for
  // itself; the core is then destroyed by a helper thread once that worker has left.
  if (IsOwnThread()) return;
  m_queryThread.wait();
  m_downloadThread.wait();
}

// What the library holds of the core or of the host's callbacks through it. The host's callbacks
// are cleared too, so that a library whose clean-up fails reaches nobody through a kept core.
// Talks call the host directly: they are stopped here too.
void SDKHIKConnect::DetachFromLibrary() {
  StopOpenTalks();
  std::map<int32_t, std::unique_ptr<hcsdk::RealPlayContext>> views;
  std::map<int32_t, std::unique_ptr<hcsdk::PlaybackContext>> playbacks;
  {
    kvs::MutexLocker lock(&m_streamMutex);
    // A view a stop has claimed is left to that stop: its vendor handle may already belong to a
    // newer view, which a second stop of the handle would reach. A view still opening is left to
    // its start, which finds the core closing and closes it again.
    for (auto it = m_realPlayMap.begin(); it != m_realPlayMap.end();) {
      if (it->second->stopping || it->second->opening) {
        ++it;
        continue;
      }
      views.emplace(it->first, std::move(it->second));
      it = m_realPlayMap.erase(it);
    }
    // The same for playbacks and downloads.
    for (auto it = m_playbackMap.begin(); it != m_playbackMap.end();) {
      const bool claimed = it->second->download ? it->second->stopClaimed : it->second->stopping;
      if (it->second->opening || claimed) {
        ++it;
        continue;
      }
      playbacks.emplace(it->first, std::move(it->second));
      it = m_playbackMap.erase(it);
    }
  }
  for (auto& view : views) CloseView(view.first, std::move(view.second));
  for (auto& playback : playbacks) {
    if (playback.second->download) {
      if (!playback.second->stoppedByAdapter) traced::NET_DVR_StopGetFile(playback.first);  // else closed already
    } else {
      ClosePlayback(playback.first, std::move(playback.second));
    }
  }
  // Every login is taken out of the table and logged out here; a Logout or an undone login that
  // finds its record gone leaves the session to this (one logout per session: the library hands
  // a login id to the next session once it is logged out).
  std::map<int32_t, std::shared_ptr<hcsdk::LoginRecord>> logins;
  {
    kvs::MutexLocker lock(&m_loginMutex);
    logins.swap(m_loginMap);
  }
  for (const auto& login : logins) {
    traced::NET_DVR_CloseAlarmChan(login.second->alarmHandle);
    traced::NET_DVR_Logout(login.first);
  }
  {
    kvs::MutexLocker lock(&m_messageMutex);
    m_messageCallback = nullptr;
    m_messageUser = nullptr;
    m_eventCallback = nullptr;
    m_eventUser = nullptr;
  }
  if (m_messageCallbackSet.exchange(false)) traced::NET_DVR_SetDVRMessageCallBack(nullptr, nullptr);
}

void SDKHIKConnect::CloseView(LONG liveHandle, std::unique_ptr<hcsdk::RealPlayContext> context) {
  if (traced::NET_DVR_StopRealPlay(liveHandle) != 0) return;  // the library calls no more: freed here
  context->callback.store(nullptr);
  kvs::MutexLocker lock(&m_streamMutex);
  m_retiredViews.push_back(std::move(context));
}

std::unique_ptr<hcsdk::PlaybackContext> SDKHIKConnect::TakePlaybackEntry(LONG vendorHandle, int32_t port) {
  kvs::MutexLocker lock(&m_streamMutex);
  auto it = m_playbackMap.find(vendorHandle);
  if (it == m_playbackMap.end() || it->second->port != port) return nullptr;
  if (it->second->download ? it->second->stopClaimed : it->second->stopping) return nullptr;  // a stop has claimed it
  std::unique_ptr<hcsdk::PlaybackContext> taken = std::move(it->second);
  m_playbackMap.erase(it);
  return taken;
}

bool SDKHIKConnect::InitSDK(int32_t adapterTag) {
  kvs::trace::SetVendorCalls(kvs::trace::SwitchOn(kvs::ReadSetting(hcsdk::kTraceVendorCallsSetting)));
  bool started = traced::NET_DVR_Init() != 0;
  traced::NET_DVR_SetConnectTime(2000, 1);   // wait 2000 ms for a connection, one try
  traced::NET_DVR_SetReconnect(30000, 1);    // reconnect automatically every 30000 ms
  m_adapterTag = adapterTag;
  if (started) m_started.store(true);
  return started;
}

// The vendor library stops every stream before NET_DVR_Cleanup returns, so no data callback
// runs on this core once it is destroyed; when it answers failure, the core is kept.
bool SDKHIKConnect::UnInitNetSDK() {
  kvs::diag::Line("SDKHIKConnect::UnInitNetSDK()");
  m_cleanupBegun.store(true);
  const bool stopped = traced::NET_DVR_Cleanup() != 0;
  kvs::diag::Line("SDKHIKConnect::UnInitNetSDK()--end");
  return stopped;
}

std::shared_ptr<hcsdk::LoginRecord> SDKHIKConnect::FindLogin(int32_t loginId) {
  kvs::MutexLocker lock(&m_loginMutex);
  auto it = m_loginMap.find(loginId);
  return it == m_loginMap.end() ? nullptr : it->second;
}

int32_t SDKHIKConnect::MapChannel(int32_t loginId, int32_t c, hcsdk::ChannelUse use) {
  auto record = FindLogin(loginId);
  return hcsdk::MapChannelIn(record.get(), c, use);
}

int32_t SDKHIKConnect::LiveHandleOf(const hcsdk::LoginRecord& record, int32_t c) {
  if (c < 0 || c >= hcsdk::kLiveSlots) return hcsdk::kEmptySlot;
  kvs::MutexLocker lock(&m_streamMutex);
  return record.liveHandles[static_cast<size_t>(c)];
}

// ---------------------------------------------------------------------------------------------
// Exports hcsdk refuses: false, and no argument is looked at.

bool SDKHIKConnect::GetDevConfig(int32_t, int32_t, int32_t, int32_t, void*, void*, int32_t, int32_t, int32_t, uint8_t) {
  return false;
}
bool SDKHIKConnect::SetDevConfig(int32_t, int32_t, int32_t, int32_t, void*, int32_t, int32_t, uint8_t) { return false; }
bool SDKHIKConnect::IoControl(int32_t, int32_t, int32_t, int32_t) { return false; }
bool SDKHIKConnect::InitP2PServerAddress(const char*, int32_t, const char*, const char*, int32_t) { return false; }
bool SDKHIKConnect::MouseClick(KvsLong, void*) { return false; }
