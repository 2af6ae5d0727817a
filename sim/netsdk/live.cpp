// Live view of the NetSdkModule stand-in: RealPlay opens a stream of a login's channel that
// produces 25 blocks a second on a thread of its own (sim::Pump) at the device's bit rate
// ("main-kbps", default 4096, and "sub-kbps", default 2048, in the devices file). Every 25th
// block, the first, and the next after MakeKeyFrame, is a key frame four times the size of the
// others; sizes vary by up to 20 %. Each block starts with the header of stream_block.h.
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
constexpr int kGroupOfPictures = 25;
constexpr int kKeyFrameWeight = 4;
constexpr int kFirstStreamHandle = 1001;
constexpr const char* kOpenKind = "NetSdkModule.stream";

struct Stream {
  int handle = 0;
  int login = 0;
  int channel = 0;
  int selector = 0;
  std::size_t frameBytes = 0;  // size of an ordinary frame before variation
  std::vector<std::uint8_t> buffer;  // the block being delivered; sized for the largest block
  std::chrono::steady_clock::time_point started;
  std::atomic<bool> keyFrameRequested{true};
  bool producing = false;    // pump thread only: the first callback was attached
  std::uint32_t next = 0;    // pump thread only: sequence number of the next block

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

int Kbps(const sim::Device& device, int selector) {
  const char* key = selector == kNetStreamSub ? "sub-kbps" : "main-kbps";
  auto it = device.attributes.find(key);
  int kbps = it == device.attributes.end() ? 0 : std::atoi(it->second.c_str());
  if (kbps <= 0) kbps = selector == kNetStreamSub ? 2048 : 4096;
  return kbps;
}

// Builds block `sequence` into the stream's buffer; answers its length and data type.
std::size_t BuildBlock(Stream& s, std::uint32_t sequence, std::int32_t& dataType) {
  bool key = s.keyFrameRequested.exchange(false) || sequence % kGroupOfPictures == 0;
  std::size_t variation = 90 + (sequence * 37u) % 21u;  // 90..110 %
  std::size_t size = s.frameBytes * (key ? kKeyFrameWeight : 1) * variation / 100;
  size = std::max(size, sizeof(block::Header));
  size = std::min(size, s.buffer.size());
  block::Header h{};
  h.magic = block::kMagic;
  h.sequence = sequence;
  h.flags = key ? block::kFlagKeyFrame : 0u;
  h.channel = s.channel;
  h.selector = s.selector;
  h.length = static_cast<std::uint32_t>(size);
  h.stream = s.handle;
  h.timeMs = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s.started).count());
  std::uint8_t* data = s.buffer.data();
  std::memcpy(data, &h, sizeof h);
  for (std::size_t i = sizeof h; i < size; ++i) data[i] = block::PayloadByte(sequence, i);
  dataType = key ? block::kTypeKeyFrame : block::kTypeFrame;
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
  std::size_t averageBytes = static_cast<std::size_t>(netsdk::Kbps(*device, stream->selector)) * 1000u / 8u /
                             netsdk::kBlocksPerSecond;
  // A group of pictures is one key frame of kKeyFrameWeight frames and kGroupOfPictures - 1 others.
  stream->frameBytes =
      averageBytes * netsdk::kGroupOfPictures / (netsdk::kGroupOfPictures + netsdk::kKeyFrameWeight - 1);
  stream->buffer.resize(stream->frameBytes * netsdk::kKeyFrameWeight * 110 / 100 + sizeof(netsdk::block::Header));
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
