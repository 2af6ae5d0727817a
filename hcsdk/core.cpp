// SDKHIKConnect: creation and access through s_rerConnect, start-up and shut-down of the vendor
// library, the channel numbering and device kinds shared by the areas, and the exports that
// hcsdk answers without doing anything.
#include "hcsdk/core.h"

#include <cstdarg>
#include <cstdio>
#include <thread>

#include "common/diag.h"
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
  // In the 32-bit arithmetic of the register it comes in: the host may pass any value.
  if (record == nullptr) return static_cast<int32_t>(static_cast<uint32_t>(c) + static_cast<uint32_t>(fallback.noRecordOffset));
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

kvs::Mutex s_rerConnectMutex;

// The current core, shared with every call still using it. Never destroyed: a core may outlive
// the statics.
std::shared_ptr<SDKHIKConnect>& CurrentCore() {
  static auto* current = new std::shared_ptr<SDKHIKConnect>;
  return *current;
}

long AddressNumber(const void* pointer) { return static_cast<long>(reinterpret_cast<intptr_t>(pointer)); }

// Deleter of the core, run by whoever drops the last reference. On one of the core's workers (a
// host callback called Kvs_UnInitSDK or the export that held the core last) the destruction would
// wait for the very thread it runs on: a helper thread destroys the core once that worker has left.
void DestroyCore(SDKHIKConnect* core) {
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

std::shared_ptr<SDKHIKConnect> SDKHIKConnect::Acquire() {
  std::shared_ptr<SDKHIKConnect> core;
  bool created = false;
  {
    kvs::MutexLocker lock(&s_rerConnectMutex);
    std::shared_ptr<SDKHIKConnect>& current = CurrentCore();
    if (current == nullptr) {
      current = std::shared_ptr<SDKHIKConnect>(new SDKHIKConnect, &DestroyCore);
      created = true;
    }
    core = current;
  }
  if (created) WriteDebugLog(" s_rerConnect new %ld", AddressNumber(core.get()));
  WriteDebugLog(" s_rerConnectreturn %ld", AddressNumber(core.get()));
  return core;
}

SDKHIKConnect* SDKHIKConnect::Instance() { return Acquire().get(); }

void SDKHIKConnect::UnInitAndDestroy() {
  std::shared_ptr<SDKHIKConnect> core = Acquire();
  // The workers end before the library stops: a query or a progress poll still running would
  // otherwise call the library after NET_DVR_Cleanup (and leave its search open there).
  core->StopWorkers();
  core->UnInitNetSDK();
  {
    kvs::MutexLocker lock(&s_rerConnectMutex);
    std::shared_ptr<SDKHIKConnect>& current = CurrentCore();
    if (current == core) current.reset();
  }
  // The core is destroyed here, or when the last call still using it returns.
}

namespace {
// The core whose worker routine runs on this thread (null on every other thread). A marker of its
// own rather than QThread::currentThread(), which would give a host thread a Qt thread object.
thread_local const SDKHIKConnect* t_workerOf = nullptr;
}  // namespace

void SDKHIKConnect::SetWorkerOf(const SDKHIKConnect* core) { t_workerOf = core; }

bool SDKHIKConnect::IsOwnThread() const { return t_workerOf == this; }

void SDKHIKConnect::StopWorkers() {
  m_queryThread.RequestStop();
  m_downloadThread.RequestStop();
  // A worker that shuts the adapter down from within its own host callback cannot wait for
  // itself; the core is then destroyed by a helper thread once that worker has left.
  if (IsOwnThread()) return;
  m_queryThread.wait();
  m_downloadThread.wait();
}

bool SDKHIKConnect::InitSDK(int32_t adapterTag) {
  bool started = NET_DVR_Init() != 0;
  NET_DVR_SetConnectTime(2000, 1);   // wait 2000 ms for a connection, one try
  NET_DVR_SetReconnect(30000, 1);    // reconnect automatically every 30000 ms
  m_adapterTag = adapterTag;
  return started;
}

// The vendor library stops every stream before NET_DVR_Cleanup returns, so no data callback
// runs on this core once it is destroyed.
void SDKHIKConnect::UnInitNetSDK() {
  kvs::diag::Line("SDKHIKConnect::UnInitNetSDK()");
  NET_DVR_Cleanup();
  kvs::diag::Line("SDKHIKConnect::UnInitNetSDK()--end");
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
