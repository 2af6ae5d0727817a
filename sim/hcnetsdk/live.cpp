// Live view: streams of header and data blocks on library-owned threads, and key-frame requests.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/hcnetsdk/library.h"
#include "sim/hcnetsdk/stream_format.h"

namespace hcsim {

// What the delivery thread of one live view needs; the buffer is sized once, at open.
struct StreamFeed {
  LONG handle = -1;
  REALDATACALLBACK callback = nullptr;
  void* user = nullptr;
  uint16_t channel = 0;
  bool sub = false;
  const sim::clip::Clip* clip = nullptr;  // what the camera films
  std::atomic<bool> keyRequested{true};   // the first data block is a key frame
  uint32_t sequence = 0;  // next data block; used by the delivery thread only
  uint32_t frame = 0;     // the clip's frame of the last data block; delivery thread only
  std::vector<BYTE> buffer;
  uint32_t early = 0;     // blocks delivered before the open returns (EarlyBlocksOf)
  std::shared_ptr<EarlyBurst> burst;  // with early blocks

  void Deliver(DWORD type, const BlockHeader& header, const void* payload) {
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + sizeof header, payload, header.payloadLength);
    sim::hostile::BeforeCallback();
    callback(handle, type, buffer.data(), static_cast<DWORD>(sizeof header + header.payloadLength), user);
  }

  BlockHeader HeaderOf(uint32_t magic, uint32_t seq, bool key, uint32_t payloadLength) const {
    return {magic, seq, static_cast<uint8_t>(key), static_cast<uint8_t>(sub), channel, payloadLength,
            static_cast<uint16_t>(clip->width), static_cast<uint16_t>(clip->height), frame};
  }

  void DeliverHeader() {
    const StreamInfo info{kCodecH264, static_cast<uint16_t>(clip->width), static_cast<uint16_t>(clip->height),
                          static_cast<uint32_t>(sim::clip::kFramesPerSecond), 0};
    Deliver(NET_DVR_SYSHEAD, HeaderOf(kHeaderMagic, 0, false, sizeof info), &info);
  }

  void DeliverData() {
    uint32_t seq = sequence++;
    frame = clip->Next(frame, keyRequested.exchange(false));
    const sim::clip::Frame& picture = clip->frames[frame];
    Deliver(NET_DVR_STREAMDATA, HeaderOf(kDataMagic, seq, picture.key, static_cast<uint32_t>(picture.size)),
            picture.data);
  }

  // One period of the stream. Tick 0 is the connection and tick 1 the header, then data; with
  // early blocks tick 0 delivers the header and the first data blocks at once, while the open
  // still waits for them.
  bool Tick(uint32_t tick) {
    if (early > 0) {
      if (tick == 0) {
        DeliverHeader();
        for (uint32_t i = 1; i < early; ++i) DeliverData();
        burst->MarkDone();
      } else {
        DeliverData();
      }
      return true;
    }
    if (tick == 0) return true;
    if (tick == 1) {
      DeliverHeader();
      return true;
    }
    DeliverData();
    return true;
  }
};

}  // namespace hcsim

using namespace hcsim;

namespace {

std::string ClientInfoArg(const NET_DVR_CLIENTINFO* info) {
  if (info == nullptr) return "null";
  char mode[16];
  std::snprintf(mode, sizeof mode, "0x%x", static_cast<unsigned>(info->lLinkMode));
  return sim::Fields({{"lChannel", std::to_string(info->lChannel)},
                      {"lLinkMode", mode},
                      {"hPlayWnd", info->hPlayWnd == nullptr ? "null" : "ptr"},
                      {"sMultiCastIP", info->sMultiCastIP == nullptr ? "null" : "\"" + std::string(info->sMultiCastIP) + "\""}});
}

// Asks the streams of a device channel (main or sub) for a key frame as their next block.
BOOL RequestKeyFrame(const char* operation, LONG lUserID, LONG lChannel, bool sub) {
  sim::Call call(operation);
  call.Int(lUserID).Int(lChannel);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  Library& lib = Lib();
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
    auto session = lib.sessions.find(lUserID);
    if (session == lib.sessions.end()) return static_cast<BOOL>(Refused(call, kErrInvalidHandle, FALSE));
    if (!session->second.HasChannel(lChannel)) return static_cast<BOOL>(Refused(call, kErrChannel, FALSE));
    for (auto& entry : lib.streams) {
      const StreamEntry& s = entry.second;
      if (s.address == session->second.address && s.channel == lChannel && s.sub == sub && s.feed)
        s.feed->keyRequested = true;
    }
  }
  return static_cast<BOOL>(Done(call, TRUE));
}

}  // namespace

HCNET_API LONG HCNET_CALL NET_DVR_RealPlay_V30(LONG lUserID, NET_DVR_CLIENTINFO* lpClientInfo,
                                               REALDATACALLBACK fRealDataCallBack, void* pUser, BOOL bBlocked) {
  sim::Call call("NET_DVR_RealPlay_V30");
  call.Int(lUserID).Raw(ClientInfoArg(lpClientInfo)).Raw(FunctionArg(fRealDataCallBack)).Ptr(pUser).Int(bBlocked);
  if (auto fault = call.Fault()) return static_cast<LONG>(Faulted(call, *fault));
  Library& lib = Lib();
  std::string address;
  int index = -1;
  uint32_t earlyBlocks = 0;
  bool refused = false;
  const sim::clip::Clip* mainClip = nullptr;
  const sim::clip::Clip* subClip = nullptr;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    auto session = lib.sessions.find(lUserID);
    if (session != lib.sessions.end()) {
      address = session->second.address;
      if (lpClientInfo != nullptr) index = session->second.IndexOf(lpClientInfo->lChannel);
    }
  }
  if (!address.empty()) {  // the model's lock, not under the library's
    earlyBlocks = EarlyBlocksOf(address);
    auto device = sim::FindDevice(kFamily, address);
    refused = device && sim::LiveRefused(*device, index);
    if (device) {
      mainClip = &sim::clip::ForDevice(*device, false);
      subClip = &sim::clip::ForDevice(*device, true);
    }
  }
  int32_t handle = 0;
  std::shared_ptr<EarlyBurst> early;  // the first blocks this call waits for
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<LONG>(Refused(call, kErrNotInitialised, -1));
    auto session = lib.sessions.find(lUserID);
    if (session == lib.sessions.end()) return static_cast<LONG>(Refused(call, kErrInvalidHandle, -1));
    if (lpClientInfo == nullptr) return static_cast<LONG>(Refused(call, kErrParameter, -1));
    if (!session->second.HasChannel(lpClientInfo->lChannel)) return static_cast<LONG>(Refused(call, kErrChannel, -1));
    if (refused) return static_cast<LONG>(Refused(call, kErrConnect, -1));

    handle = LowestFree(lib.streams);
    StreamEntry entry;
    entry.login = lUserID;
    entry.address = session->second.address;
    entry.channel = lpClientInfo->lChannel;
    entry.sub = (static_cast<DWORD>(lpClientInfo->lLinkMode) & NET_DVR_LINKMODE_SUBSTREAM) != 0;
    if (fRealDataCallBack != nullptr) {
      auto feed = std::make_shared<StreamFeed>();
      feed->handle = handle;
      feed->callback = fRealDataCallBack;
      feed->user = pUser;
      feed->channel = static_cast<uint16_t>(entry.channel);
      feed->sub = entry.sub;
      feed->clip = entry.sub ? subClip : mainClip;
      if (feed->clip == nullptr) return static_cast<LONG>(Refused(call, kErrConnect, -1));  // the device went away
      // The first data block is the clip's first frame: the one after the last, a key frame.
      feed->frame = static_cast<uint32_t>(feed->clip->frames.size() - 1);
      feed->buffer.resize(sizeof(BlockHeader) + std::max(feed->clip->largestFrame, sizeof(StreamInfo)));
      if (earlyBlocks > 0) {
        feed->early = earlyBlocks;
        feed->burst = early = std::make_shared<EarlyBurst>();
        entry.burst = early;
      }
      entry.feed = feed;
      entry.pump = std::make_unique<sim::Pump>();
      entry.pump->Start(1000 / kBlocksPerSecond, [feed](uint32_t tick) { return feed->Tick(tick); });
    }
    lib.streams.emplace(handle, std::move(entry));
  }
  sim::OpenAdd(kOpenStream, 1);
  if (early) early->Wait(kEarlyBurstLimitMs);  // without the lock: the callback may call the library
  return static_cast<LONG>(Done(call, handle));
}

HCNET_API BOOL HCNET_CALL NET_DVR_StopRealPlay(LONG lRealHandle) {
  sim::Call call("NET_DVR_StopRealPlay");
  call.Int(lRealHandle);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  Library& lib = Lib();
  std::unique_ptr<sim::Pump> pump;
  std::shared_ptr<EarlyBurst> burst;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
    auto it = lib.streams.find(lRealHandle);
    if (it == lib.streams.end()) return static_cast<BOOL>(Refused(call, kErrInvalidHandle, FALSE));
    pump = std::move(it->second.pump);
    burst = std::move(it->second.burst);
    lib.streams.erase(it);
  }
  // Hostile mode: the stop meets a block in delivery on the stream's thread.
  if (pump && sim::hostile::InFlightStop()) pump->AwaitTickInFlight(3 * 1000 / kBlocksPerSecond);
  if (pump) pump->Stop();  // waits for a block in delivery, unless called from that very block
  if (burst) burst->MarkDone();  // an open still waiting for its first blocks gets no more
  sim::OpenAdd(kOpenStream, -1);
  return static_cast<BOOL>(Done(call, TRUE));
}

HCNET_API BOOL HCNET_CALL NET_DVR_MakeKeyFrame(LONG lUserID, LONG lChannel) {
  return RequestKeyFrame("NET_DVR_MakeKeyFrame", lUserID, lChannel, false);
}

HCNET_API BOOL HCNET_CALL NET_DVR_MakeKeyFrameSub(LONG lUserID, LONG lChannel) {
  return RequestKeyFrame("NET_DVR_MakeKeyFrameSub", lUserID, lChannel, true);
}
