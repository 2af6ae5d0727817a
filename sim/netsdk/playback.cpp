// Playback and download of the NetSdkModule stand-in.
//
// A playback (PlayBackByFile, PlayBackByTime) delivers 25 blocks a second of the recording on a
// thread of its own (sim::Pump) to the host's callback, with the callback's user value: blocks in
// the format of stream_block.h (selector 2, timeMs = position in the played range), each one
// frame of the device's main-stream clip, the first a key frame (and the first after a new
// position). PlayBackControl pauses (0), resumes (1), sets the position in seconds from the start
// of the range (2), plays value times faster (3) or value times slower (4, value 1..16). At the
// end of the range one block of data type 3 (the header only) follows and the playback stays
// until it is stopped.
//
// A download by file writes the recording's bytes to the destination file on a thread of its own,
// "download-kbps" (default 65536) a second, and after each piece calls the host's callback with
// (handle, total bytes, bytes written, user); the last call has written == total. A recording
// holds the device's main-stream clip, looped from its first frame: block n (no header block,
// selector 2, stream 0, timeMs n * 40) carries frame n % frames, and the file is cut at the
// recording's size (stream_block.h). A download by time writes no file and calls nothing: it
// lasts until it is stopped.
//
// After StopPlayBack or StopDownload returns, that handle's callback is not running and will not
// be called again (called from within the callback they return at once, and the block in
// progress is the last).
#include "sim/netsdk/playback.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kvsdk/vendor/netsdk_types.h"
#include "sim/netsdk/errors.h"
#include "sim/netsdk/records.h"
#include "sim/netsdk/sessions.h"
#include "sim/netsdk/standin.h"
#include "sim/netsdk/stream_block.h"

namespace netsdk {
namespace {

constexpr int kBlocksPerSecond = 25;
constexpr int kPeriodMs = 1000 / kBlocksPerSecond;
constexpr std::int32_t kTypeEnd = 3;
constexpr int kMaxSpeedFactor = 16;
constexpr int kFirstPlaybackHandle = 3001;
constexpr int kFirstDownloadHandle = 7001;
constexpr int kDownloadPeriodMs = 50;
constexpr int kDefaultDownloadKbps = 65536;
constexpr const char* kPlaybackKind = "NetSdkModule.playback";
constexpr const char* kDownloadKind = "NetSdkModule.download";

// Playback-control commands.
enum Command { kPause = 0, kResume = 1, kSetPosition = 2, kFaster = 3, kSlower = 4 };

// What a playback or download delivers to: the host's callback and user value, and the state
// that lets a stop wait for a delivery in progress.
struct Delivery {
  std::mutex mutex;
  std::condition_variable idle;
  bool delivering = false;
  std::thread::id deliveringThread;
};

struct Playback {
  int handle = 0;
  int login = 0;
  int channel = 0;
  std::int64_t rangeMs = 0;       // length of the played range
  const sim::clip::Clip* clip = nullptr;  // what the recording holds: the main stream's clip
  std::vector<std::uint8_t> buffer;  // sized for the largest frame
  std::uint32_t next = 0;         // pump thread only
  std::uint32_t frame = 0;        // pump thread only: the clip's frame of the last block
  std::atomic<bool> keyFrameNext{true};  // the first block, and the first after a new position

  // Guarded by delivery.mutex:
  NetPlayDataCallback callback = nullptr;
  void* user = nullptr;
  std::int64_t positionMs = 0;
  int faster = 1, slower = 1;
  bool paused = false;
  bool ended = false;
  Delivery delivery;

  sim::Pump pump;
};

// A recording's content: what a download writes and Sim_RecordingContent answers.
struct RecordingContent {
  sim::clip::Recorded recorded;
  std::int32_t channel;

  void Copy(std::uint64_t offset, std::uint8_t* out, std::size_t size) const {
    sim::clip::CopyRecorded(
        recorded, offset, out, size, [](std::uint8_t*) {},
        [this](std::uint64_t block, std::uint64_t, std::uint8_t* bytes) {
          const sim::clip::Clip& clip = recorded.clip();
          block::Header h{};
          h.magic = block::kMagic;
          h.sequence = static_cast<std::uint32_t>(block);
          h.flags = recorded.FrameOf(block).key ? block::kFlagKeyFrame : 0u;
          h.channel = channel;
          h.selector = block::kSelectorRecorded;
          h.length = static_cast<std::uint32_t>(recorded.BlockSize(block));
          h.stream = 0;
          h.timeMs = static_cast<std::uint32_t>(block * 1000 / sim::clip::kFramesPerSecond);
          h.width = static_cast<std::uint16_t>(clip.width);
          h.height = static_cast<std::uint16_t>(clip.height);
          h.frame = recorded.FrameIndex(block);
          std::memcpy(bytes, &h, sizeof h);
        });
  }
};
static_assert(sizeof(block::Header) == 40, "the block header the core's kv framing counts with");

RecordingContent ContentOf(const sim::Device& device, const sim::Recording& recording) {
  return {sim::clip::RecordedOf(device), recording.channel};
}

struct Download {
  int handle = 0;
  int login = 0;
  std::FILE* file = nullptr;      // null for a download by time; pump thread and End only
  std::optional<RecordingContent> content;  // by file
  std::int64_t total = 0;
  std::int64_t written = 0;       // pump thread only
  std::size_t pieceBytes = 0;
  std::vector<std::uint8_t> buffer;

  NetDownloadCallback callback = nullptr;  // guarded by delivery.mutex
  void* user = nullptr;
  Delivery delivery;

  sim::Pump pump;
};

struct Table {
  std::mutex mutex;
  std::map<int, std::shared_ptr<Playback>> playbacks;
  std::map<int, std::shared_ptr<Download>> downloads;
  int nextPlayback = kFirstPlaybackHandle;
  int nextDownload = kFirstDownloadHandle;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: playback threads may outlive statics
  return *t;
}

// For Sim_RecordingContent.
void RecordingContentOf(const sim::Device& device, const sim::Recording& recording, std::uint64_t offset,
                        std::uint8_t* out, std::size_t size) {
  ContentOf(device, recording).Copy(offset, out, size);
}

const sim::Registration s_content = sim::SetRecordingContent(kFamily, &RecordingContentOf);

// Clears the callback and waits for a delivery in progress, unless called from within it.
template <class Item>
void Detach(Item& item) {
  std::unique_lock<std::mutex> lock(item.delivery.mutex);
  item.callback = nullptr;
  item.user = nullptr;
  if (item.delivery.delivering && item.delivery.deliveringThread == std::this_thread::get_id()) return;
  item.delivery.idle.wait(lock, [&] { return !item.delivery.delivering; });
}

// Marks a delivery as running on this thread; false when there is no callback.
template <class Item, class Callback>
bool BeginDelivery(Item& item, Callback& callback, void*& user) {
  callback = item.callback;
  user = item.user;
  if (callback == nullptr) return false;
  item.delivery.delivering = true;
  item.delivery.deliveringThread = std::this_thread::get_id();
  return true;
}

template <class Item>
void EndDelivery(Item& item) {
  {
    std::lock_guard<std::mutex> lock(item.delivery.mutex);
    item.delivery.delivering = false;
  }
  item.delivery.idle.notify_all();
}

// ---- playback

// Block `sequence` of a playback: the clip's next frame (its next key frame after a new
// position), or at the end of the range a header-only block.
std::size_t BuildBlock(Playback& p, std::uint32_t sequence, std::int64_t positionMs, bool end,
                       std::int32_t& dataType) {
  const sim::clip::Clip& clip = *p.clip;
  const sim::clip::Frame* frame = nullptr;
  if (!end) {
    p.frame = clip.Next(p.frame, p.keyFrameNext.exchange(false));
    frame = &clip.frames[p.frame];
  }
  const bool key = frame != nullptr && frame->key;
  const std::size_t size = sizeof(block::Header) + (frame != nullptr ? frame->size : 0);
  block::Header h{};
  h.magic = block::kMagic;
  h.sequence = sequence;
  h.flags = key ? block::kFlagKeyFrame : 0u;
  h.channel = p.channel;
  h.selector = block::kSelectorRecorded;
  h.length = static_cast<std::uint32_t>(size);
  h.stream = p.handle;
  h.timeMs = static_cast<std::uint32_t>(positionMs);
  h.width = static_cast<std::uint16_t>(clip.width);
  h.height = static_cast<std::uint16_t>(clip.height);
  h.frame = p.frame;
  std::memcpy(p.buffer.data(), &h, sizeof h);
  if (frame != nullptr) std::memcpy(p.buffer.data() + sizeof h, frame->data, frame->size);
  dataType = end ? kTypeEnd : key ? block::kTypeKeyFrame : block::kTypeFrame;
  return size;
}

bool PlaybackTick(Playback& p) {
  NetPlayDataCallback callback = nullptr;
  void* user = nullptr;
  std::int64_t positionMs = 0;
  bool end = false;
  {
    std::lock_guard<std::mutex> lock(p.delivery.mutex);
    if (p.paused || p.ended) return true;
    positionMs = p.positionMs;
    p.positionMs += static_cast<std::int64_t>(kPeriodMs) * p.faster / p.slower;
    if (positionMs >= p.rangeMs) {
      p.ended = true;
      end = true;
    }
    if (!BeginDelivery(p, callback, user)) return true;  // no callback: the block is dropped
  }
  std::int32_t dataType = 0;
  const std::size_t size = BuildBlock(p, p.next++, std::min(positionMs, p.rangeMs), end, dataType);
  sim::hostile::BeforeCallback();
  callback(p.handle, dataType, p.buffer.data(), static_cast<int>(size), user);
  EndDelivery(p);
  return true;
}

void EndPlayback(const std::shared_ptr<Playback>& p) {
  if (sim::hostile::InFlightStop()) p->pump.AwaitTickInFlight(3 * kPeriodMs);
  Detach(*p);
  p->pump.Stop();
  sim::OpenAdd(kPlaybackKind, -1);
}

// Opens a playback of a range of ms on a channel at a rate, and answers its handle.
int StartPlayback(int login, int channel, std::int64_t rangeMs, const sim::Device& device,
                  NetPlayDataCallback callback, void* user) {
  auto p = std::make_shared<Playback>();
  p->login = login;
  p->channel = channel;
  p->rangeMs = std::max<std::int64_t>(rangeMs, 0);
  p->clip = &sim::clip::ForDevice(device, false);
  // The first block is the clip's first frame: the one after the last, a key frame.
  p->frame = static_cast<std::uint32_t>(p->clip->frames.size() - 1);
  p->buffer.resize(sizeof(block::Header) + p->clip->largestFrame);
  p->callback = callback;
  p->user = user;
  {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    p->handle = sim::NextHandle(t.playbacks, t.nextPlayback, kFirstPlaybackHandle);
    t.playbacks[p->handle] = p;
    sim::OpenAdd(kPlaybackKind, 1);
    // Started under the table's lock: a stop that finds the playback (a stale handle of the same
    // number) finds its thread running and ends it.
    p->pump.Start(kPeriodMs, [p](std::uint32_t) { return PlaybackTick(*p); });
  }
  // Hostile mode: the first block reaches the callback before the opening call returns.
  if (sim::hostile::Early()) p->pump.TickNow(2 * kPeriodMs);
  return p->handle;
}

// ---- download

bool DownloadTick(Download& d) {
  if (d.file == nullptr) return true;  // a download by time: nothing to write
  const std::int64_t piece = std::min<std::int64_t>(static_cast<std::int64_t>(d.pieceBytes), d.total - d.written);
  d.content->Copy(static_cast<std::uint64_t>(d.written), d.buffer.data(), static_cast<std::size_t>(piece));
  const bool complete = d.written + piece >= d.total;
  if (piece > 0 && std::fwrite(d.buffer.data(), 1, static_cast<std::size_t>(piece), d.file) != static_cast<std::size_t>(piece))
    return false;  // the file cannot be written: the download stops where it is
  d.written += piece;
  if (complete) {
    std::fclose(d.file);
    d.file = nullptr;
  }
  NetDownloadCallback callback = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> lock(d.delivery.mutex);
    if (!BeginDelivery(d, callback, user)) return !complete;
  }
  sim::hostile::BeforeCallback();
  callback(d.handle, static_cast<int>(d.total), static_cast<int>(d.written), user);
  EndDelivery(d);
  return !complete;
}

void EndDownload(const std::shared_ptr<Download>& d) {
  if (sim::hostile::InFlightStop()) d->pump.AwaitTickInFlight(3 * kDownloadPeriodMs);
  Detach(*d);
  d->pump.Stop();
  if (d->file != nullptr) {  // stopped before the end: what was written stays
    std::fclose(d->file);
    d->file = nullptr;
  }
  sim::OpenAdd(kDownloadKind, -1);
}

int AddDownload(const std::shared_ptr<Download>& d) {
  {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    d->handle = sim::NextHandle(t.downloads, t.nextDownload, kFirstDownloadHandle);
    t.downloads[d->handle] = d;
    sim::OpenAdd(kDownloadKind, 1);
    // Started under the table's lock, as a playback is.
    d->pump.Start(kDownloadPeriodMs, [d](std::uint32_t) { return DownloadTick(*d); });
  }
  // Hostile mode: the first progress report reaches the callback before the opening call returns.
  if (sim::hostile::Early()) d->pump.TickNow(2 * kDownloadPeriodMs);
  return d->handle;
}

int DownloadKbps(const sim::Device& device) {
  auto it = device.attributes.find("download-kbps");
  const int kbps = it == device.attributes.end() ? 0 : std::atoi(it->second.c_str());
  return kbps > 0 ? kbps : kDefaultDownloadKbps;
}

template <class Pred>
void DropWhere(Pred pred, int endAfterMs = 0) {
  std::vector<std::shared_ptr<Playback>> playbacks;
  std::vector<std::shared_ptr<Download>> downloads;
  {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto it = t.playbacks.begin(); it != t.playbacks.end();)
      if (pred(it->second->login)) playbacks.push_back(it->second), it = t.playbacks.erase(it);
      else ++it;
    for (auto it = t.downloads.begin(); it != t.downloads.end();)
      if (pred(it->second->login)) downloads.push_back(it->second), it = t.downloads.erase(it);
      else ++it;
  }
  if (endAfterMs > 0 && !(playbacks.empty() && downloads.empty()))
    std::this_thread::sleep_for(std::chrono::milliseconds(endAfterMs));
  for (auto& p : playbacks) EndPlayback(p);
  for (auto& d : downloads) EndDownload(d);
}

const sim::Registration kRegistered = sim::AddResetHook([] {
  DropPlaybacks();
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.nextPlayback = kFirstPlaybackHandle;
  t.nextDownload = kFirstDownloadHandle;
});

}  // namespace

void DropPlaybacksOf(int loginHandle, int endAfterMs) {
  DropWhere([loginHandle](int login) { return login == loginHandle; }, endAfterMs);
}

void DropPlaybacks() {
  DropWhere([](int) { return true; });
}

}  // namespace netsdk

using netsdk::Answer;
using netsdk::TakeFault;

namespace {

const void* Fn(NetPlayDataCallback f) { return reinterpret_cast<const void*>(f); }
const void* Fn(NetDownloadCallback f) { return reinterpret_cast<const void*>(f); }

}  // namespace

int KVS_STDCALL NetSdk_PlayBackByFile(int loginHandle, const struct NetRecordFile* file, int value,
                                      NetPlayDataCallback callback, void* user) {
  sim::Call call("PlayBackByFile");
  call.Int(loginHandle).Raw(netsdk::RecordFileText(file)).Int(value).Ptr(Fn(callback)).Ptr(user);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto fail = [&](int error) {
    netsdk::SetLastError(error);
    return Answer(call, 0);
  };
  if (file == nullptr) return fail(netsdk::error::kParameter);
  auto device = netsdk::DeviceOfLogin(loginHandle);
  if (!device) return Answer(call, 0);
  if (!device->reachable) return fail(netsdk::error::kConnect);
  if (!netsdk::HasChannel(*device, file->channel)) return fail(netsdk::error::kChannel);
  auto recording = netsdk::RecordingNamed(*device, file->channel, file->name);
  if (!recording) return fail(netsdk::error::kNoSuchFile);
  const std::int64_t seconds = std::max<std::int64_t>(recording->end - recording->start, 1);
  return Answer(call, netsdk::StartPlayback(loginHandle, file->channel, seconds * 1000, *device, callback, user));
}

int KVS_STDCALL NetSdk_PlayBackByTime(int loginHandle, const struct NetFileCondition* condition,
                                      NetPlayDataCallback callback, void* user, int value, void* user2) {
  sim::Call call("PlayBackByTime");
  call.Int(loginHandle).Raw(netsdk::ConditionText(condition)).Ptr(Fn(callback)).Ptr(user).Int(value).Ptr(user2);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto fail = [&](int error) {
    netsdk::SetLastError(error);
    return Answer(call, 0);
  };
  // The library takes the user value twice; two different values are a caller's mistake.
  if (condition == nullptr || user2 != user) return fail(netsdk::error::kParameter);
  auto device = netsdk::DeviceOfLogin(loginHandle);
  if (!device) return Answer(call, 0);
  if (!device->reachable) return fail(netsdk::error::kConnect);
  if (!netsdk::HasChannel(*device, condition->channel)) return fail(netsdk::error::kChannel);
  auto start = netsdk::LocalSeconds(condition->start);
  auto end = netsdk::LocalSeconds(condition->end);
  if (!start || !end || *end < *start) return fail(netsdk::error::kParameter);
  const auto found = netsdk::RecordingsIn(*device, condition->channel, condition->recordType, *start, *end);
  if (found.empty()) return fail(netsdk::error::kNoSuchFile);
  return Answer(call, netsdk::StartPlayback(loginHandle, condition->channel, (*end - *start) * 1000, *device,
                                            callback, user));
}

NetBool KVS_STDCALL NetSdk_PlayBackControl(int playbackHandle, int command, int value) {
  sim::Call call("PlayBackControl");
  call.Int(playbackHandle).Int(command).Int(value);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  std::shared_ptr<netsdk::Playback> p;
  {
    netsdk::Table& t = netsdk::table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.playbacks.find(playbackHandle);
    if (it != t.playbacks.end()) p = it->second;
  }
  auto fail = [&](int error) {
    netsdk::SetLastError(error);
    return Answer<NetBool>(call, 0);
  };
  if (!p) return fail(netsdk::error::kHandle);
  std::lock_guard<std::mutex> lock(p->delivery.mutex);
  switch (command) {
    case netsdk::kPause:
      p->paused = true;
      break;
    case netsdk::kResume:
      p->paused = false;
      break;
    case netsdk::kSetPosition:
      if (value < 0 || static_cast<std::int64_t>(value) * 1000 > p->rangeMs) return fail(netsdk::error::kParameter);
      p->positionMs = static_cast<std::int64_t>(value) * 1000;
      p->ended = false;
      p->keyFrameNext = true;  // the picture at a new position starts with a key frame
      break;
    case netsdk::kFaster:
    case netsdk::kSlower:
      if (value < 1 || value > netsdk::kMaxSpeedFactor) return fail(netsdk::error::kParameter);
      p->faster = command == netsdk::kFaster ? value : 1;
      p->slower = command == netsdk::kSlower ? value : 1;
      break;
    default:
      return fail(netsdk::error::kParameter);
  }
  return Answer<NetBool>(call, 1);
}

NetBool KVS_STDCALL NetSdk_StopPlayBack(int playbackHandle) {
  sim::Call call("StopPlayBack");
  call.Int(playbackHandle);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  std::shared_ptr<netsdk::Playback> p;
  {
    netsdk::Table& t = netsdk::table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.playbacks.find(playbackHandle);
    if (it != t.playbacks.end()) p = it->second, t.playbacks.erase(it);
  }
  if (!p) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer<NetBool>(call, 0);
  }
  netsdk::EndPlayback(p);
  return Answer<NetBool>(call, 1);
}

int KVS_STDCALL NetSdk_DownloadByFile(int loginHandle, const struct NetRecordFile* file,
                                      const char* destinationPath, NetDownloadCallback callback, void* user) {
  sim::Call call("DownloadByFile");
  call.Int(loginHandle).Raw(netsdk::RecordFileText(file)).Str(destinationPath).Ptr(Fn(callback)).Ptr(user);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto fail = [&](int error) {
    netsdk::SetLastError(error);
    return Answer(call, 0);
  };
  if (file == nullptr || destinationPath == nullptr || *destinationPath == '\0')
    return fail(netsdk::error::kParameter);
  auto device = netsdk::DeviceOfLogin(loginHandle);
  if (!device) return Answer(call, 0);
  if (!device->reachable) return fail(netsdk::error::kConnect);
  if (!netsdk::HasChannel(*device, file->channel)) return fail(netsdk::error::kChannel);
  auto recording = netsdk::RecordingNamed(*device, file->channel, file->name);
  if (!recording) return fail(netsdk::error::kNoSuchFile);
  std::FILE* out = std::fopen(destinationPath, "wb");
  if (out == nullptr) return fail(netsdk::error::kWriteFailed);

  auto d = std::make_shared<netsdk::Download>();
  d->login = loginHandle;
  d->file = out;
  d->content = netsdk::ContentOf(*device, *recording);
  d->total = recording->size;
  d->pieceBytes = static_cast<std::size_t>(
      std::max<std::int64_t>(static_cast<std::int64_t>(netsdk::DownloadKbps(*device)) * 1000 / 8 *
                                 netsdk::kDownloadPeriodMs / 1000,
                             1));
  d->buffer.resize(d->pieceBytes);
  d->callback = callback;
  d->user = user;
  return Answer(call, netsdk::AddDownload(d));
}

int KVS_STDCALL NET_SDK_GetFileByTime_V4(int loginHandle, const struct NetFileCondition* condition, int value2,
                                         uint8_t flag3, int value4, int value5, int value6) {
  sim::Call call("NET_SDK_GetFileByTime_V4");
  call.Int(loginHandle).Raw(netsdk::ConditionText(condition)).Int(value2).Int(flag3).Int(value4).Int(value5)
      .Int(value6);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto fail = [&](int error) {
    netsdk::SetLastError(error);
    return Answer(call, 0);
  };
  if (condition == nullptr) return fail(netsdk::error::kParameter);
  auto device = netsdk::DeviceOfLogin(loginHandle);
  if (!device) return Answer(call, 0);
  if (!device->reachable) return fail(netsdk::error::kConnect);
  if (!netsdk::HasChannel(*device, condition->channel)) return fail(netsdk::error::kChannel);
  auto start = netsdk::LocalSeconds(condition->start);
  auto end = netsdk::LocalSeconds(condition->end);
  if (!start || !end || *end < *start) return fail(netsdk::error::kParameter);
  auto d = std::make_shared<netsdk::Download>();
  d->login = loginHandle;
  return Answer(call, netsdk::AddDownload(d));
}

NetBool KVS_STDCALL NetSdk_StopDownload(int downloadHandle) {
  sim::Call call("StopDownload");
  call.Int(downloadHandle);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  std::shared_ptr<netsdk::Download> d;
  {
    netsdk::Table& t = netsdk::table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.downloads.find(downloadHandle);
    if (it != t.downloads.end()) d = it->second, t.downloads.erase(it);
  }
  if (!d) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer<NetBool>(call, 0);
  }
  netsdk::EndDownload(d);
  return Answer<NetBool>(call, 1);
}
