// The adapter core of kvsdk: one SDKKvConnect per process holds every table, stored callback
// and worker thread of the adapter. Every export enters it (kvs::CoreCall on kvsdk::Slot()) and
// forwards to one of its operations; the vendor library calls back into it through the
// trampolines, with the core as their user value.
//
// Locks: each table has its own mutex, and one more guards the registered host callbacks. No
// code path holds two of them at once, and no host callback is made under one: what is needed
// is copied under the lock and the call is made after it is released. The stream table is read
// by the vendor threads without a lock (common/stream_directory.h); its writers hold its lock.
//
// The operations are grouped by area; each area has its own source file (named at the group).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/cmythread.h"
#include "common/stream_directory.h"
#include "common/sync.h"
#include "contract/kvs_contract.h"
#include "kvsdk/open_objects.h"
#include "kvsdk/vendor/netsdk_module.h"
#include "kvsdk/vendor_calls.h"
#include "kvsdk/vendor/npcmpimon_tsp.h"

// ---------------------------------------------------------------------------------------------
// Records kept in the core's tables

// A live stream's host callback and user value, as Kvs_StartRealPlay registered them.
struct RealDataSink {
  RealDataCallback callback = nullptr;
  void* user = nullptr;
};

// The last alarm states of one login: one block of 32 channel bytes (1 active, 0 inactive) per
// alarm class. A login with no table reads as all zero.
struct AlarmStateTable {
  static constexpr int kBlocks = 10;
  static constexpr int kChannels = 32;
  uint8_t blocks[kBlocks][kChannels] = {};
};
static_assert(sizeof(AlarmStateTable) == 320, "AlarmStateTable is 10 blocks of 32 bytes");

// P2P bookkeeping of one device, kept by value in the device-record table.
struct GoolinkInfo {
  char deviceText[64] = {};          // address or device id given to Kvs_LoginDevice
  int32_t loginHandle = 0;           // current login, 0 = none
  int32_t mappedPort = 0;            // local port of the relay port mapping, 0 = none
  int32_t linkState = -24;           // -24 never mapped, 0 mapped, -1 last login failed
  int32_t loginType = 0;             // 3, 5 or 6
  int32_t reserved80[2] = {0, 0};    // read by no operation
  int32_t reserved88[2] = {-1, -1};  // read by no operation
};
static_assert(sizeof(GoolinkInfo) == 96, "GoolinkInfo is 96 bytes");
static_assert(offsetof(GoolinkInfo, loginHandle) == 64, "GoolinkInfo.loginHandle");
static_assert(offsetof(GoolinkInfo, mappedPort) == 68, "GoolinkInfo.mappedPort");
static_assert(offsetof(GoolinkInfo, linkState) == 72, "GoolinkInfo.linkState");
static_assert(offsetof(GoolinkInfo, loginType) == 76, "GoolinkInfo.loginType");
static_assert(offsetof(GoolinkInfo, reserved80) == 80, "GoolinkInfo.reserved80");
static_assert(offsetof(GoolinkInfo, reserved88) == 88, "GoolinkInfo.reserved88");

// The relay port mapping a login holds: the relay service that made it and the local port. Kept
// per login handle, whatever the device record says, so that the login's logout deletes it on
// that service even when the service was replaced meanwhile, the login type keeps no record
// (0x13) or a later login of the same device id has overwritten the record.
struct RelayMapping {
  NpcDnpService service = nullptr;
  int port = 0;
};

// A mapping whose deletion the relay refused, kept for another try at a later deletion or at the
// shut-down, kRelayDeletionTries tries in all (relay.cpp).
constexpr int kRelayDeletionTries = 3;
struct RefusedDeletion {
  RelayMapping mapping;
  int triesLeft = 0;
};

// A registered host callback with its user value, copied out of the core as one pair.
template <class Callback>
struct CallbackTarget {
  Callback callback = nullptr;
  void* user = nullptr;
};

// ---------------------------------------------------------------------------------------------

class SDKKvConnect : public CMyThread {
 public:
  SDKKvConnect();
  // Stops the core's own thread and the query thread (each stops within the time its routine
  // takes to notice the stop request), then frees the tables.
  ~SDKKvConnect() override;

  SDKKvConnect(const SDKKvConnect&) = delete;
  SDKKvConnect& operator=(const SDKKvConnect&) = delete;

  // True when the calling thread is one of the core's own threads (its own, the query thread).
  bool IsOwnThread() const;

  // ---- Start-up and shut-down (core.cpp) -----------------------------------------------------

  // Kvs_InitSDK: stores the tag, starts the vendor library with the event and alarm
  // trampolines, sets the client identification; true when the library started.
  bool InitSDK(int adapterTag);
  // Kvs_UnInitSDK's vendor part (kvsdk::ShutDownCore, once no other call is inside): logs out
  // and releases a held cloud service, stops the workers, detaches what the library holds of the core (streams, the alarm and status
  // callbacks), stops the talks, playbacks and downloads still open, and clears the host's callbacks, then stops the Ali module and the library. False
  // when NetCleanup failed: the library may still reach the core, which is then never destroyed.
  bool UnInitSDK();
  // Shut-down has begun: long waits end, and an operation that handed the core or a new object to
  // the library while it began undoes that and answers its failure value.
  void BeginClosing();
  bool Closing() const { return m_closing.load(); }
  // Waits up to `ms`; false (at once) when the core starts closing before that.
  bool WaitUnlessClosing(int ms);
  // The library was handed the core after the shut-down had begun, in a way that cannot be
  // undone (start-up racing a shut-down): the core is never destroyed.
  bool KeptForever() const { return m_keptForever.load(); }
  // The tag of Kvs_InitSDK, copied into every DevSearchInfo.
  int AdapterTag() const { return m_adapterTag.load(); }

  // ---- Host callbacks (core.cpp) -------------------------------------------------------------

  // Kind 0 stores the MessageCallback, kind 3 the EventCallback; other kinds change nothing.
  void SetMessageCallback(int kind, KvsAnyCallback callback, void* user);
  // Stores the pair and hands it to the vendor library too; answers 0.
  int SetDevStatusChangeCallback(DevStatusCallback callback, void* user);
  // Kvs_QueryRecrodFile's callback, replaced by every query that starts.
  void SetRecordQueryTarget(RecordQueryCallback callback, void* user);

  CallbackTarget<MessageCallback> MessageTarget() const;
  CallbackTarget<EventCallback> EventTarget() const;
  CallbackTarget<DevStatusCallback> StatusTarget() const;
  CallbackTarget<RecordQueryCallback> RecordQueryTarget() const;

  // ---- Vendor trampolines: events (core.cpp), alarms (alarms.cpp) ----------------------------

  // Registered with NetInit: hands the three event words to the EventCallback.
  static void KVS_STDCALL EventTrampoline(int word1, int word2, int word3, void* user);
  // Registered with SetAlarmCallback: runs the alarm path; answers 1.
  static int KVS_STDCALL AlarmTrampoline(int loginHandle, NetAlarmInfo* alarm, int recordSize,
                                         void* user);
  // The alarm path: turns a vendor alarm into a MessageCallback call with the alarm class's
  // block of channel states, keeping the states per login. Writes the active flag back into
  // the record's state word.
  void OnAlarm(int loginHandle, NetAlarmInfo& alarm);

  // ---- Tables (tables.cpp); each operation takes its table's lock once ----------------------

  // Stream table: stream handle -> host sink. FindStream is the data path's one lookup: it takes
  // no lock (the vendor threads of every stream read the table side by side).
  void StoreStream(int streamHandle, const RealDataSink& sink);
  bool FindStream(int streamHandle, RealDataSink* sink) const { return m_streams.Find(streamHandle, sink); }
  void RemoveStream(int streamHandle);
  // Removes the entry and answers whether it was there: of a stop and an undo racing for one
  // stream, only the one that took the entry closes it at the library.
  bool TakeStream(int streamHandle);

  // Alarm-state table: login handle -> last states.
  AlarmStateTable ReadAlarmStates(int loginHandle) const;  // all zero when absent
  void StoreAlarmStates(int loginHandle, const AlarmStateTable& table);
  void RemoveAlarmStates(int loginHandle);
  // Sets one channel byte of one block of a login's table (creating it) and copies that block
  // out, as one step under the lock.
  void UpdateAlarmState(int loginHandle, int block, int channel, uint8_t state,
                        uint8_t blockOut[AlarmStateTable::kChannels]);

  // Device-record table: device text -> GoolinkInfo; records are never removed.
  // By device text: copies the record and answers 0, or answers -1 (record untouched).
  int FindGoolinkInfo(const char* deviceText, GoolinkInfo* record) const;
  // By login handle: the first record in key order with that handle; 0, or -1 when none.
  int FindGoolinkInfoByLogin(int loginHandle, GoolinkInfo* record) const;
  // Inserts the record under the text or replaces the one there.
  void StoreGoolinkInfo(const char* deviceText, const GoolinkInfo& record);

  // Relay-mapping table: login handle -> the mapping that login holds, and the mappings whose
  // deletion the relay refused. Once the shut-down has closed the table (CloseRelayMappings)
  // nothing more is kept: the store and the keep answer false, and the caller deletes or gives up.
  bool StoreRelayMapping(int loginHandle, const RelayMapping& mapping);
  // Removes the login's entry and copies it out; false when the login holds no mapping.
  bool TakeRelayMapping(int loginHandle, RelayMapping* mapping);
  bool KeepRefusedDeletion(const RefusedDeletion& refused);
  std::vector<RefusedDeletion> TakeRefusedDeletions();
  // The shut-down's part: from now on nothing is kept; answers the refused deletions. The logins'
  // entries are then taken one by one (no allocation on the way out).
  std::vector<RefusedDeletion> CloseRelayMappings();
  bool TakeAnyRelayMapping(RelayMapping* mapping);

  // ---- Device login and logout (login.cpp) ---------------------------------------------------

  int LoginDevice(const char* address, int port, const char* userName, const char* password,
                  DevLoginInfo* info, int* errorCode, int loginType);
  bool Logout(int loginHandle);

  // ---- Live view, key frame and talk (live.cpp) ----------------------------------------------

  int StartRealPlay(int loginHandle, int channel, int streamType, int ignored4,
                    RealDataCallback callback, void* user, int* errorCode);
  bool StopRealPlay(int streamHandle, int ignored2, int ignored3);
  // Attached to every stream: one stream-table lookup, then the host's RealDataCallback with
  // the block's type, data and length, outside the lock. Answers 1.
  static int KVS_STDCALL RealDataTrampoline(int streamHandle, NetRealData* data, void* user);
  bool MakeKeyFrame(int loginHandle, int channel, int streamType);
  int StartTalk(int loginHandle, int ignored2, TalkDataCallback callback, void* user);
  bool StopTalk(int talkHandle, int ignored2);
  bool SendTalkData(int talkHandle, const uint8_t* data, int length);
  int AudioEnableSend(int handle, uint8_t enable);

  // ---- P2P relay, device state and pre-linking (relay.cpp) -----------------------------------

  // KVS_InitP2PServerAddress type 2 and type 3 (the export dispatches on the type).
  void SetSecondaryServer(const char* address, int port, const char* text);
  int SetRelayServer(const char* address, const char* userName, const char* password);
  // Maps a local port to the device through the relay service: 0 = mapped (*mapping holds the
  // service and the local port, the record is set), positive = failure code or the record's
  // existing login handle, negative = the relay service's own failure answer.
  int GetHSP2PIPPort(const char* deviceId, GoolinkInfo* record, RelayMapping* mapping);
  int HS_GerDevState(DevStateEntry* devices, int count);
  int AddPreLink(const char* deviceId);
  // The relay log: the routine of the core's own thread, appending the relay service's log
  // text to "flow.txt" every 50 ms until the core asks it to stop.
  static int KVS_STDCALL RelayLogRoutine(void* core);

  // The relay and secondary server settings as stored (the relay password left out).
  struct RelaySettingsCopy {
    std::string relayAddress;
    int relayPort = 0;
    std::string relayUser;
    std::string secondaryAddress;
    int secondaryPort = 0;
    std::string secondaryText;
  };
  RelaySettingsCopy RelaySettings() const;

  // ---- Record query (query.cpp) --------------------------------------------------------------

  // Starts the search on the query thread: 0, or -1 while a search is still running (its
  // callback and user value stay in place). Once the running search's callback has begun the next
  // search is accepted (from within that callback too) and runs when the callback has returned.
  int QueryRecordFile(const RecordQuery* query, RecordQueryCallback callback, void* user);
  // True while the query thread works: a search, its callback, a search started meanwhile.
  bool QueryRunning() const;

  // ---- Playback and download (playback.cpp) --------------------------------------------------

  int PlaybackByRecordFile(int loginHandle, int ignored2, const RecordFileInfo* file,
                           int vendorArg, PlayDataCallback callback, void* user);
  int DownLoadByRecordFile(int loginHandle, int channel, const RecordFileInfo* file,
                           const char* destinationPath, DownloadProgressCallback callback,
                           void* user);
  int PlaybackByTime(int loginHandle, int channel, int startTime, int endTime, int vendorArg,
                     PlayDataCallback callback, void* user, int ignored8, int extraSelector);
  int DownLoadByTime(int loginHandle, int channel, int startTime, int endTime, int recordType,
                     int vendorArg6, uint8_t vendorFlag7, int vendorArg8, int vendorArg9,
                     int vendorArg10);
  bool PlaybackControl(int playbackHandle, int mode, int value, int zero4, int zero5);
  bool PausePlayback(int playbackHandle, int ignored2, int ignored3, uint8_t pause);
  bool StopPlayback(int playbackHandle, int ignored2, int ignored3);
  bool StopDownLoad(int downloadHandle, int ignored2, int ignored3);
  bool SeekPlayBack(int playbackHandle, int timeValue, int fileValue, int ignored4,
                    int ignored5);

  // ---- PTZ control (ptz.cpp) -----------------------------------------------------------------

  // In the export layer's order: login, PTZ command, channel, cruise routes (unused here),
  // parameters, 0, a flag (export argument 6 was 1), export argument 7.
  bool SendPtzCtrl(int loginHandle, int command, int channel, CruiseRoute* routes,
                   PtzParam* param, int zero6, bool flag, uint8_t ignored8);

  // ---- LAN device search (search.cpp) --------------------------------------------------------

  bool SearchDevice(DevSearchInfo* devices, int* count, int waitMs);

  // ---- Cloud account and device list (cloud.cpp) ---------------------------------------------

  bool LoginKvUser(const char* userName, const char* password);
  bool GetKvDevList(KvsOpaqueArg account, int pageIndex, int pageSize, CloudDevInfo* devices,
                    int* count);
  bool Importend();
  int LoginUser(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3);
  int GetDeviceList(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3);
  int LoginAliUser(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3);
  int GetAliDeviceList(KvsOpaqueArg arg1);
  int Registered(KvsOpaqueArg arg1);
  int UserRegCheck(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3);
  int ForgetPwd(KvsOpaqueArg arg1);
  int ForgetPwdCheck(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3);
  int AddDevice(KvsOpaqueArg arg1, KvsOpaqueArg arg2);
  int DecDevice(KvsOpaqueArg arg1);
  int DeviceEdit(KvsOpaqueArg arg1, KvsOpaqueArg arg2);
  int DeviceShare(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3, KvsOpaqueArg arg4);

  // ---- Upgrade, time sync, IO control, mouse click (upgrade.cpp) ------------------------------

  int Upgrade(int loginHandle, const char* firmwarePath, int vendorArg3, int vendorArg4,
              int vendorArg5);
  int CheckUpgradeFromServer(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3);
  int StartUpgradeFromServer(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3,
                             KvsOpaqueArg arg4);
  bool SynDeviceTime(int loginHandle);
  bool IoControl(int ignored1, int ignored2, int ignored3, int ignored4);
  bool MouseClick(KvsLong loginHandle, void* clickRecord);

  // ---- Configuration (configuration.cpp, over the dispatch of config/) -----------------------

  // The export layer's values: login, 0, command, channel, condition, host record, 0, wait,
  // sub-kind, raw.
  bool GetDevConfig(int loginHandle, int zero2, int command, int channel, void* condition,
                    void* record, int zero7, int waitMs, int subKind, uint8_t raw);
  // login, 0, command, channel, host record, 0, option, raw.
  bool SetDevConfig(int loginHandle, int zero2, int command, int channel, void* record,
                    int zero6, int option, uint8_t raw);
  int SetConfigOverNet(int command, int ignored2, void* record, int recordSize, int ignored5);

 private:
  // Fields in the core's documented order; the two locks beyond the three tables follow them.
  MessageCallback m_messageCallback = nullptr;  // these callback pairs: m_callbackLock
  void* m_messageUser = nullptr;
  // The stream table; 0 is no stream handle (the library's answer for a refused RealPlay). The
  // vendor threads read it without a lock; host threads change it under m_streamLock.
  kvs::StreamDirectory<RealDataSink> m_streams{0};
  kvs::Mutex m_streamLock;
  mutable kvs::Mutex m_alarmLock;              // guards m_alarmStates
  std::map<int, AlarmStateTable> m_alarmStates;
  mutable kvs::Mutex m_recordLock;             // guards m_deviceRecords
  std::map<std::string, GoolinkInfo, std::less<>> m_deviceRecords;
  mutable kvs::Mutex m_mappingLock;            // guards m_relayMappings (and the refused deletions)
  std::map<int, RelayMapping> m_relayMappings;
  CMyThread m_queryThread;                    // one record query at a time
  EventCallback m_eventCallback = nullptr;
  void* m_eventUser = nullptr;
  RecordQueryCallback m_recordQueryCallback = nullptr;
  void* m_recordQueryUser = nullptr;
  std::atomic<int> m_adapterTag{0};
  std::atomic<int> m_firmwareVersionGate{-1};  // -1 not yet known, then 1 or 0
  char m_secondaryServerAddress[256] = {};     // relay fields: relay.cpp
  int m_secondaryServerPort = 0;
  char m_secondaryServerText[256] = {};
  char m_relayServerAddress[256] = {};
  int m_relayServerPort = 0;
  char m_relayUser[64] = {};
  char m_relayPassword[64] = {};
  std::atomic<NpcDnpService> m_relayServiceHandle{nullptr};  // created under m_relayServiceLock
  void* m_hshttpHandle = nullptr;              // cloud service (cloud.cpp): m_cloudLock
  DevStatusCallback m_statusCallback = nullptr;
  void* m_statusUser = nullptr;

  mutable kvs::Mutex m_callbackLock;      // guards the message, event, record-query, status pairs
                                          // and the pending query
  RecordQuery m_pendingQuery = {};        // copy of the host's query for the query thread
  bool m_queryActive = false;             // a search started and its callback has not begun
  bool m_queryPending = false;            // a search started that the query thread has not taken
  bool m_queryThreadBusy = false;         // the query routine runs (it takes pending searches)

  // The query thread's routine (argument: the core) and the search it runs (query.cpp).
  static int KVS_STDCALL QueryRoutine(void* core);
  void RunQuery(const RecordQuery& query, CallbackTarget<RecordQueryCallback> target);

  mutable kvs::Mutex m_relayServiceLock;  // serialises the creation of the relay service; guards
                                          // the relay and secondary server settings
  std::atomic<bool> m_closing{false};     // set when the core is shut down: long waits end; the
                                          // query thread starts only while it is clear
                                          // (m_callbackLock)
  std::atomic<bool> m_keptForever{false};
  std::atomic<bool> m_cleanupBegun{false};  // set just before NetCleanup
  bool m_alarmCallbackSet = false;        // SetAlarmCallback was handed the core (m_callbackLock)
  bool m_statusCallbackSet = false;       // the library has the host's status callback (m_callbackLock)
  // The logins, talks, playbacks and downloads the library opened for the host, from the start
  // that succeeded to the stop or logout that succeeded, and the ends of them running
  // (kvsdk/open_objects.h): the shut-down stops and logs out what the host left open before
  // NetCleanup, and a stop or an undone start does not return while another end still lets the
  // object deliver.
  kvsdk::OpenObjects m_objects;
  // A handle the library opened, remembered; or 0 (the object ended again by `end`) when the
  // shut-down has begun meanwhile.
  int KeepOpened(kvsdk::ObjectKind kind, int handle, int loginHandle, kvsdk::OpenObjects::EndFn end) {
    return m_objects.KeepOpened(kind, handle, loginHandle, [this] { return Closing(); }, end);
  }
  // The vendor part of a logout (alarm channel, logout, the relay mapping, the device record):
  // whether the library logged the device out; *alarmChannelClosed whether its alarm channel
  // closed.
  bool LogoutAtLibrary(int loginHandle, bool* alarmChannelClosed);
  // Shut-down steps (core.cpp).
  void StopWorkers();
  void DetachFromLibrary();
  void EndOpenedObjects(const std::vector<kvsdk::OpenObject>& opened, bool logins);
  mutable kvs::Mutex m_cloudLock;         // guards m_hshttpHandle and serialises its service's calls
  mutable kvs::Mutex m_stateQueryLock;    // one state query at a time on the relay service's list
  std::vector<RefusedDeletion> m_refusedDeletions;  // m_mappingLock
  bool m_mappingsReleased = false;        // the shut-down closed the mapping table (m_mappingLock)
  // Whether the last check found the current relay service connecting, and since when it has
  // been found so (m_relayServiceLock): one connecting for the whole connect bound is replaced.
  bool m_relayConnecting = false;
  std::chrono::steady_clock::time_point m_relayConnectingSince{};
  // Waits that end early when the core starts closing (WaitUnlessClosing).
  std::mutex m_closingWaitLock;
  std::condition_variable m_closingWake;

  // Relay helpers (relay.cpp). The relay service: the current one while it is connected or has
  // been connecting for less than the connect bound; else a new one. For the state query
  // also waited for until it is connected. What happened, for the caller's diagnostic lines.
  struct RelayConnection {
    enum Failure { kNone, kNoBestServer, kNoService, kNotConnected };
    NpcDnpService service = nullptr;  // null on failure
    Failure failure = kNone;
    bool askedBestServer = false;     // GetBestSrv was called (and a service created after it)
    char bestAddress[32] = {};
    int bestAnswer = 0;
  };
  RelayConnection ConnectRelayService(bool forStateQuery);
  // Polls the connection's service until it is connected (bounded; ends at shut-down). Called
  // with m_relayServiceLock held.
  RelayConnection WaitForRelayConnection(RelayConnection c);
  // Deletes a mapping on the service that made it; a refusal is kept for another try. Each call
  // also tries again the deletions refused before (relay.cpp).
  void DeleteRelayMapping(const RelayMapping& mapping);
  // A refused deletion with tries left is kept; else it is given up (a diagnostic line).
  void KeepForAnotherTry(const RefusedDeletion& refused);
  // Shut-down: deletes every mapping still held, the refused ones included (relay.cpp).
  void ReleaseRelayMappings();
  // Login bookkeeping of a failed or undone login, and the deletion of the port mapping it
  // made (login.cpp).
  void RecordFailedLogin(const char* address, int loginType, GoolinkInfo& record, const RelayMapping& mapping);
  // Shut-down's part of the cloud service: a held service is logged out and released, and no
  // login creates another on this core (cloud.cpp).
  void ReleaseCloudService();
};

namespace kvs {
class CoreSlot;
}

namespace kvsdk {

// The process's current core, created on first use (exactly once also when first calls race).
// The exports enter it through kvs::CoreCall (common/core_gate.h): no lock on the way in.
extern kvs::CoreSlot g_coreSlot;
inline kvs::CoreSlot& Slot() noexcept { return g_coreSlot; }

// The current core as one call in flight (created when there is none): the reference holds the
// call until it is dropped. Null while the core is being shut down.
std::shared_ptr<SDKKvConnect> ObtainCore();

// Kvs_UnInitSDK: takes the current core (creating one when there is none) and shuts it down:
// closes it to new calls (they answer their failure values), waits up to kShutDownWait for the
// calls inside, stops the library through it (SDKKvConnect::UnInitSDK) and detaches it, so that
// the next export creates a fresh core. The core is destroyed once the last call still inside has
// returned, never when NetCleanup failed. On one of the core's own threads (a host callback on the
// query thread called Kvs_UnInitSDK) a helper thread destroys it, so that the core never waits
// for the thread it runs on. A Kvs_UnInitSDK that arrives while another runs returns at once.
void ShutDownCore();
constexpr int kShutDownWaitMs = 2000;

// For tests: the number of cores created in this process, the number not yet destroyed, and
// the current core (null when there is none; creates nothing).
int CoresCreated();
int CoresAlive();
std::shared_ptr<SDKKvConnect> CurrentCore();

}  // namespace kvsdk
