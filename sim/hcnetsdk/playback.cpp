// Playback by name and by time, and downloads to a local file, over the recordings of the device
// model. Playbacks and downloads share one handle numbering; nothing flows before
// NET_DVR_PLAYSTART. The blocks and the file content (the device's main-stream clip, looped) are
// described in stream_format.h.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "sim/hcnetsdk/library.h"
#include "sim/hcnetsdk/stream_format.h"

namespace hcsim {

// The recorded stream of a device in this library's framing, and the headers of its blocks.
struct RecordedStream {
  sim::clip::Recorded recorded;
  uint16_t channel;  // the recording's channel index, or for a playback by time the device channel

  static_assert(sizeof(PlayBlockHeader) == 24 && kHeaderBlockSize == 40, "the core's hc framing counts with these");

  void HeaderBlock(uint8_t* out, int8_t speed, uint8_t byTime) const {
    const PlayBlockHeader header{kHeaderMagic, 0, 0, speed, byTime, channel, static_cast<uint32_t>(sizeof(StreamInfo)), 0, 0, 0};
    const sim::clip::Clip& clip = recorded.clip();
    const StreamInfo info{kCodecH264, static_cast<uint16_t>(clip.width), static_cast<uint16_t>(clip.height),
                          sim::clip::kFramesPerSecond, 0};
    std::memcpy(out, &header, sizeof header);
    std::memcpy(out + sizeof header, &info, sizeof info);
  }

  PlayBlockHeader DataHeader(uint64_t block, uint32_t sequence, uint32_t offset, int8_t speed, uint8_t byTime) const {
    const sim::clip::Frame& frame = recorded.FrameOf(block);
    return {kPlayDataMagic, sequence, offset, speed, byTime, channel, static_cast<uint32_t>(frame.size),
            static_cast<uint16_t>(recorded.FrameIndex(block)), static_cast<uint8_t>(frame.key ? 1 : 0), 0};
  }

  // `size` bytes of the recorded file from `offset` (what a download writes).
  void Copy(uint64_t offset, uint8_t* out, size_t size) const {
    sim::clip::CopyRecorded(
        recorded, offset, out, size, [this](uint8_t* bytes) { HeaderBlock(bytes, 0, 0); },
        [this](uint64_t block, uint64_t start, uint8_t* bytes) {
          const PlayBlockHeader header =
              DataHeader(block, static_cast<uint32_t>(block), static_cast<uint32_t>(start), 0, 0);
          std::memcpy(bytes, &header, sizeof header);
        });
  }
};

struct PlayFeed {
  LONG handle = -1;
  bool download = false;
  bool byTime = false;
  std::optional<RecordedStream> stream;  // what it plays or writes
  uint64_t total = 0;      // download: bytes; playback: blocks

  std::mutex callbackMutex;  // guards callback and user against NET_DVR_SetPlayDataCallBack_V40
  PLAYDATACALLBACK_V40 callback = nullptr;
  void* user = nullptr;

  std::atomic<bool> paused{false};
  std::atomic<int> speed{0};            // steps from normal, -kMaxSpeedSteps..kMaxSpeedSteps
  std::atomic<uint64_t> position{0};    // download: bytes; playback: the next block
  std::atomic<bool> keyFrameNext{true}; // playback: the next block is the next key frame (start, new position)
  uint32_t sequence = 0;                // delivery thread only
  std::vector<BYTE> buffer;             // sized once, at open
  uint32_t early = 0;                   // playback: blocks delivered before NET_DVR_PLAYSTART returns
  std::shared_ptr<EarlyBurst> burst;    // with early blocks

  std::FILE* file = nullptr;            // download: the local file; the delivery thread's while it runs
  std::atomic<bool> complete{false};    // download: every byte written and the file closed

  ~PlayFeed() { CloseFile(); }

  void CloseFile() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
  }

  // Hands buffer[0, length) to the callback, if one is set.
  void Deliver(DWORD type, size_t length) {
    PLAYDATACALLBACK_V40 fn = nullptr;
    void* fnUser = nullptr;
    {
      std::lock_guard<std::mutex> lock(callbackMutex);
      fn = callback;
      fnUser = user;
    }
    if (fn == nullptr) return;
    fn(handle, type, buffer.data(), static_cast<DWORD>(length), fnUser);
  }

  void DeliverHeader() {
    stream->HeaderBlock(buffer.data(), static_cast<int8_t>(speed.load()), static_cast<uint8_t>(byTime));
    Deliver(NET_DVR_SYSHEAD, kHeaderBlockSize);
  }

  // One data block, if there is one at the position: the position's block (the next key frame
  // after a start or a new position).
  void DeliverBlock(int steps) {
    uint64_t at = position.load();
    uint64_t block = at;
    if (keyFrameNext.exchange(false))
      while (block < total && !stream->recorded.FrameOf(block).key) ++block;
    if (block >= total) return;  // at the end: idle until a new position is set
    const sim::clip::Recorded& recorded = stream->recorded;
    const uint32_t offset = byTime ? static_cast<uint32_t>(block / sim::clip::kFramesPerSecond)
                                   : static_cast<uint32_t>(recorded.Bytes(block));
    const PlayBlockHeader header =
        stream->DataHeader(block, sequence++, offset, static_cast<int8_t>(steps), static_cast<uint8_t>(byTime));
    const sim::clip::Frame& frame = recorded.FrameOf(block);
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + sizeof header, frame.data, frame.size);
    // A new position set meanwhile wins, and its key frame is still to come.
    if (!position.compare_exchange_strong(at, block + 1)) keyFrameNext = true;
    Deliver(NET_DVR_STREAMDATA, sizeof header + frame.size);
  }

  // The data blocks of this period, if any are due: one at normal speed, 2^steps faster, one
  // every 2^steps periods slower.
  void DeliverData(uint32_t tick) {
    int steps = speed.load();
    if (paused) return;
    if (steps < 0 && tick % (1u << -steps) != 0) return;
    const int blocks = steps > 0 ? 1 << steps : 1;
    for (int i = 0; i < blocks; ++i) DeliverBlock(steps);
  }

  // One period of a playback. Tick 0 is the connection and tick 1 the header, then data; with
  // early blocks tick 0 delivers the header and the first data blocks at once, while
  // NET_DVR_PLAYSTART still waits for them.
  bool PlayTick(uint32_t tick) {
    if (early > 0) {
      if (tick == 0) {
        DeliverHeader();
        for (uint32_t i = 1; i < early; ++i) DeliverData(0);
        burst->MarkDone();
      } else {
        DeliverData(tick);
      }
      return true;
    }
    if (tick == 0) return true;
    if (tick == 1) {
      DeliverHeader();
      return true;
    }
    DeliverData(tick);
    return true;
  }

  // One period of a download: tick 0 is the connection, then a chunk; false once complete.
  bool DownloadTick(uint32_t tick) {
    if (tick == 0) return true;
    uint64_t at = position.load();
    uint64_t length = total - at < kDownloadChunk ? total - at : kDownloadChunk;
    stream->Copy(at, buffer.data(), static_cast<size_t>(length));
    if (length != 0 && std::fwrite(buffer.data(), 1, length, file) != length) return true;  // retried next period
    position = at + length;
    if (at + length < total) return true;
    CloseFile();
    complete = true;
    return false;
  }

  // Per cent done: 100 only once the file is complete and closed.
  int Percent() const {
    if (complete) return 100;
    uint64_t at = position.load();
    uint64_t percent = total == 0 ? 0 : at * 100 / total;
    return static_cast<int>(percent < 99 ? percent : 99);
  }
};

}  // namespace hcsim

using namespace hcsim;

namespace {

// A recording of the device by name, and the device.
std::optional<sim::Recording> RecordingNamed(const std::string& address, const char* name, sim::Device& device) {
  auto found = sim::FindDevice(kFamily, address);
  if (!found || name == nullptr) return std::nullopt;
  device = *found;
  for (const sim::Recording& r : device.recordings)
    if (r.name == name) return r;
  return std::nullopt;
}

// The address of a session, or why there is none.
DWORD SessionAddress(int32_t login, std::string& address) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!lib.initialised) return kErrNotInitialised;
  auto session = lib.sessions.find(login);
  if (session == lib.sessions.end()) return kErrInvalidHandle;
  address = session->second.address;
  return NET_DVR_NOERROR;
}

// Stores an opened playback or download under the lowest free handle; a playback of a device
// with early blocks (EarlyBlocksOf) gets its burst.
int32_t Open(int32_t login, const std::string& address, std::shared_ptr<PlayFeed> feed) {
  Library& lib = Lib();
  int32_t handle = 0;
  bool download = feed->download;
  if (!download) feed->early = EarlyBlocksOf(address);
  if (feed->early > 0) feed->burst = std::make_shared<EarlyBurst>();
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    handle = LowestFree(lib.plays);
    feed->handle = handle;
    PlayEntry entry;
    entry.login = login;
    entry.download = download;
    entry.burst = feed->burst;
    entry.feed = std::move(feed);
    lib.plays.emplace(handle, std::move(entry));
  }
  sim::OpenAdd(download ? kOpenDownload : kOpenPlayback, 1);
  return handle;
}

// A playback of `blocks` blocks of the device's recorded stream on a channel.
std::shared_ptr<PlayFeed> NewPlayback(bool byTime, const sim::Device& device, uint16_t channel, uint64_t blocks) {
  auto feed = std::make_shared<PlayFeed>();
  feed->byTime = byTime;
  feed->stream = RecordedStream{sim::clip::RecordedOf(device), channel};
  feed->total = blocks;
  const size_t largest = feed->stream->recorded.clip().largestFrame;
  feed->buffer.resize(sizeof(PlayBlockHeader) + (largest > sizeof(StreamInfo) ? largest : sizeof(StreamInfo)));
  return feed;
}

// Runs a control code on a playback or download; the answer is a BOOL with the error slot set.
BOOL Control(sim::Call& call, LONG handle, DWORD code, DWORD inValue, DWORD* outValue) {
  Library& lib = Lib();
  std::unique_lock<std::mutex> lock(lib.mutex);
  if (!lib.initialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
  auto it = lib.plays.find(handle);
  if (it == lib.plays.end()) return static_cast<BOOL>(Refused(call, kErrInvalidHandle, FALSE));
  PlayEntry& entry = it->second;
  PlayFeed& feed = *entry.feed;
  if (code == NET_DVR_PLAYSTART) {
    std::shared_ptr<EarlyBurst> early;  // the first blocks this call waits for
    if (!entry.pump) {
      entry.pump = std::make_unique<sim::Pump>();
      std::shared_ptr<PlayFeed> shared = entry.feed;
      early = entry.burst;
      if (feed.download)
        entry.pump->Start(kDownloadPeriodMs, [shared](uint32_t tick) { return shared->DownloadTick(tick); });
      else
        entry.pump->Start(1000 / kPlayBlocksPerSecond, [shared](uint32_t tick) { return shared->PlayTick(tick); });
    }
    lock.unlock();  // the callback may call the library
    if (early) early->Wait(kEarlyBurstLimitMs);
    return static_cast<BOOL>(Done(call, TRUE));
  }
  if (feed.download) return static_cast<BOOL>(Refused(call, kErrNotSupported, FALSE));
  switch (code) {
    case NET_DVR_PLAYPAUSE: feed.paused = true; break;
    case NET_DVR_PLAYRESTART: feed.paused = false; break;
    case NET_DVR_PLAYNORMAL: feed.speed = 0; break;
    case NET_DVR_PLAYFAST:
    case NET_DVR_PLAYSLOW: {
      int next = feed.speed + (code == NET_DVR_PLAYFAST ? 1 : -1);
      if (next > kMaxSpeedSteps || next < -kMaxSpeedSteps) return static_cast<BOOL>(Refused(call, kErrParameter, FALSE));
      feed.speed = next;
      break;
    }
    case NET_DVR_PLAYSETPOS:
      if (inValue > 100) return static_cast<BOOL>(Refused(call, kErrParameter, FALSE));
      // The picture at a new position starts with a key frame (asked for before the position
      // moves, so that a delivery under way either sees both or restores the request).
      feed.keyFrameNext = true;
      feed.position = (feed.total * inValue + 99) / 100;  // rounded up: NET_DVR_PLAYGETPOS gives inValue back
      break;
    case NET_DVR_PLAYGETPOS:
      if (outValue == nullptr) return static_cast<BOOL>(Refused(call, kErrParameter, FALSE));
      *outValue = feed.total == 0 ? 100 : static_cast<DWORD>(feed.position * 100 / feed.total);
      break;
    default:
      return static_cast<BOOL>(Refused(call, kErrNotSupported, FALSE));
  }
  return static_cast<BOOL>(Done(call, TRUE));
}

// Stops and drops a playback (download false) or a download (true).
BOOL Stop(sim::Call& call, LONG handle, bool download) {
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  Library& lib = Lib();
  PlayEntry entry;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
    auto it = lib.plays.find(handle);
    if (it == lib.plays.end()) return static_cast<BOOL>(Refused(call, kErrInvalidHandle, FALSE));
    if (it->second.download != download) return static_cast<BOOL>(Refused(call, kErrParameter, FALSE));
    entry = std::move(it->second);
    lib.plays.erase(it);
  }
  // Hostile mode: the stop meets a block in delivery on the transfer's thread.
  if (entry.pump && sim::hostile::InFlightStop()) entry.pump->AwaitTickInFlight(3 * kDownloadPeriodMs);
  if (entry.pump) entry.pump->Stop();  // waits for a block in delivery, unless called from that very block
  if (entry.burst) entry.burst->MarkDone();  // a start still waiting for its first blocks gets no more
  sim::OpenAdd(download ? kOpenDownload : kOpenPlayback, -1);
  return static_cast<BOOL>(Done(call, TRUE));
}

// What a download writes and a playback by name carries, for Sim_RecordingContent.
void RecordingContentOf(const sim::Device& device, const sim::Recording& recording, uint64_t offset, uint8_t* out,
                        size_t size) {
  const RecordedStream content{sim::clip::RecordedOf(device), static_cast<uint16_t>(recording.channel)};
  content.Copy(offset, out, size);
}

const sim::Registration s_content = sim::SetRecordingContent(kFamily, &RecordingContentOf);

}  // namespace

HCNET_API LONG HCNET_CALL NET_DVR_PlayBackByName(LONG lUserID, const char* sPlayBackFileName, HWND hWnd) {
  sim::Call call("NET_DVR_PlayBackByName");
  call.Int(lUserID).Str(sPlayBackFileName).Ptr(hWnd);
  if (auto fault = call.Fault()) return static_cast<LONG>(Faulted(call, *fault));
  std::string address;
  if (DWORD refusal = SessionAddress(lUserID, address); refusal != NET_DVR_NOERROR)
    return static_cast<LONG>(Refused(call, refusal, -1));
  sim::Device device;
  auto recording = RecordingNamed(address, sPlayBackFileName, device);
  if (!recording) return static_cast<LONG>(Refused(call, kErrNoSuchFile, -1));
  const sim::clip::Recorded recorded = sim::clip::RecordedOf(device);
  auto feed = NewPlayback(false, device, static_cast<uint16_t>(recording->channel), recorded.WholeBlocks(recording->size));
  return static_cast<LONG>(Done(call, Open(lUserID, address, std::move(feed))));
}

HCNET_API LONG HCNET_CALL NET_DVR_PlayBackByTime(LONG lUserID, LONG lChannel, NET_DVR_TIME* lpStartTime,
                                                 NET_DVR_TIME* lpStopTime, HWND hWnd) {
  sim::Call call("NET_DVR_PlayBackByTime");
  call.Int(lUserID).Int(lChannel).Raw(TimeArg(lpStartTime)).Raw(TimeArg(lpStopTime)).Ptr(hWnd);
  if (auto fault = call.Fault()) return static_cast<LONG>(Faulted(call, *fault));
  Library& lib = Lib();
  std::string address;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<LONG>(Refused(call, kErrNotInitialised, -1));
    auto session = lib.sessions.find(lUserID);
    if (session == lib.sessions.end()) return static_cast<LONG>(Refused(call, kErrInvalidHandle, -1));
    if (!session->second.HasChannel(lChannel)) return static_cast<LONG>(Refused(call, kErrChannel, -1));
    address = session->second.address;
  }
  int64_t start = 0, end = 0;
  if (lpStartTime == nullptr || lpStopTime == nullptr || !SecondsOf(*lpStartTime, start) ||
      !SecondsOf(*lpStopTime, end) || end <= start)
    return static_cast<LONG>(Refused(call, kErrParameter, -1));
  auto device = sim::FindDevice(kFamily, address);
  if (!device) return static_cast<LONG>(Refused(call, kErrInvalidHandle, -1));
  auto feed = NewPlayback(true, *device, static_cast<uint16_t>(lChannel),
                          static_cast<uint64_t>(end - start) * sim::clip::kFramesPerSecond);
  return static_cast<LONG>(Done(call, Open(lUserID, address, std::move(feed))));
}

HCNET_API BOOL HCNET_CALL NET_DVR_SetPlayDataCallBack_V40(LONG lPlayHandle, PLAYDATACALLBACK_V40 fPlayDataCallBack,
                                                          void* pUser) {
  sim::Call call("NET_DVR_SetPlayDataCallBack_V40");
  call.Int(lPlayHandle).Raw(FunctionArg(fPlayDataCallBack)).Ptr(pUser);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  Library& lib = Lib();
  std::shared_ptr<PlayFeed> feed;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
    auto it = lib.plays.find(lPlayHandle);
    if (it == lib.plays.end()) return static_cast<BOOL>(Refused(call, kErrInvalidHandle, FALSE));
    if (it->second.download) return static_cast<BOOL>(Refused(call, kErrParameter, FALSE));
    feed = it->second.feed;
  }
  {
    std::lock_guard<std::mutex> lock(feed->callbackMutex);
    feed->callback = fPlayDataCallBack;
    feed->user = pUser;
  }
  return static_cast<BOOL>(Done(call, TRUE));
}

HCNET_API BOOL HCNET_CALL NET_DVR_PlayBackControl(LONG lPlayHandle, DWORD dwControlCode, DWORD dwInValue,
                                                  DWORD* lpOutValue) {
  sim::Call call("NET_DVR_PlayBackControl");
  call.Int(lPlayHandle).Int(dwControlCode).Int(dwInValue).Ptr(lpOutValue);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  return Control(call, lPlayHandle, dwControlCode, dwInValue, lpOutValue);
}

// The input of NET_DVR_PLAYSETPOS is a DWORD in lpInBuffer; the output of NET_DVR_PLAYGETPOS a
// DWORD in lpOutBuffer.
HCNET_API BOOL HCNET_CALL NET_DVR_PlayBackControl_V40(LONG lPlayHandle, DWORD dwControlCode, void* lpInBuffer,
                                                      DWORD dwInLen, void* lpOutBuffer, DWORD* lpOutLen) {
  sim::Call call("NET_DVR_PlayBackControl_V40");
  call.Int(lPlayHandle).Int(dwControlCode).Ptr(lpInBuffer).Int(dwInLen).Ptr(lpOutBuffer).Ptr(lpOutLen);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  DWORD in = 0, out = 0;
  if (dwControlCode == NET_DVR_PLAYSETPOS) {
    if (lpInBuffer == nullptr || dwInLen < sizeof in) return static_cast<BOOL>(Refused(call, kErrParameter, FALSE));
    std::memcpy(&in, lpInBuffer, sizeof in);
  }
  if (dwControlCode == NET_DVR_PLAYGETPOS && lpOutBuffer == nullptr)
    return static_cast<BOOL>(Refused(call, kErrParameter, FALSE));
  BOOL ok = Control(call, lPlayHandle, dwControlCode, in, &out);
  if (ok && dwControlCode == NET_DVR_PLAYGETPOS) {
    std::memcpy(lpOutBuffer, &out, sizeof out);
    if (lpOutLen != nullptr) *lpOutLen = sizeof out;
  }
  return ok;
}

HCNET_API BOOL HCNET_CALL NET_DVR_StopPlayBack(LONG lPlayHandle) {
  sim::Call call("NET_DVR_StopPlayBack");
  call.Int(lPlayHandle);
  return Stop(call, lPlayHandle, false);
}

HCNET_API LONG HCNET_CALL NET_DVR_GetFileByName(LONG lUserID, const char* sDVRFileName, const char* sSavedFileName) {
  sim::Call call("NET_DVR_GetFileByName");
  call.Int(lUserID).Str(sDVRFileName).Str(sSavedFileName);
  if (auto fault = call.Fault()) return static_cast<LONG>(Faulted(call, *fault));
  std::string address;
  if (DWORD refusal = SessionAddress(lUserID, address); refusal != NET_DVR_NOERROR)
    return static_cast<LONG>(Refused(call, refusal, -1));
  sim::Device device;
  auto recording = RecordingNamed(address, sDVRFileName, device);
  if (!recording) return static_cast<LONG>(Refused(call, kErrNoSuchFile, -1));
  if (sSavedFileName == nullptr) return static_cast<LONG>(Refused(call, kErrParameter, -1));
  std::FILE* file = std::fopen(sSavedFileName, "wb");
  if (file == nullptr) return static_cast<LONG>(Refused(call, kErrCreateFile, -1));
  auto feed = std::make_shared<PlayFeed>();
  feed->download = true;
  feed->stream = RecordedStream{sim::clip::RecordedOf(device), static_cast<uint16_t>(recording->channel)};
  feed->total = recording->size;
  feed->file = file;
  feed->buffer.resize(kDownloadChunk);
  return static_cast<LONG>(Done(call, Open(lUserID, address, std::move(feed))));
}

HCNET_API int HCNET_CALL NET_DVR_GetDownloadPos(LONG lFileHandle) {
  sim::Call call("NET_DVR_GetDownloadPos");
  call.Int(lFileHandle);
  if (auto fault = call.Fault()) return static_cast<int>(Faulted(call, *fault));
  Library& lib = Lib();
  int percent = 0;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<int>(Refused(call, kErrNotInitialised, -1));
    auto it = lib.plays.find(lFileHandle);
    if (it == lib.plays.end()) return static_cast<int>(Refused(call, kErrInvalidHandle, -1));
    if (!it->second.download) return static_cast<int>(Refused(call, kErrParameter, -1));
    if (it->second.pump) percent = it->second.feed->Percent();  // 0 before NET_DVR_PLAYSTART
  }
  return static_cast<int>(Done(call, percent));
}

HCNET_API BOOL HCNET_CALL NET_DVR_StopGetFile(LONG lFileHandle) {
  sim::Call call("NET_DVR_StopGetFile");
  call.Int(lFileHandle);
  return Stop(call, lFileHandle, true);
}
