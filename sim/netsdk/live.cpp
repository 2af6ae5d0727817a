// Live view of the NetSdkModule stand-in: RealPlay opens a stream of a login's channel that
// produces 25 blocks a second on a thread of its own (sim::Pump): the frames of the built-in H.264
// clip of the stream's resolution (the device's "main-size" and "sub-size", sim::clip), looped.
// The first block and the next after MakeKeyFrame is a key frame (the stream jumps to the clip's
// next one); the clip has one every 25 frames. Each block starts with the header of
// stream_block.h, followed by the frame.
//
// The device starts sending once a callback is attached with SetRealDataCallback: the first
// block, sequence 0, goes to it. Blocks produced while the callback is detached again are
// dropped (their sequence numbers are skipped). After RemoveRealDataCallback or
// StopRealPlay returns, that stream's callback is not running and will not be called again
// (called from within the callback they return at once, and the block in progress is the last).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kvsdk/vendor/netsdk_types.h"
#include "sim/netsdk/errors.h"
#include "sim/netsdk/live.h"
#include "sim/netsdk/sessions.h"
#include "sim/netsdk/standin.h"
#include "sim/netsdk/stream_block.h"

namespace netsdk {
namespace {

constexpr int kBlocksPerSecond = 25;
constexpr int kPeriodMs = 1000 / kBlocksPerSecond;
constexpr int kFirstStreamHandle = 1001;
constexpr const char* kOpenKind = "NetSdkModule.stream";

struct Stream {
  int handle = 0;
  int login = 0;
  int channel = 0;
  int selector = 0;
  const sim::clip::Clip* clip = nullptr;  // what the camera films
  std::vector<std::uint8_t> buffer;  // the block being delivered; sized for the largest block
  std::chrono::steady_clock::time_point started;
  std::atomic<bool> keyFrameRequested{true};
  bool producing = false;    // pump thread only: the first callback was attached
  std::uint32_t next = 0;    // pump thread only: sequence number of the next block
  std::uint32_t frame = 0;   // pump thread only: the clip's frame of the last block

  std::mutex mutex;  // guards the callback and the delivery state
  std::condition_variable idle;
  NetRealDataCallback callback = nullptr;
  void* user = nullptr;
  bool delivering = false;
  std::thread::id deliveringThread;

  sim::Pump pump;
};

struct Streams {
  std::mutex mutex;
  std::map<int, std::shared_ptr<Stream>> byHandle;
  int next = kFirstStreamHandle;
};

Streams& streams() {
  static Streams* s = new Streams;  // never destroyed: stream threads may outlive statics
  return *s;
}

std::shared_ptr<Stream> Find(int handle) {
  Streams& s = streams();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.byHandle.find(handle);
  return it == s.byHandle.end() ? nullptr : it->second;
}

// Builds block `sequence` into the stream's buffer: the clip's next frame, or on a key-frame
// request its next key frame. Answers its length and data type.
std::size_t BuildBlock(Stream& s, std::uint32_t sequence, std::int32_t& dataType) {
  const sim::clip::Clip& clip = *s.clip;
  s.frame = clip.Next(s.frame, s.keyFrameRequested.exchange(false));
  const sim::clip::Frame& frame = clip.frames[s.frame];
  const std::size_t size = sizeof(block::Header) + frame.size;
  block::Header h{};
  h.magic = block::kMagic;
  h.sequence = sequence;
  h.flags = frame.key ? block::kFlagKeyFrame : 0u;
  h.channel = s.channel;
  h.selector = s.selector;
  h.length = static_cast<std::uint32_t>(size);
  h.stream = s.handle;
  h.timeMs = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s.started).count());
  h.width = static_cast<std::uint16_t>(clip.width);
  h.height = static_cast<std::uint16_t>(clip.height);
  h.frame = s.frame;
  std::uint8_t* data = s.buffer.data();
  std::memcpy(data, &h, sizeof h);
  std::memcpy(data + sizeof h, frame.data, frame.size);
  dataType = frame.key ? block::kTypeKeyFrame : block::kTypeFrame;
  return size;
}

// One tick of a stream's thread: the next block, to the attached callback if there is one.
bool Tick(Stream& s) {
  NetRealDataCallback callback;
  void* user;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    callback = s.callback;
    user = s.user;
    if (callback == nullptr && !s.producing) return true;  // nobody listened yet
    s.producing = true;
    if (callback != nullptr) {
      s.delivering = true;
      s.deliveringThread = std::this_thread::get_id();
    }
  }
  std::int32_t dataType = 0;
  std::size_t size = BuildBlock(s, s.next++, dataType);
  if (callback == nullptr) return true;  // detached: the block is dropped
  sim::hostile::BeforeCallback();
  NetRealData record{dataType, s.buffer.data(), static_cast<std::int32_t>(size)};
  callback(s.handle, &record, user);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.delivering = false;
  }
  s.idle.notify_all();
  return true;
}

// Detaches the callback and waits for a delivery in progress, unless called from within it.
void Detach(Stream& s) {
  std::unique_lock<std::mutex> lock(s.mutex);
  s.callback = nullptr;
  s.user = nullptr;
  if (s.delivering && s.deliveringThread == std::this_thread::get_id()) return;
  s.idle.wait(lock, [&] { return !s.delivering; });
}

// Hostile mode: a stop from another thread meets a block in delivery.
void MeetBlockInFlight(Stream& s) {
  if (sim::hostile::InFlightStop()) s.pump.AwaitTickInFlight(3 * kPeriodMs);
}

void End(const std::shared_ptr<Stream>& stream) {
  MeetBlockInFlight(*stream);
  Detach(*stream);
  stream->pump.Stop();
  sim::OpenAdd(kOpenKind, -1);
}

template <class Pick>
void DropWhere(Pick pick) {
  std::vector<std::shared_ptr<Stream>> ended;
  {
    Streams& s = streams();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.byHandle.begin(); it != s.byHandle.end();) {
      if (pick(*it->second)) {
        ended.push_back(it->second);
        it = s.byHandle.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& stream : ended) End(stream);
}

const sim::Registration kRegistered = sim::AddResetHook([] {
  DropStreams();
  Streams& s = streams();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.next = kFirstStreamHandle;
});

std::string RequestText(const NetLiveRequest* request) {
  if (request == nullptr) return "null";
  return sim::Fields({{"channel", std::to_string(request->channel)}, {"stream", std::to_string(request->streamSelector)}});
}

}  // namespace

void DropStreamsOf(int loginHandle) {
  DropWhere([loginHandle](const Stream& s) { return s.login == loginHandle; });
}

void DropStreams() {
  DropWhere([](const Stream&) { return true; });
}

// Requests a key frame as the next block of the login's streams of that channel and selector;
// false when the login has none.
bool RequestKeyFrame(int loginHandle, int channel, int selector) {
  bool any = false;
  Streams& s = streams();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& entry : s.byHandle) {
    Stream& stream = *entry.second;
    if (stream.login == loginHandle && stream.channel == channel && stream.selector == selector) {
      stream.keyFrameRequested = true;
      any = true;
    }
  }
  return any;
}

}  // namespace netsdk

using netsdk::Answer;
using netsdk::TakeFault;

int KVS_STDCALL NetSdk_RealPlay(int loginHandle, const struct NetLiveRequest* request, int waitMs) {
  sim::Call call("RealPlay");
  call.Int(loginHandle).Raw(netsdk::RequestText(request)).Int(waitMs);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto fail = [&](int error) {
    netsdk::SetLastError(error);
    return Answer(call, 0);
  };
  if (request == nullptr || (request->streamSelector != kNetStreamMain && request->streamSelector != kNetStreamSub))
    return fail(netsdk::error::kParameter);
  auto session = netsdk::FindSession(loginHandle);
  if (!session) return fail(netsdk::error::kHandle);
  auto device = sim::FindDevice(netsdk::kFamily, session->device);
  if (!device || !device->reachable) return fail(netsdk::error::kConnect);
  if (request->channel < 0 || request->channel >= device->analogChannels + device->ipChannels)
    return fail(netsdk::error::kChannel);
  // The device cannot reach the camera of this channel.
  if (sim::LiveRefused(*device, request->channel)) return fail(netsdk::error::kConnect);

  auto stream = std::make_shared<netsdk::Stream>();
  stream->login = loginHandle;
  stream->channel = request->channel;
  stream->selector = request->streamSelector;
  stream->clip = &sim::clip::ForDevice(*device, stream->selector == kNetStreamSub);
  // The first block is the clip's first frame: the one after the last, a key frame.
  stream->frame = static_cast<std::uint32_t>(stream->clip->frames.size() - 1);
  stream->buffer.resize(sizeof(netsdk::block::Header) + stream->clip->largestFrame);
  stream->started = std::chrono::steady_clock::now();
  {
    netsdk::Streams& s = netsdk::streams();
    std::lock_guard<std::mutex> lock(s.mutex);
    stream->handle = sim::NextHandle(s.byHandle, s.next, netsdk::kFirstStreamHandle);
    s.byHandle[stream->handle] = stream;
    sim::OpenAdd(netsdk::kOpenKind, 1);
    // The thread holds the stream, so that a stop from within its own callback leaves it alive
    // until that callback has returned. Started under the table's lock: a stop that finds the
    // stream (a stale handle of the same number) finds its thread running and ends it.
    stream->pump.Start(netsdk::kPeriodMs, [stream](std::uint32_t) { return netsdk::Tick(*stream); });
  }
  return Answer(call, stream->handle);
}

NetBool KVS_STDCALL NetSdk_StopRealPlay(int streamHandle) {
  sim::Call call("StopRealPlay");
  call.Int(streamHandle);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  std::shared_ptr<netsdk::Stream> stream;
  {
    netsdk::Streams& s = netsdk::streams();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.byHandle.find(streamHandle);
    if (it != s.byHandle.end()) {
      stream = it->second;
      s.byHandle.erase(it);
    }
  }
  if (!stream) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer<NetBool>(call, 0);
  }
  netsdk::End(stream);
  return Answer<NetBool>(call, 1);
}

NetBool KVS_STDCALL NetSdk_SetRealDataCallback(int streamHandle, NetRealDataCallback callback, void* user) {
  sim::Call call("SetRealDataCallback");
  call.Int(streamHandle).Ptr(reinterpret_cast<const void*>(callback)).Ptr(user);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  auto stream = netsdk::Find(streamHandle);
  if (!stream) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer<NetBool>(call, 0);
  }
  {
    std::lock_guard<std::mutex> lock(stream->mutex);
    stream->callback = callback;
    stream->user = user;
  }
  // Hostile mode: the first block reaches the callback before this call returns.
  if (callback != nullptr && sim::hostile::Early()) stream->pump.TickNow(2 * netsdk::kPeriodMs);
  return Answer<NetBool>(call, 1);
}

NetBool KVS_STDCALL NetSdk_RemoveRealDataCallback(int streamHandle, NetRealDataCallback callback, void* user) {
  sim::Call call("RemoveRealDataCallback");
  call.Int(streamHandle).Ptr(reinterpret_cast<const void*>(callback)).Ptr(user);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  auto stream = netsdk::Find(streamHandle);
  if (!stream) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer<NetBool>(call, 0);
  }
  {
    // Another callback than the one attached is not removed; with none attached there is nothing
    // to do.
    std::lock_guard<std::mutex> lock(stream->mutex);
    if (stream->callback != nullptr && (stream->callback != callback || stream->user != user)) {
      netsdk::SetLastError(netsdk::error::kParameter);
      return Answer<NetBool>(call, 0);
    }
  }
  netsdk::MeetBlockInFlight(*stream);
  netsdk::Detach(*stream);
  return Answer<NetBool>(call, 1);
}

int KVS_STDCALL NetSdk_MakeKeyFrame(int loginHandle, int channel, int streamSelector) {
  sim::Call call("MakeKeyFrame");
  call.Int(loginHandle).Int(channel).Int(streamSelector);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto session = netsdk::FindSession(loginHandle);
  auto device = session ? sim::FindDevice(netsdk::kFamily, session->device) : std::nullopt;
  if (!device) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer(call, 0);
  }
  if (channel < 0 || channel >= device->analogChannels + device->ipChannels ||
      (streamSelector != kNetStreamMain && streamSelector != kNetStreamSub)) {
    netsdk::SetLastError(netsdk::error::kChannel);
    return Answer(call, 0);
  }
  netsdk::RequestKeyFrame(loginHandle, channel, streamSelector);  // without a stream there is nothing to do
  return Answer(call, 1);
}
