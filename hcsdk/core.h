// The adapter core of hcsdk: SDKHIKConnect, the one instance every export forwards to (held in
// s_rerConnect), with its tables and the operations behind the exports. The operations are
// defined in one file per area: core.cpp (creation, start-up, shut-down, channel numbering,
// refusals), login.cpp, live.cpp (live view, key frames, talk), ptz.cpp, query.cpp (record
// query), search.cpp (LAN device search), alarms.cpp (alarms and time sync) and playback.cpp
// (playback and download).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/cmythread.h"
#include "common/core_gate.h"
#include "common/diag.h"
#include "common/open_handles.h"
#include "common/sync.h"
#include "contract/kvs_contract.h"
#include "hcsdk/handle_pool.h"
#include "hcsdk/vendor/hcnetsdk.h"
#include "hcsdk/vendor/sadp.h"
#include "hcsdk/vendor_calls.h"

namespace hcsdk {

// Host channel indexes 0..63 remember the live view open on them, for PTZ.
constexpr int kLiveSlots = 64;
// A liveHandles slot without a live view (0 is a valid vendor handle).
constexpr int32_t kEmptySlot = -1;

// One logged-in device. Everything but liveHandles is written before the record is stored and
// never changes; liveHandles is read and written under the core's stream lock only.
struct LoginRecord {
  LoginRecord() { liveHandles.fill(kEmptySlot); }

  std::array<int32_t, kLiveSlots> liveHandles;  // vendor live-view handle per host channel
  int32_t alarmHandle = -1;                     // NET_DVR_SetupAlarmChan's answer
  char ip[32] = {};                             // login address, cut to 31 characters
  int32_t analogCount = 0;                      // byChanNum
  int32_t ipCount = 0;                          // byIPChanNum
  int32_t firstAnalog = 0;                      // byStartChan
  int32_t firstIp = 0;                          // byStartDChan
  // Under m_loginMutex: the login has succeeded and its number is on its way to the host. Alarms
  // reach the host only for such a login, never for one whose start a shut-down undoes.
  bool ready = false;
};

// One open live view, under its vendor handle in m_realPlayMap. It is also the user value the
// library hands back with every block of the view: made before the open, freed only once the
// vendor's stop has returned. callback, user and port never change after the open.
struct RealPlayContext {
  // Cleared only when the view is retired (CloseView): the data path reads it without a lock.
  std::atomic<RealDataCallback> callback{nullptr};
  void* user = nullptr;
  int32_t port = 0;                   // host number of the live view
  std::weak_ptr<LoginRecord> login;   // the device whose liveHandles slot may hold this view
  int slot = -1;                      // that slot, -1 when the view is not recorded
  // Under the stream lock. A view whose start has not returned is no stop's to take (the host
  // has no number for it yet); a view one stop has claimed is that stop's alone, from the
  // vendor's stop of its own vendor handle until its context is freed.
  bool opening = true;
  bool stopping = false;
};

// The speed level PlaybackControl compares with before a playback's first call (docs/settings.md).
constexpr int32_t kInitialSpeedLevel = 0;

// One open playback or download, under its vendor handle in m_playbackMap (playbacks and
// downloads share the vendor's numbering). A playback's context is the user value the library
// hands back with every block (OnVendorPlayData): its callback, user and port never change once
// the data path is attached, but for the callback, cleared when a playback that cannot be stopped
// is retired.
struct PlaybackContext {
  std::atomic<PlayDataCallback> playCallback{nullptr};  // playbacks
  DownloadProgressCallback progressCallback = nullptr;  // downloads
  void* user = nullptr;
  int32_t kind = 0;         // kPlaybackByFile, or kPlaybackByTimeOrDownload
  uint32_t total = 0;       // seek divisor: file size, seconds of the range, or 100
  int32_t port = 0;         // host number
  bool download = false;
  bool completed = false;   // a download whose -1 has been reported
  // Under the stream lock: its start has not returned, so no stop takes it (the host has no number
  // for it yet, and the start still calls the library with its vendor handle).
  bool opening = true;
  // Downloads: a stop of the vendor download is under way or done (claimed under the stream lock
  // by StopDownLoad or by the worker giving up on the download), and whether the worker's stop
  // succeeded, so that the host's StopDownLoad needs no vendor call. Playbacks: one StopPlayback
  // has claimed it and alone calls the library's stop of its vendor handle.
  bool stopping = false;
  bool stoppedByAdapter = false;
  // Downloads: one StopDownLoad has claimed it, alone stops it at the library and takes it back
  // by its identity (the library hands the vendor number, and the adapter the host number, to
  // the next objects meanwhile).
  bool stopClaimed = false;
  // Downloads: since when the library has not answered a position in 0..100 (epoch: it answers).
  std::chrono::steady_clock::time_point unreadableSince{};
  int32_t speedLevel = kInitialSpeedLevel;  // playbacks: the level of the last PlaybackControl
};

struct QueryJob;  // query.cpp: one started record query

constexpr int32_t kPlaybackByFile = 0;
constexpr int32_t kPlaybackByTimeOrDownload = 1;


// Record query: at most this many files a query, and how long a search that keeps answering
// "still searching" is polled before what was found is delivered.
constexpr int kMaxQueryResults = 60;
constexpr std::chrono::milliseconds kQueryPollLimit{30000};

// A download whose position the library cannot tell (no answer in 0..100) for this long in a row
// is stopped and its reports end with -1. Longer than the library's reconnect interval (30 s), during
// which a position may be missing for a while.
constexpr std::chrono::milliseconds kDownloadPositionLimit{60000};

// What MapChannel answers for a host channel beyond the device's channels, and for a login id
// without a record; each operation that maps channels has its own rule.
enum class ChannelUse { kLiveView, kPtz, kRecordQuery, kPlaybackByTime };

// What MapChannelIn answers for a host channel that has no device channel number: no device has it,
// so the vendor refuses it.
constexpr int32_t kNoDeviceChannel = -1;
// Device channel number of host channel index c on a device (record may be null).
int32_t MapChannelIn(const LoginRecord* record, int32_t c, ChannelUse use);
// Device kind (KvsDeviceKind 4, 2 or 1) of a vendor device-type code.
int32_t DeviceKindOf(int32_t typeCode);
// Host error code of a refused login for the vendor's error code.
int32_t LoginErrorCode(DWORD vendorCode);
// Record query types: the vendor's dwFileType for a host record type, and the host's record type
// byte for a vendor byFileType.
DWORD VendorFileTypeFor(int32_t hostRecordType);
uint8_t HostFileTypeOf(BYTE vendorFileType);
// Message code of a vendor dwAlarmType.
int32_t MessageCodeOf(DWORD alarmType);
// The seek position: value / total in floating point, truncated (0 when total is 0).
DWORD SeekPosition(uint32_t value, uint32_t total);
// Local calendar time of a time_t value (its low 32 bits, unsigned).
NET_DVR_TIME TimeToDvrTime(int32_t seconds);
// printf-style diagnostic line through a 256-byte buffer.
void WriteDebugLog(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The process's current core and its gate (common/core_gate.h), reached by SDKHIKConnect::Slot.
extern kvs::CoreSlot g_coreSlot;

}  // namespace hcsdk

class SDKHIKConnect {
 public:
  SDKHIKConnect();
  ~SDKHIKConnect();
  SDKHIKConnect(const SDKHIKConnect&) = delete;
  SDKHIKConnect& operator=(const SDKHIKConnect&) = delete;

  // s_rerConnect: the one instance, created on first use (also when first uses race). The exports
  // enter it through kvs::CoreCall on Slot() (common/core_gate.h): a mark in the thread's own
  // slot, and the fetch's diagnostic line only when diagnostics are on (LogFetch).
  static kvs::CoreSlot& Slot() noexcept { return hcsdk::g_coreSlot; }
  // " s_rerConnectreturn %ld" with the instance's address, when diagnostics are on. The check is
  // inline: with diagnostics off an export pays a few loads for it and nothing else.
  static void LogFetch(const SDKHIKConnect* core) noexcept {
    if (kvs::diag::Enabled()) WriteFetchLine(core);
  }
  static void WriteFetchLine(const SDKHIKConnect* core) noexcept;
  // For tests: the instance as one call in flight (null while it is being shut down), and its
  // bare pointer, valid until the next Kvs_UnInitSDK.
  static std::shared_ptr<SDKHIKConnect> Acquire();
  static SDKHIKConnect* Instance() noexcept;
  // Kvs_UnInitSDK: closes the instance to new calls (they answer their failure values), waits up
  // to kShutDownWaitMs for the calls inside, stops the workers, detaches what the library holds of
  // the core (views, talks, playbacks, downloads, alarm channels, the message callback), runs
  // UnInitNetSDK, and detaches the instance so that the next call creates a fresh one. The core is
  // destroyed once the last call inside has returned, never when NET_DVR_Cleanup failed.
  // Called on one of the core's workers (from a host callback), the destruction is left to a
  // helper thread, so that the core never waits for the thread it runs on. A Kvs_UnInitSDK that
  // arrives while another runs returns at once.
  static void UnInitAndDestroy();
  static constexpr int kShutDownWaitMs = 2000;
  // True when the calling thread is one of the core's workers (record query, download progress).
  bool IsOwnThread() const;
  // Shut-down has begun: no worker starts, and an operation that opened a vendor object meanwhile
  // closes it again and answers its failure value.
  bool Closing() const { return m_closing.load(); }
  // The library was handed the core after the shut-down began in a way that cannot be undone:
  // the core is never destroyed.
  bool KeptForever() const { return m_keptForever.load(); }

  // Start-up and shut-down of the vendor library. The core serves logins only once InitSDK has
  // started the library on it, whatever the library's own state (a library whose clean-up failed
  // is still started, for one).
  bool InitSDK(int32_t adapterTag);
  bool Started() const { return m_started.load(); }
  // False when NET_DVR_Cleanup failed.
  bool UnInitNetSDK();

  // login.cpp
  int32_t LoginDevice(const char* address, int port, const char* user, const char* password, DevLoginInfo* info,
                      int* error, int unused);
  bool Logout(int32_t login);

  // talk.cpp: Kvs_StartTalk and Kvs_StopTalk, the talk handle kept from the start to its stop,
  // over the vendor calls StartTalk and StopTalk (live.cpp).
  int32_t OpenTalk(int32_t login, int32_t unused, TalkDataCallback callback, void* user);
  bool CloseTalk(int32_t talk, int32_t unused);

  // live.cpp
  int32_t StartRealPlay(int32_t login, int32_t channel, int32_t streamType, int32_t unused, RealDataCallback callback,
                        void* user, int* error);
  bool StopRealPlay(int32_t live, int32_t unused2, int32_t unused3);
  bool MakeKeyFrame(int32_t login, int32_t channel, int32_t streamType);
  int32_t StartTalk(int32_t login, int32_t unused, TalkDataCallback callback, void* user);
  bool StopTalk(int32_t talk, int32_t unused);
  bool SendTalkData(int32_t talk, const uint8_t* data, int32_t length);

  // ptz.cpp. Arguments as the export layer reorders them: login, command, channel, cruise
  // array, PtzParam, 0, the flag of argument 6, argument 7 (the last three are not used).
  bool PtzCmdCtrl(int32_t login, int32_t command, int32_t channel, CruiseRoute* routes, PtzParam* param,
                  int32_t zero, bool flag, uint8_t unused);

  // Exports hcsdk answers with false without looking at their arguments.
  bool GetDevConfig(int32_t login, int32_t zero2, int32_t command, int32_t channel, void* condition, void* record,
                    int32_t zero7, int32_t waitMs, int32_t subKind, uint8_t raw);
  bool SetDevConfig(int32_t login, int32_t zero2, int32_t command, int32_t channel, void* record, int32_t zero6,
                    int32_t option, uint8_t raw);
  bool IoControl(int32_t a1, int32_t a2, int32_t a3, int32_t a4);
  bool InitP2PServerAddress(const char* address, int32_t port, const char* user, const char* password,
                            int32_t serverType);
  static bool MouseClick(KvsLong login, void* clickRecord);

  // query.cpp
  int32_t QueryRecrodFile(const RecordQuery* query, RecordQueryCallback callback, void* user);

  // playback.cpp
  int32_t PlaybackByRecordFile(int32_t login, int32_t unused2, const RecordFileInfo* file, int32_t unused4,
                               PlayDataCallback callback, void* user);
  int32_t DownLoadByRecordFile(int32_t login, int32_t channel, const RecordFileInfo* file, const char* path,
                               DownloadProgressCallback callback, void* user);
  int32_t PlaybackByTime(int32_t login, int32_t channel, int32_t start, int32_t end, int32_t unused5,
                         PlayDataCallback callback, void* user, int32_t unused8, int32_t unused9);
  bool PlaybackControl(int32_t playback, int32_t step, int32_t value, int32_t zero4, int32_t zero5);
  bool PausePlayback(int32_t playback, int32_t unused2, int32_t unused3, uint8_t pause);
  bool StopPlayback(int32_t playback, int32_t unused2, int32_t unused3);
  bool StopDownLoad(int32_t download, int32_t unused2, int32_t unused3);
  bool SeekPlayBack(int32_t handle, int32_t timeValue, int32_t fileValue, int32_t unused4, int32_t unused5);

  // search.cpp
  bool SearchDevice(DevSearchInfo* devices, int* count, int32_t waitMs);

  // alarms.cpp
  void SetMessageCallback(int32_t kind, KvsAnyCallback callback, void* user);
  bool SynDeviceTime(int32_t login);

  // Internals, also for the tests.
  hcsdk::HandlePool& Ports() { return m_ports; }
  // The device's record, or null; the record stays valid while the caller holds it.
  std::shared_ptr<hcsdk::LoginRecord> FindLogin(int32_t loginId);
  int32_t MapChannel(int32_t loginId, int32_t c, hcsdk::ChannelUse use);
  // Vendor live-view handle in slot c of the device's liveHandles (kEmptySlot when none).
  int32_t LiveHandleOf(const hcsdk::LoginRecord& record, int32_t c);
  int32_t AdapterTag() const { return m_adapterTag; }
  // The message trampoline the core registers with the library, for the fuzz target.
  static MSGCallBack MessageTrampoline() { return &SDKHIKConnect::OnVendorMessage; }
  // True from a started record query until its worker has called back and closed the search.
  bool QueryRunning() const { return m_queryBusy.load(); }
  // How long a search that keeps answering "still searching" is polled (kQueryPollLimit).
  void SetQueryPollLimit(std::chrono::milliseconds limit) { m_queryPollLimit = limit; }
  // How long a download without a readable position is polled (kDownloadPositionLimit).
  void SetDownloadPositionLimit(std::chrono::milliseconds limit) { m_downloadPositionLimit = limit.count(); }
  // The progress path: one progress poll of a download. -1 without a download under the vendor
  // handle; 1 when the poll found it complete; else 0.
  int32_t PollDownloadProgress(LONG vendorHandle);

 private:
  // Stream data of every live view, on vendor threads; user is the view's RealPlayContext.
  static void HCNET_CALLBACK OnVendorRealData(LONG liveHandle, DWORD dataType, BYTE* block, DWORD size, void* user);
  // Alarm and event messages of the logged-in devices, on vendor threads; user is the core.
  static BOOL HCNET_CALLBACK OnVendorMessage(LONG command, char* senderAddress, char* alarm, DWORD length, void* user);

  // Playback data of every playback, on vendor threads; user is the playback's PlaybackContext.
  static void HCNET_CALLBACK OnVendorPlayData(LONG playHandle, DWORD dataType, BYTE* block, DWORD size, void* user);
  // The answers of a device search, on the Sadp thread.
  static void SADP_CALLBACK DEVICE_FIND_CALLBACK(const SADP_DEVICE_INFO* info, void* user);
  // Marks the calling thread as running a worker routine of core (null: none), for IsOwnThread.
  static void SetWorkerOf(const SDKHIKConnect* core);
  static int KVS_STDCALL QueryRecordThreadProc(void* job);
  static int KVS_STDCALL DownloadProgressThreadProc(void* core);

  bool ReadCruiseRoutes(int32_t loginId, int32_t deviceChannel, CruiseRoute* routes);
  // A progress poll that found no readable position: stops the download at the vendor once it has
  // had none for m_downloadPositionLimit; true when it did (playback.cpp).
  bool GiveUpUnreadableDownload(LONG vendorHandle, int32_t port, int position);
  // Shut-down steps (core.cpp): marks the core closing (under m_workerMutex, so that no worker
  // starts afterwards); asks both workers to stop and waits until they have ended; closes every
  // view, talk, playback and download, every alarm channel and login, and clears the message
  // callback, so that a library whose clean-up fails holds nothing of the core's.
  void BeginClosing();
  void StopWorkers();
  void DetachFromLibrary();
  // Stops every talk still open at the library (talk.cpp).
  void StopOpenTalks();
  // Takes a playback's context out of m_playbackMap or m_displacedPlaybacks by its identity.
  // Called under the stream lock.
  std::unique_ptr<hcsdk::PlaybackContext> TakePlaybackContext(LONG vendorHandle, const hcsdk::PlaybackContext* playback);
  // Stops a playback taken out of its table at the vendor: freed once the stop has succeeded,
  // else silenced and kept in m_retiredPlaybacks for as long as the core lives.
  void ClosePlayback(LONG vendorHandle, std::unique_ptr<hcsdk::PlaybackContext> context);
  // Takes a view's context out of the live table or the displaced views, found by its identity
  // (the vendor handle may belong to a newer view by now). Called under the stream lock.
  std::unique_ptr<hcsdk::RealPlayContext> TakeLiveContext(LONG liveHandle, const hcsdk::RealPlayContext* view);
  // Stops a view taken out of the table at the vendor. Its context is the user value the library
  // hands back with every block: freed once the stop has succeeded, else silenced and kept in
  // m_retiredViews for as long as the core lives.
  void CloseView(LONG liveHandle, std::unique_ptr<hcsdk::RealPlayContext> context);
  // A playback's or download's entry, taken out of its table unless a stop has claimed the
  // playback; the caller frees it only after the library's stop has returned (the library may
  // deliver until then).
  std::unique_ptr<hcsdk::PlaybackContext> TakePlaybackEntry(LONG vendorHandle, int32_t port);
  // Starts a worker unless the shut-down has begun; false then.
  bool StartWorker(CMyThread& worker, CMyThread::Routine routine, void* argument);
  void RunQuery(hcsdk::QueryJob& job);
  void WatchDownloads();
  // Opens the bookkeeping of a vendor playback or download and starts its transfer; 0 (and the
  // vendor object closed again) without a free host number.
  int32_t AddPlayback(LONG vendorHandle, std::unique_ptr<hcsdk::PlaybackContext> context);
  // A playback opened by the vendor: its bookkeeping (AddPlayback), the data path attached and
  // the playback started; its host number, or 0 (the playback closed again) when any step fails.
  int32_t StartPlayback(LONG vendorHandle, PlayDataCallback callback, void* user, int32_t kind, uint32_t total);
  void FillSearchEntry(const SADP_DEVICE_INFO& info);

  kvs::Mutex m_loginMutex;  // guards m_loginMap
  std::map<int32_t, std::shared_ptr<hcsdk::LoginRecord>> m_loginMap;  // vendor login id -> record

  kvs::Mutex m_messageMutex;  // guards the host's callback pairs of SetMessageCallback
  MessageCallback m_messageCallback = nullptr;
  void* m_messageUser = nullptr;
  EventCallback m_eventCallback = nullptr;  // stored, never called
  void* m_eventUser = nullptr;

  std::map<int32_t, std::unique_ptr<hcsdk::RealPlayContext>> m_realPlayMap;  // vendor live handle -> context
  std::vector<std::unique_ptr<hcsdk::RealPlayContext>> m_retiredViews;  // views the library may still reach
  // Contexts of views whose vendor handle a newer view was given while their stop was still in
  // the library (a block may still be in delivery to them): each is freed by its own stop once the
  // library's stop of its own vendor handle has returned, or with the core.
  std::vector<std::unique_ptr<hcsdk::RealPlayContext>> m_displacedViews;
  std::map<int32_t, std::unique_ptr<hcsdk::PlaybackContext>> m_playbackMap;  // vendor play handle -> context
  // Playbacks as the views above: displaced by a newer playback under their vendor handle while
  // their stop was still in the library (freed by that stop), or retired after a failed stop.
  // Downloads a stop has claimed are displaced the same way (that stop takes them back).
  std::vector<std::unique_ptr<hcsdk::PlaybackContext>> m_displacedPlaybacks;
  std::vector<std::unique_ptr<hcsdk::PlaybackContext>> m_retiredPlaybacks;
  // m_streamMutex guards m_realPlayMap, m_retiredViews, m_displacedViews, the liveHandles of every
  // LoginRecord, m_playbackMap (with each playback's speed level), m_displacedPlaybacks,
  // m_retiredPlaybacks, m_progressWatching and m_reportingHandle; m_reportDone wakes a
  // StopDownLoad that waits for a progress report in flight.
  kvs::CacheLineMutex m_streamMutex;
  std::condition_variable_any m_reportDone;
  bool m_progressWatching = false;   // the download worker runs or has been started
  LONG m_reportingHandle = -1;       // download whose progress report is in flight

  // Record query: m_queryBusy is claimed by the query that starts the worker and given back
  // when its worker has called back and closed the search.
  std::atomic<bool> m_queryBusy{false};
  RecordQueryCallback m_recordCallback = nullptr;
  void* m_recordUser = nullptr;
  std::chrono::milliseconds m_queryPollLimit = hcsdk::kQueryPollLimit;
  std::atomic<std::chrono::milliseconds::rep> m_downloadPositionLimit{hcsdk::kDownloadPositionLimit.count()};

  std::atomic<int32_t> m_adapterTag{4};  // also read on the Sadp thread

  // Device search: m_searchMutex guards the results, m_DeviceIndex, the password offered and
  // m_searchBusy, which serialises whole searches (m_searchIdle wakes the next one).
  kvs::Mutex m_searchMutex;
  std::condition_variable_any m_searchIdle;
  bool m_searchBusy = false;
  DevSearchInfo m_devSearchInfo[KVS_SEARCH_MAX_DEVICES] = {};
  int32_t m_DeviceIndex = 0;
  char m_searchPassword[64] = {};  // the setting during a search only (a secret), zero-filled

  hcsdk::HandlePool m_ports;

  kvs::Mutex m_workerMutex;  // orders the start of a worker and the beginning of the shut-down
  std::atomic<bool> m_started{false};  // Kvs_InitSDK started the library on this core
  std::atomic<bool> m_closing{false};
  std::atomic<bool> m_keptForever{false};
  std::atomic<bool> m_cleanupBegun{false};  // set just before NET_DVR_Cleanup
  std::atomic<bool> m_messageCallbackSet{false};  // the library was handed OnVendorMessage and the core
  // Talks carry the host's voice callback to the library directly: only their handles are kept.
  kvs::OpenHandles m_talks;

  // Last, so that they are told to stop and waited for (in the destructor) while everything
  // they use still exists.
  CMyThread m_queryThread;
  CMyThread m_downloadThread;
};
