// Playback by file and by time, download by file with progress reports, and playback control.
//
// Playback data reach the host through OnVendorPlayData on vendor threads; download progress is
// polled by the download worker, which watches every download until it has reported its
// completion. After StopPlayback or StopDownLoad has returned, nothing more arrives for that
// handle.
#include <QThread>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "hcsdk/core.h"

using hcsdk::HandleKind;
using hcsdk::HandlePool;
using hcsdk::PlaybackContext;

namespace hcsdk {
namespace {

constexpr int32_t kLevelsPerStep = 10;
constexpr unsigned long kProgressPeriodMs = 20;

// The host's file name, cut to the record's array so that it is always terminated.
struct FileName {
  explicit FileName(const RecordFileInfo& file) {
    std::memcpy(text, file.fileName, sizeof text);
    text[sizeof text - 1] = '\0';
  }
  char text[sizeof(RecordFileInfo::fileName)];
};

}  // namespace

DWORD SeekPosition(uint32_t value, uint32_t total) {
  if (total == 0) return 0;
  return static_cast<DWORD>(static_cast<double>(value) / static_cast<double>(total));
}

}  // namespace hcsdk

int32_t SDKHIKConnect::AddPlayback(LONG vendorHandle, std::unique_ptr<PlaybackContext> context) {
  int32_t number = m_ports.GetFreePort();
  if (number == 0) return 0;
  m_ports.BindPort(vendorHandle, number, context->download ? HandleKind::kDownload : HandleKind::kPlayback);
  context->port = number;
  std::unique_ptr<PlaybackContext> stale;  // of an earlier object under the same vendor handle
  int32_t stalePort = 0;
  bool staleDownload = false;
  {
    kvs::MutexLocker lock(&m_streamMutex);
    std::unique_ptr<PlaybackContext>& slot = m_playbackMap[vendorHandle];
    if (slot) {
      stalePort = slot->port;
      staleDownload = slot->download;
      // A playback under this vendor handle was closed at the vendor by a stop that has not
      // reached this table yet, and a block may still be in delivery to its context: it is left
      // to that stop (or, if none claimed it, to the core). So is a download whose stop has
      // claimed it; any other download (the library gives no user value of it) goes here.
      if (slot->download && !slot->stopClaimed)
        stale = std::move(slot);
      else
        m_displacedPlaybacks.push_back(std::move(slot));
    }
    slot = std::move(context);
  }
  // The stale object's number is given up here or by its own stop, whichever comes first.
  if (stalePort != 0 && stalePort != number &&
      m_ports.UnbindPortOf(stalePort, vendorHandle, staleDownload ? HandleKind::kDownload : HandleKind::kPlayback))
    m_ports.ReleasePort(stalePort);
  return number;
}

int32_t SDKHIKConnect::StartPlayback(LONG vendorHandle, PlayDataCallback callback, void* user, int32_t kind,
                                     uint32_t total) {
  auto context = std::make_unique<PlaybackContext>();
  context->playCallback = callback;
  context->user = user;
  context->kind = kind;
  context->total = total;
  PlaybackContext* playback = context.get();  // the user value of its blocks
  int32_t number = AddPlayback(vendorHandle, std::move(context));
  if (number == 0) {
    traced::NET_DVR_StopPlayBack(vendorHandle);  // no number to reach it by: close it again
    return 0;
  }
  const bool started =
      traced::NET_DVR_SetPlayDataCallBack_V40(vendorHandle, &SDKHIKConnect::OnVendorPlayData, playback) != 0 &&
      traced::NET_DVR_PlayBackControl_V40(vendorHandle, NET_DVR_PLAYSTART, nullptr, 0, nullptr, nullptr) != 0;
  // A playback whose data path cannot be attached, or that does not start, would never deliver a
  // block, and one opened while the shut-down began would be stopped by nobody: it is closed again
  // here and the start answers 0. Until the start returns, no stop takes it (the host holds no
  // number for it yet, and this start still calls the library with its vendor handle).
  std::unique_ptr<PlaybackContext> undone;
  {
    kvs::MutexLocker lock(&m_streamMutex);
    if (started && !Closing()) {
      playback->opening = false;
      return number;
    }
    undone = TakePlaybackContext(vendorHandle, playback);
  }
  if (undone) ClosePlayback(vendorHandle, std::move(undone));
  if (m_ports.UnbindPortOf(number, vendorHandle, HandleKind::kPlayback)) m_ports.ReleasePort(number);
  return 0;
}

int32_t SDKHIKConnect::PlaybackByRecordFile(int32_t login, int32_t /*unused2*/, const RecordFileInfo* file,
                                            int32_t /*unused4*/, PlayDataCallback callback, void* user) {
  int32_t loginId = m_ports.PortToHandle(login, HandleKind::kLogin);
  if (loginId == HandlePool::kNotBound || file == nullptr) return 0;
  hcsdk::FileName name(*file);
  LONG handle = traced::NET_DVR_PlayBackByName(loginId, name.text, nullptr);
  if (handle < 0) return 0;
  return StartPlayback(handle, callback, user, hcsdk::kPlaybackByFile, static_cast<uint32_t>(file->fileSize));
}

int32_t SDKHIKConnect::PlaybackByTime(int32_t login, int32_t channel, int32_t start, int32_t end, int32_t /*unused5*/,
                                      PlayDataCallback callback, void* user, int32_t /*unused8*/,
                                      int32_t /*unused9*/) {
  int32_t loginId = m_ports.PortToHandle(login, HandleKind::kLogin);
  if (loginId == HandlePool::kNotBound) return 0;
  int32_t deviceChannel = MapChannel(loginId, channel, hcsdk::ChannelUse::kPlaybackByTime);
  NET_DVR_TIME from = hcsdk::TimeToDvrTime(start);
  NET_DVR_TIME to = hcsdk::TimeToDvrTime(end);
  LONG handle = traced::NET_DVR_PlayBackByTime(loginId, deviceChannel, &from, &to, nullptr);
  if (handle < 0) return 0;
  return StartPlayback(handle, callback, user, hcsdk::kPlaybackByTimeOrDownload,
                       static_cast<uint32_t>(end) - static_cast<uint32_t>(start));
}

int32_t SDKHIKConnect::DownLoadByRecordFile(int32_t login, int32_t /*channel*/, const RecordFileInfo* file,
                                            const char* path, DownloadProgressCallback callback, void* user) {
  int32_t loginId = m_ports.PortToHandle(login, HandleKind::kLogin);
  if (loginId == HandlePool::kNotBound || file == nullptr || path == nullptr) return 0;
  hcsdk::FileName name(*file);
  LONG handle = traced::NET_DVR_GetFileByName(loginId, name.text, path);
  if (handle < 0) return 0;
  auto context = std::make_unique<PlaybackContext>();
  context->progressCallback = callback;
  context->user = user;
  context->kind = hcsdk::kPlaybackByTimeOrDownload;
  context->total = KVS_DOWNLOAD_TOTAL;
  context->download = true;
  const PlaybackContext* opened = context.get();
  int32_t number = AddPlayback(handle, std::move(context));
  if (number == 0) {
    traced::NET_DVR_StopGetFile(handle);
    return 0;
  }
  // A download that does not start would never progress.
  bool watched = false;
  if (traced::NET_DVR_PlayBackControl(handle, NET_DVR_PLAYSTART, 0, nullptr) != 0) {
    // One worker watches every download; it is started when none is watching.
    bool startWorker = false;
    {
      kvs::MutexLocker lock(&m_streamMutex);
      startWorker = !m_progressWatching;
      m_progressWatching = true;
    }
    watched = !startWorker || StartWorker(m_downloadThread, &SDKHIKConnect::DownloadProgressThreadProc, this);
  }
  // Not started, not watched, or opened while the shut-down began: closed again and refused. As
  // for playbacks, no stop takes it before the start returns.
  {
    kvs::MutexLocker lock(&m_streamMutex);
    auto it = m_playbackMap.find(handle);
    if (watched && !Closing() && it != m_playbackMap.end() && it->second.get() == opened) {
      it->second->opening = false;
      return number;
    }
  }
  if (auto taken = TakePlaybackEntry(handle, number)) traced::NET_DVR_StopGetFile(handle);  // freed after the stop
  if (m_ports.UnbindPortOf(number, handle, HandleKind::kDownload)) m_ports.ReleasePort(number);
  return 0;
}

int KVS_STDCALL SDKHIKConnect::DownloadProgressThreadProc(void* core) {
  SetWorkerOf(static_cast<SDKHIKConnect*>(core));
  static_cast<SDKHIKConnect*>(core)->WatchDownloads();
  SetWorkerOf(nullptr);
  return 0;
}

// Every 20 ms one progress poll of each download that has not reported its completion; ends
// when there is none left (or when the core is being destroyed).
void SDKHIKConnect::WatchDownloads() {
  std::vector<LONG> handles;
  while (CMyThread::SleepUnlessStopped(hcsdk::kProgressPeriodMs)) {
    handles.clear();
    {
      kvs::MutexLocker lock(&m_streamMutex);
      for (const auto& entry : m_playbackMap)
        if (entry.second->download && !entry.second->completed) handles.push_back(entry.first);
      if (handles.empty()) {
        m_progressWatching = false;
        return;
      }
    }
    for (LONG handle : handles) {
      if (CMyThread::IsStopRequested()) return;
      PollDownloadProgress(handle);
    }
  }
}

// The data path: the playback comes from the user pointer, as a live view's does (one read, no
// lock, no lookup, nothing allocated), so that a block the library still delivers to a stopped
// playback never reaches the playback the library has given its vendor handle to since. The
// context lives until the library's stop of its own vendor handle has returned; nothing of it is
// touched once the host's callback has been entered.
void HCNET_CALLBACK SDKHIKConnect::OnVendorPlayData(LONG playHandle, DWORD dataType, BYTE* block, DWORD size,
                                                    void* user) {
  if (kvs::trace::VendorCallsOn())
    kvs::trace::StreamBlock(traced::kHcsdkTrace, traced::kHcsdkPlayData, playHandle, dataType, size);
  const auto* playback = static_cast<const PlaybackContext*>(user);
  if (playback == nullptr) return;
  PlayDataCallback callback = playback->playCallback.load(std::memory_order_relaxed);
  void* hostUser = playback->user;
  int32_t port = playback->port;
  if (callback != nullptr) callback(port, static_cast<int>(dataType), block, static_cast<int>(size), hostUser);
}

// A progress poll looks the download up under the stream lock and marks it as being reported
// until its callback has returned, so that StopDownLoad can wait for it.
int32_t SDKHIKConnect::PollDownloadProgress(LONG vendorHandle) {
  DownloadProgressCallback progressCallback = nullptr;
  void* user = nullptr;
  int32_t port = 0;
  {
    kvs::MutexLocker lock(&m_streamMutex);
    auto it = m_playbackMap.find(vendorHandle);
    if (it == m_playbackMap.end()) return -1;
    const PlaybackContext& context = *it->second;
    if (!context.download || context.completed || context.stopping) return -1;
    progressCallback = context.progressCallback;
    user = context.user;
    port = context.port;
    m_reportingHandle = vendorHandle;
  }

  int position = traced::NET_DVR_GetDownloadPos(vendorHandle);
  bool readable = position >= 0 && position <= KVS_DOWNLOAD_TOTAL;
  bool report = readable;
  bool complete = readable && position == KVS_DOWNLOAD_TOTAL;
  if (!readable && GiveUpUnreadableDownload(vendorHandle, port, position)) {
    report = true;  // its reports end with -1
    complete = true;
  }
  if (report && progressCallback != nullptr)
    progressCallback(port, KVS_DOWNLOAD_TOTAL, complete ? KVS_DOWNLOAD_COMPLETE : position, user);
  {
    kvs::MutexLocker lock(&m_streamMutex);
    auto it = m_playbackMap.find(vendorHandle);
    if (it != m_playbackMap.end() && it->second->port == port) {
      if (readable) it->second->unreadableSince = {};
      if (complete) it->second->completed = true;
    }
    m_reportingHandle = -1;
  }
  m_reportDone.notify_all();
  return complete ? 1 : 0;
}

// A download whose position has been unreadable for the limit: the worker stops it at the vendor
// (the partial file stays) and writes a line; true when it did, and the download's reports then
// end with -1. Called on the worker while the download is marked as being reported, so that a
// StopDownLoad of the host waits for the outcome; a stop the host has claimed comes first.
bool SDKHIKConnect::GiveUpUnreadableDownload(LONG vendorHandle, int32_t port, int position) {
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::milliseconds limit{m_downloadPositionLimit.load()};
  std::chrono::steady_clock::duration unreadable{};
  {
    kvs::MutexLocker lock(&m_streamMutex);
    auto it = m_playbackMap.find(vendorHandle);
    if (it == m_playbackMap.end() || it->second->port != port || it->second->stopping) return false;
    PlaybackContext& context = *it->second;
    if (context.unreadableSince == std::chrono::steady_clock::time_point{}) context.unreadableSince = now;
    unreadable = now - context.unreadableSince;
    if (unreadable < limit) return false;
    context.stopping = true;
  }
  const long waitedMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(unreadable).count());
  bool stopped = traced::NET_DVR_StopGetFile(vendorHandle) != 0;
  hcsdk::WriteDebugLog("download %d: no position for %ld ms (last answer %d), %s", port, waitedMs, position,
                stopped ? "stopped" : "the stop failed");
  kvs::MutexLocker lock(&m_streamMutex);
  auto it = m_playbackMap.find(vendorHandle);
  if (it != m_playbackMap.end() && it->second->port == port) {
    it->second->stoppedByAdapter = stopped;
    it->second->stopping = stopped;
    if (!stopped) it->second->unreadableSince = now;  // tried again after another limit
  }
  return stopped;
}

// One vendor step towards the new level, however far it is; the level is kept whatever the
// vendor answers. Each playback has its own level, from kInitialSpeedLevel on.
bool SDKHIKConnect::PlaybackControl(int32_t playback, int32_t step, int32_t value, int32_t /*zero4*/,
                                    int32_t /*zero5*/) {
  int32_t handle = m_ports.PortToHandle(playback, HandleKind::kPlayback);
  if (handle == HandlePool::kNotBound) return false;
  // step * 10 + value in the 32-bit arithmetic of the registers it comes in.
  int32_t level = static_cast<int32_t>(static_cast<uint32_t>(step) * static_cast<uint32_t>(hcsdk::kLevelsPerStep) +
                                       static_cast<uint32_t>(value));
  int32_t last = hcsdk::kInitialSpeedLevel;
  {
    kvs::MutexLocker lock(&m_streamMutex);
    auto it = m_playbackMap.find(handle);
    if (it != m_playbackMap.end() && it->second->port == playback) {
      last = it->second->speedLevel;
      it->second->speedLevel = level;
    }
  }
  if (level == last) return true;
  return traced::NET_DVR_PlayBackControl(handle, level > last ? NET_DVR_PLAYFAST : NET_DVR_PLAYSLOW, 0, nullptr) != 0;
}

bool SDKHIKConnect::PausePlayback(int32_t playback, int32_t /*unused2*/, int32_t /*unused3*/, uint8_t pause) {
  int32_t handle = m_ports.PortToHandle(playback, HandleKind::kPlayback);
  if (handle == HandlePool::kNotBound) return false;
  DWORD code = pause != 0 ? NET_DVR_PLAYPAUSE : NET_DVR_PLAYRESTART;
  return traced::NET_DVR_PlayBackControl_V40(handle, code, nullptr, 0, nullptr, nullptr) != 0;
}

// A playback or a download handle: by file the file value over the file size, by time the time
// value over the seconds of the range, a download over 100.
bool SDKHIKConnect::SeekPlayBack(int32_t handle, int32_t timeValue, int32_t fileValue, int32_t /*unused4*/,
                                 int32_t /*unused5*/) {
  int32_t vendorHandle = m_ports.PortToHandle(handle, HandleKind::kPlayback);
  if (vendorHandle == HandlePool::kNotBound) vendorHandle = m_ports.PortToHandle(handle, HandleKind::kDownload);
  if (vendorHandle == HandlePool::kNotBound) return false;
  DWORD position = 0;
  {
    kvs::MutexLocker lock(&m_streamMutex);
    auto it = m_playbackMap.find(vendorHandle);
    if (it != m_playbackMap.end()) {
      const PlaybackContext& context = *it->second;
      int32_t value = context.kind == hcsdk::kPlaybackByTimeOrDownload ? timeValue : fileValue;
      position = hcsdk::SeekPosition(static_cast<uint32_t>(value), context.total);
    }
  }
  return traced::NET_DVR_PlayBackControl(vendorHandle, NET_DVR_PLAYSETPOS, position, nullptr) != 0;
}

// As StopRealPlay: the stop claims the playback before it calls the library, and only the
// claiming stop calls it (the library gives the vendor handle up as its stop begins); the context
// is found again by its identity once that stop has returned, and freed only then.
bool SDKHIKConnect::StopPlayback(int32_t playback, int32_t /*unused2*/, int32_t /*unused3*/) {
  int32_t handle = m_ports.PortToHandle(playback, HandleKind::kPlayback);
  if (handle == HandlePool::kNotBound) return false;
  PlaybackContext* claimed = nullptr;
  {
    kvs::MutexLocker lock(&m_streamMutex);
    auto it = m_playbackMap.find(handle);
    // No entry of this playback: the number is being given up; opening: the host holds no such
    // number yet; another stop: that one answers.
    if (it == m_playbackMap.end() || it->second->port != playback || it->second->download || it->second->opening ||
        it->second->stopping)
      return false;
    claimed = it->second.get();
    claimed->stopping = true;
  }
  if (traced::NET_DVR_StopPlayBack(handle) == 0) {  // still open: everything stays
    kvs::MutexLocker lock(&m_streamMutex);
    claimed->stopping = false;
    return false;
  }
  std::unique_ptr<PlaybackContext> context;
  {
    kvs::MutexLocker lock(&m_streamMutex);
    context = TakePlaybackContext(handle, claimed);
  }
  if (m_ports.UnbindPortOf(playback, handle, HandleKind::kPlayback)) m_ports.ReleasePort(playback);
  return true;
}

std::unique_ptr<PlaybackContext> SDKHIKConnect::TakePlaybackContext(LONG vendorHandle, const PlaybackContext* playback) {
  std::unique_ptr<PlaybackContext> context;
  auto it = m_playbackMap.find(vendorHandle);
  if (it != m_playbackMap.end() && it->second.get() == playback) {
    context = std::move(it->second);
    m_playbackMap.erase(it);
    return context;
  }
  for (auto displaced = m_displacedPlaybacks.begin(); displaced != m_displacedPlaybacks.end(); ++displaced)
    if (displaced->get() == playback) {
      context = std::move(*displaced);
      m_displacedPlaybacks.erase(displaced);
      break;
    }
  return context;
}

void SDKHIKConnect::ClosePlayback(LONG vendorHandle, std::unique_ptr<PlaybackContext> context) {
  if (traced::NET_DVR_StopPlayBack(vendorHandle) != 0) return;  // the library calls no more: freed here
  context->playCallback.store(nullptr);
  kvs::MutexLocker lock(&m_streamMutex);
  m_retiredPlaybacks.push_back(std::move(context));
}

// A progress report in flight on the worker (which may be giving the download up) is waited for
// before and after the vendor stop, unless it is the worker itself (the host stopping the download
// from its progress callback). A download the worker has stopped at the vendor needs no vendor call.
// As StopPlayback: the stop claims the download before it calls the library and only the claiming
// stop calls it; the download is found again by its identity once that stop has returned (the
// library gives the vendor number up as its stop begins, and a playback or download that got it
// may have got the download's host number too).
bool SDKHIKConnect::StopDownLoad(int32_t download, int32_t /*unused2*/, int32_t /*unused3*/) {
  int32_t handle = m_ports.PortToHandle(download, HandleKind::kDownload);
  if (handle == HandlePool::kNotBound) return false;
  const bool onWorker = QThread::currentThread() == &m_downloadThread;
  PlaybackContext* claimed = nullptr;
  bool vendorStopped = false;
  {
    std::unique_lock<kvs::Mutex> lock(m_streamMutex);
    if (!onWorker) m_reportDone.wait(lock, [&] { return m_reportingHandle != handle; });
    auto it = m_playbackMap.find(handle);
    // No entry of this download: its number is being given up; opening: the host holds no such
    // number yet; claimed: another stop is under way and answers.
    if (it == m_playbackMap.end() || !it->second->download || it->second->port != download ||
        it->second->opening || it->second->stopClaimed)
      return false;
    claimed = it->second.get();
    claimed->stopClaimed = true;
    vendorStopped = claimed->stoppedByAdapter;
    claimed->stopping = true;  // the worker no longer gives it up
  }
  if (!vendorStopped && traced::NET_DVR_StopGetFile(handle) == 0) {  // still open: everything stays
    kvs::MutexLocker lock(&m_streamMutex);
    claimed->stopping = false;
    claimed->stopClaimed = false;
    return false;
  }
  std::unique_ptr<PlaybackContext> context;
  {
    std::unique_lock<kvs::Mutex> lock(m_streamMutex);
    context = TakePlaybackContext(handle, claimed);
    if (!onWorker) m_reportDone.wait(lock, [&] { return m_reportingHandle != handle; });
  }
  if (m_ports.UnbindPortOf(download, handle, HandleKind::kDownload)) m_ports.ReleasePort(download);
  return true;
}
