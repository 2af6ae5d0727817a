// LAN device search over Sadp: the answers arrive on the library's thread while the host's call
// waits, and are copied to the host at the end. One search runs at a time; a second one waits
// for the first to finish. Answers are not de-duplicated.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "common/diag.h"
#include "hcsdk/core.h"
#include "hcsdk/hcsdk_settings.h"

using hcsdk::WriteDebugLog;

namespace {

constexpr const char* kOfferedUser = "admin";
constexpr DWORD kAutoRequestSeconds = 15;
// Bytes of the answer's texts taken over: the description and the hardware address.
constexpr size_t kDescriptionBytes = 24;
constexpr size_t kMacBytes = 20;

// The core whose search runs, from the library's start to its stop: the library's answers carry
// no user value, and the core that asked is the one to fill (also when Kvs_UnInitSDK has already
// detached it), never one fetched or created on the library's thread.
std::atomic<SDKHIKConnect*> s_searchingCore{nullptr};

long AddressNumber(const void* pointer) { return static_cast<long>(reinterpret_cast<intptr_t>(pointer)); }

template <size_t N>
void CopyText(char (&out)[N], const char* text, size_t limit) {
  size_t n = 0;
  while (n < limit && n < N - 1 && text[n] != '\0') ++n;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

bool SDKHIKConnect::SearchDevice(DevSearchInfo* devices, int* count, int32_t waitMs) {
  if (devices == nullptr || count == nullptr) return false;  // nowhere to report what is found
  const QByteArray password = kvs::ReadSetting(hcsdk::kDefaultPasswordSetting).toUtf8();
  {
    std::unique_lock<kvs::Mutex> lock(m_searchMutex);
    m_searchIdle.wait(lock, [this] { return !m_searchBusy; });
    m_searchBusy = true;
    m_DeviceIndex = 0;
    std::memset(m_devSearchInfo, 0, sizeof m_devSearchInfo);
    // Exactly this search's setting, zero after it: nothing of an earlier, longer one is left.
    std::memset(m_searchPassword, 0, sizeof m_searchPassword);
    CopyText(m_searchPassword, password.constData(), sizeof m_searchPassword);
  }
  auto finish = [this] {
    {
      kvs::MutexLocker lock(&m_searchMutex);
      // The secret is kept no longer than the search needs it: the copy offered and the copies in
      // the kept results (the host has its own).
      std::memset(m_searchPassword, 0, sizeof m_searchPassword);
      for (DevSearchInfo& entry : m_devSearchInfo) std::memset(entry.password, 0, sizeof entry.password);
      m_searchBusy = false;
    }
    m_searchIdle.notify_one();
  };

  s_searchingCore.store(this);
  if (!traced::SADP_Start_V30(&SDKHIKConnect::DEVICE_FIND_CALLBACK, 0, nullptr)) {
    s_searchingCore.store(nullptr);
    if (count != nullptr) *count = 0;
    finish();
    return false;
  }
  traced::SADP_SetAutoRequestInterval(kAutoRequestSeconds);
  CMyThread::Sleep(static_cast<unsigned long>(std::max(waitMs, 0)));
  kvs::diag::Line("SADP_Stop--before\n");
  bool stopped = traced::SADP_Stop() != 0;
  if (!stopped) kvs::diag::Line("SADP_Stop---error\n");
  s_searchingCore.store(nullptr);  // the library calls no answer back once it has stopped
  {
    kvs::MutexLocker lock(&m_searchMutex);
    if (devices != nullptr)
      std::memcpy(devices, m_devSearchInfo, static_cast<size_t>(m_DeviceIndex) * sizeof(DevSearchInfo));
    if (count != nullptr) *count = m_DeviceIndex;
  }
  finish();
  return stopped;
}

void SADP_CALLBACK SDKHIKConnect::DEVICE_FIND_CALLBACK(const SADP_DEVICE_INFO* info, void* /*user*/) {
  SDKHIKConnect* core = s_searchingCore.load();
  if (core == nullptr) return;  // no search of ours runs
  WriteDebugLog("DEVICE_FIND_CALLBACK %ld", AddressNumber(core));
  if (info != nullptr) core->FillSearchEntry(*info);
}

// The entry m_DeviceIndex, under the search lock only for the entry it fills; with all 100
// filled the answer is dropped.
void SDKHIKConnect::FillSearchEntry(const SADP_DEVICE_INFO& info) {
  int32_t kind = hcsdk::DeviceKindOf(static_cast<int32_t>(info.dwDeviceType));
  kvs::MutexLocker lock(&m_searchMutex);
  if (m_DeviceIndex < 0 || m_DeviceIndex >= KVS_SEARCH_MAX_DEVICES) return;
  DevSearchInfo* entry = &m_devSearchInfo[m_DeviceIndex];
  WriteDebugLog("DEVICE_FIND_CALLBACK m_devSearchInfo %ld", AddressNumber(m_devSearchInfo));
  WriteDebugLog("DEVICE_FIND_CALLBACK m_DeviceIndex %ld", static_cast<long>(m_DeviceIndex));
  WriteDebugLog("DEVICE_FIND_CALLBACK pCurDevSearchInfo %ld", AddressNumber(entry));
  bool fallback = kind == KVS_DEVKIND_DVR;
  if (fallback) kvs::diag::Line("wo hao xiang yao beng le");
  entry->deviceKind = kind;
  if (fallback) kvs::diag::Line("wo  beng le");
  entry->adapterTag = m_adapterTag;
  entry->port = static_cast<int32_t>(info.dwPort);
  CopyText(entry->label, info.szDevDesc, kDescriptionBytes);
  CopyText(entry->ipAddress, info.szIPv4Address, sizeof info.szIPv4Address);
  CopyText(entry->macAddress, info.szMAC, kMacBytes);
  CopyText(entry->userName, kOfferedUser, sizeof entry->userName);
  std::memcpy(entry->password, m_searchPassword, sizeof entry->password);
  ++m_DeviceIndex;
}
