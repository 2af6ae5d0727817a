// The HS relay: server settings (KVS_InitP2PServerAddress types 2 and 3), the relay service
// connection (created under one lock), port mapping for relay logins (GetHSP2PIPPort), online
// states of device lists (KVS_HS_GerDevState), pre-linking, and the relay log that the core's
// own thread appends to "flow.txt".
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/checked_alloc.h"
#include "common/cmythread.h"
#include "common/core_gate.h"
#include "common/diag.h"
#include "common/vendor_out_record.h"
#include "common/platform/shared_append.h"
#include "common/sync.h"
#include "kvsdk/core.h"
#include "kvsdk/text_time.h"
#include "kvsdk/vendor/npcmpimon_tsp.h"

namespace {

constexpr int kRelayServerPort = 8888;
constexpr int kServiceMode = NPC_DNP_SERVICE_MODE;  // device-id mappings
constexpr int kMappedChannel = NPC_DNP_MAPPED_CHANNEL;
constexpr int kMappingWaitMs = 20000;
constexpr int kStateQueryWaitMs = 5000;
constexpr int kConnectPollMs = 200;
constexpr int kConnectLimitMs = 10000;    // the state query gives up waiting for the connection
constexpr int kLogMaxLength = 1024;
constexpr int kLogWaitMs = 5000;
constexpr int kLogPauseMs = 50;
constexpr std::size_t kLogTextSize = 5120;
constexpr const char* kLogFile = "flow.txt";

static_assert(sizeof(DevStateEntry) == sizeof(NpcDnpDevStateItem) &&
                  offsetof(DevStateEntry, onlineState) == offsetof(NpcDnpDevStateItem, state),
              "a DevStateEntry is handed to the relay service as its device state item");

const NpcDnpDevStateItem* AsItem(const DevStateEntry& entry) {
  return reinterpret_cast<const NpcDnpDevStateItem*>(&entry);
}

// Copies text into a field when it fits with its terminating zero; false (field unchanged) when not.
bool CopyWhole(char* field, std::size_t size, const char* text) {
  if (text == nullptr) return false;
  std::size_t n = strnlen(text, size);
  if (n >= size) return false;
  std::memcpy(field, text, n + 1);
  return true;
}

void AppendLog(const char* text) {
  std::FILE* file = kvs::platform::OpenSharedAppend(kLogFile);
  if (file == nullptr) {
    std::fputs("cannot open file\n", stdout);
    return;
  }
  std::fputs(text, file);
  std::fputs("\n", file);
  std::fclose(file);
}

}  // namespace

// ---- Server settings ------------------------------------------------------------------------

void SDKKvConnect::SetSecondaryServer(const char* address, int port, const char* text) {
  if (address == nullptr || *address == '\0') return;
  kvs::MutexLocker lock(&m_relayServiceLock);
  kvsdk::CopyCut(m_secondaryServerAddress, sizeof m_secondaryServerAddress, address);
  kvsdk::CopyCut(m_secondaryServerText, sizeof m_secondaryServerText, text);
  m_secondaryServerPort = port;
}

int SDKKvConnect::SetRelayServer(const char* address, const char* userName, const char* password) {
  // Values longer than their fields would reach the server cut short: all are refused together.
  if (address == nullptr || userName == nullptr || password == nullptr || strnlen(address, 256) >= 256 ||
      strnlen(userName, 64) >= 64 || strnlen(password, 64) >= 64)
    return -1;
  kvs::MutexLocker lock(&m_relayServiceLock);
  CopyWhole(m_relayServerAddress, sizeof m_relayServerAddress, address);
  CopyWhole(m_relayUser, sizeof m_relayUser, userName);
  CopyWhole(m_relayPassword, sizeof m_relayPassword, password);
  m_relayServerPort = kRelayServerPort;
  // A service created earlier stays in use; the settings take effect when it is created again.
  return -1;
}

SDKKvConnect::RelaySettingsCopy SDKKvConnect::RelaySettings() const {
  kvs::MutexLocker lock(&m_relayServiceLock);
  RelaySettingsCopy copy;
  copy.relayAddress = m_relayServerAddress;
  copy.relayPort = m_relayServerPort;
  copy.relayUser = m_relayUser;
  copy.secondaryAddress = m_secondaryServerAddress;
  copy.secondaryPort = m_secondaryServerPort;
  copy.secondaryText = m_secondaryServerText;
  return copy;
}

// ---- The relay service ----------------------------------------------------------------------

SDKKvConnect::RelayConnection SDKKvConnect::ConnectRelayService(bool forStateQuery) {
  RelayConnection c;
  kvs::MutexLocker lock(&m_relayServiceLock);
  // A service still connecting is in use: operations arriving in its connect window share it
  // (the port mapping waits for the connection; the state query waits below). A service that has
  // no server is replaced, and so is one found connecting for the whole connect bound (since its
  // creation, or since a check first found it connecting again after it had connected): it does
  // not get through. A reconnection shorter than that keeps the service, which the relay library
  // cannot release. The mappings made on a replaced service are deleted on it by the logins that
  // made them.
  NpcDnpService current = m_relayServiceHandle.load();
  const int state = current != nullptr ? traced::NPC_F_MPI_MON_DNP_CheckSrvConnState(current) : NPC_DNP_CONN_NONE;
  const auto now = std::chrono::steady_clock::now();
  if (state != NPC_DNP_CONN_CONNECTING) {
    m_relayConnecting = false;
  } else if (!m_relayConnecting) {
    m_relayConnecting = true;
    m_relayConnectingSince = now;
  }
  const bool stuck = state == NPC_DNP_CONN_CONNECTING &&
                     now - m_relayConnectingSince >= std::chrono::milliseconds(kConnectLimitMs);
  if (state == NPC_DNP_CONN_CONNECTED || (state == NPC_DNP_CONN_CONNECTING && !stuck)) {
    c.service = current;
    if (state == NPC_DNP_CONN_CONNECTED || !forStateQuery) return c;
    return WaitForRelayConnection(c);
  }

  c.askedBestServer = true;
  int bestPort = 0;
  kvs::VendorOutBlock<sizeof c.bestAddress> best;
  c.bestAnswer = traced::NPC_F_MPI_MON_DNP_GetBestSrv(m_relayServerAddress, static_cast<uint16_t>(m_relayServerPort),
                                              reinterpret_cast<char*>(best.data()), &bestPort);
  std::memcpy(c.bestAddress, best.data(), sizeof c.bestAddress);
  c.bestAddress[sizeof c.bestAddress - 1] = '\0';
  if (forStateQuery && c.bestAnswer != 0) {
    c.service = nullptr;
    c.failure = RelayConnection::kNoBestServer;
    return c;
  }
  c.service = traced::NPC_F_MPI_MON_DNP_CreateDevNetPortServer(c.bestAddress, static_cast<uint16_t>(bestPort), m_relayUser,
                                                       m_relayPassword, kServiceMode);
  m_relayServiceHandle.store(c.service);  // the service offers no release of an earlier one
  m_relayConnecting = true;
  m_relayConnectingSince = std::chrono::steady_clock::now();
  if (c.service == nullptr) {
    c.failure = RelayConnection::kNoService;
    return c;
  }
  if (!forStateQuery) return c;
  return WaitForRelayConnection(c);
}

SDKKvConnect::RelayConnection SDKKvConnect::WaitForRelayConnection(RelayConnection c) {
  // The state query waits for the connection under the creation lock, which its caller holds, so
  // that queries arriving meanwhile wait for this service instead of creating another (logins
  // wait for the lock, then find the service connected). The wait is bounded and ends when the
  // core is shut down.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectLimitMs);
  while (traced::NPC_F_MPI_MON_DNP_CheckSrvConnState(c.service) != NPC_DNP_CONN_CONNECTED) {
    if (m_closing.load() || std::chrono::steady_clock::now() >= deadline) {
      c.service = nullptr;
      c.failure = RelayConnection::kNotConnected;
      return c;
    }
    CMyThread::Sleep(kConnectPollMs);
  }
  m_relayConnecting = false;
  return c;
}

// ---- Deleting port mappings -----------------------------------------------------------------

namespace {

bool DeletedOnItsService(const RelayMapping& mapping) {
  return traced::NPC_F_MPI_MON_DNP_DelPort(mapping.service, static_cast<uint16_t>(mapping.port)) == 0;
}

}  // namespace

void SDKKvConnect::KeepForAnotherTry(const RefusedDeletion& refused) {
  if (refused.triesLeft <= 0)
    kvs::diag::Printf("DelPort %d refused %d times: given up", refused.mapping.port, kRelayDeletionTries);
  else if (!KeepRefusedDeletion(refused))
    kvs::diag::Printf("DelPort %d refused at shut-down: given up", refused.mapping.port);
}

void SDKKvConnect::DeleteRelayMapping(const RelayMapping& mapping) {
  // A relay that refuses a deletion may accept it later: each deletion also gives those refused
  // before their next try, and the shut-down their last, so a refusal costs a bounded number of
  // calls and the mapping stays on the relay only when every try was refused.
  const bool refused = !DeletedOnItsService(mapping);
  const std::vector<RefusedDeletion> earlier = TakeRefusedDeletions();
  if (refused) KeepForAnotherTry({mapping, kRelayDeletionTries - 1});
  for (const RefusedDeletion& r : earlier)
    if (!DeletedOnItsService(r.mapping)) KeepForAnotherTry({r.mapping, r.triesLeft - 1});
}

void SDKKvConnect::ReleaseRelayMappings() {
  // The relay service has no release call, and its handle goes with the core: every mapping still
  // held (logins the host never logged out, refused deletions) is deleted now or never.
  const std::vector<RefusedDeletion> refused = CloseRelayMappings();
  RelayMapping mapping;
  while (TakeAnyRelayMapping(&mapping))
    if (!DeletedOnItsService(mapping)) kvs::diag::Printf("DelPort %d refused at shut-down: given up", mapping.port);
  for (const RefusedDeletion& r : refused)
    if (!DeletedOnItsService(r.mapping)) kvs::diag::Printf("DelPort %d refused at shut-down: given up", r.mapping.port);
}

int SDKKvConnect::GetHSP2PIPPort(const char* deviceId, GoolinkInfo* record, RelayMapping* mapping) {
  const RelayConnection c = ConnectRelayService(false);
  // The diagnostic lines of the connection, written once the creation lock is released.
  if (c.askedBestServer) {
    kvs::diag::Printf("IP__%s", c.bestAddress);
    kvs::diag::Printf("GetError%d", c.bestAnswer);
  }
  if (c.failure == RelayConnection::kNoService) kvs::diag::Line("m_hsHandle error");
  if (c.service == nullptr) return 1;

  int result = 0;
  if (record->linkState >= 0 && record->linkState <= 2 && record->loginHandle != 0) {
    result = record->loginHandle;  // the device is logged in through an existing mapping
  } else {
    uint16_t port = 0;
    const int answer = traced::NPC_F_MPI_MON_DNP_AddPortByChNo(c.service, deviceId, kMappedChannel, &port, kMappingWaitMs);
    if (answer == 0) {
      mapping->service = c.service;
      mapping->port = port;
      record->mappedPort = port;
      record->linkState = 0;
      kvsdk::CopyCut(record->deviceText, sizeof record->deviceText, deviceId);
    } else {
      kvs::diag::Printf("nReturn error %d", answer);
    }
    result = answer;
  }
  kvs::diag::Printf("the port is :%d", record->mappedPort);
  return result;
}

int SDKKvConnect::HS_GerDevState(DevStateEntry* devices, int count) {
  if (devices == nullptr && count > 0) return KVS_DEVSTATE_RELAY_UNREACHABLE;  // no entries to ask for
  const RelayConnection c = ConnectRelayService(true);
  if (c.failure == RelayConnection::kNoBestServer) kvs::diag::Line("GetBestSrv error");
  if (c.failure == RelayConnection::kNoService) kvs::diag::Line("m_hsHandle error");
  if (c.service == nullptr) return KVS_DEVSTATE_RELAY_UNREACHABLE;
  NpcDnpService service = c.service;
  const std::size_t entries = count > 0 ? static_cast<std::size_t>(count) : 0;
  auto states = kvs::NewArrayOrNull<int>(entries);
  if (states == nullptr) return KVS_DEVSTATE_RELAY_UNREACHABLE;

  {
    // The service has one device list: filling it, the query and reading the answers are one
    // step, so that queries on other threads neither clear nor extend it in between.
    kvs::MutexLocker lock(&m_stateQueryLock);
    traced::NPC_F_MPI_MON_DNP_DevState_ClearList(service);
    for (std::size_t i = 0; i < entries; ++i) traced::NPC_F_MPI_MON_DNP_DevState_AddDev(service, AsItem(devices[i]));
    int answered = 0;
    traced::NPC_F_MPI_MON_DNP_DevState_RequQueryDevState(service, &answered, kStateQueryWaitMs);
    for (std::size_t i = 0; i < entries; ++i)
      traced::NPC_F_MPI_MON_DNP_DevState_GetDevState(service, AsItem(devices[i]), &states[i]);
    traced::NPC_F_MPI_MON_DNP_DevState_ClearList(service);
  }
  // The changes reach the host on the caller's thread, with no lock held.
  for (std::size_t i = 0; i < entries; ++i) {
    if (states[i] == devices[i].onlineState) continue;
    devices[i].onlineState = states[i];
    const CallbackTarget<DevStatusCallback> target = StatusTarget();
    // The host may shut the adapter down from within: that shut-down does not wait for this call.
    const kvs::HostCallbackScope inCallback(this);
    if (target.callback != nullptr) target.callback(&devices[i], states[i], target.user);
  }
  return KVS_DEVSTATE_DONE;
}

int SDKKvConnect::AddPreLink(const char* deviceId) {
  if (deviceId == nullptr) return -1;  // no device to pre-link
  return traced::NetSdk_AddPreLink(deviceId);
}

// ---- Relay log ------------------------------------------------------------------------------

int KVS_STDCALL SDKKvConnect::RelayLogRoutine(void*) {
  // Runs on the core's own thread until the core asks it to stop: at most one round after that.
  while (!CMyThread::IsStopRequested()) {
    int32_t block = 0;
    char text[kLogTextSize] = {};
    traced::NPC_F_MPI_MON_DNP_GetLogData(kLogMaxLength, &block, text, kLogWaitMs);
    text[kLogTextSize - 1] = '\0';
    AppendLog(text);
    if (!CMyThread::SleepUnlessStopped(kLogPauseMs)) break;
  }
  return 0;
}
