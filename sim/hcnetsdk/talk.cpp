// Two-way talk: the device's voice arrives in 320-byte blocks every 40 ms (8 kHz, 8 bits) with
// audio flag 1; what the client sends is accepted and dropped.
#include <array>
#include <cstring>

#include "sim/hcnetsdk/library.h"

namespace hcsim {

// Opens, feeds and closes talk handles. NET_DVR_StartVoiceCom stores a VoiceEntry and, if a
// callback was given, starts a pump whose ticks make a VoiceFeed call the client with a block of
// made-up sound. NET_DVR_StopVoiceCom takes the pump out of the entry and stops it;
// NET_DVR_VoiceComSendData only checks its arguments.
constexpr int kVoicePeriodMs = 40;
// 8000 one-byte samples a second for 0.04 s make 320 bytes, so this and the period must change
// together.
constexpr size_t kVoiceBlockBytes = 320;
constexpr BYTE kAudioFromDevice = 1;

struct VoiceFeed {
  LONG handle = -1;
  VOICEDATACALLBACK callback = nullptr;
  void* user = nullptr;
  // One buffer serves all ticks, so a client that wants to keep a block must copy it during the
  // callback.
  std::array<BYTE, kVoiceBlockBytes> buffer{};

  bool Tick(uint32_t tick) {
    if (tick == 0) return true;  // the connection
    // Each block is filled with the low byte of its tick, which lets a receiver spot a lost block:
    // tick 1 gives ones, tick 255 gives 255, tick 256 gives zeros.
    std::memset(buffer.data(), static_cast<int>(tick & 0xff), buffer.size());
    callback(handle, buffer.data(), static_cast<LONG>(buffer.size()), kAudioFromDevice, user);
    return true;
  }
};

}  // namespace hcsim

using namespace hcsim;

HCNET_API LONG HCNET_CALL NET_DVR_StartVoiceCom(LONG lUserID, VOICEDATACALLBACK fVoiceDataCallBack, void* pUser) {
  sim::Call call("NET_DVR_StartVoiceCom");
  call.Int(lUserID).Raw(FunctionArg(fVoiceDataCallBack)).Ptr(pUser);
  if (auto fault = call.Fault()) return static_cast<LONG>(Faulted(call, *fault));
  Library& lib = Lib();
  int32_t handle = 0;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<LONG>(Refused(call, kErrNotInitialised, -1));
    if (lib.sessions.count(lUserID) == 0) return static_cast<LONG>(Refused(call, kErrInvalidHandle, -1));
    handle = LowestFree(lib.voices);
    VoiceEntry entry;
    entry.login = lUserID;
    // Without a callback the handle is still valid for sending and stopping, but has no pump.
    if (fVoiceDataCallBack != nullptr) {
      // Shared between the entry and the pump's function, so the feed outlives the erased entry
      // while the pump still holds it. Its fields must be set before Start.
      auto feed = std::make_shared<VoiceFeed>();
      feed->handle = handle;
      feed->callback = fVoiceDataCallBack;
      feed->user = pUser;
      entry.feed = feed;
      entry.pump = std::make_unique<sim::Pump>();
      entry.pump->Start(kVoicePeriodMs, [feed](uint32_t tick) { return feed->Tick(tick); });
    }
    lib.voices.emplace(handle, std::move(entry));
  }
  sim::OpenAdd(kOpenVoice, 1);
  return static_cast<LONG>(Done(call, handle));
}

HCNET_API BOOL HCNET_CALL NET_DVR_StopVoiceCom(LONG lVoiceComHandle) {
  sim::Call call("NET_DVR_StopVoiceCom");
  call.Int(lVoiceComHandle);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  Library& lib = Lib();
  std::unique_ptr<sim::Pump> pump;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
    auto it = lib.voices.find(lVoiceComHandle);
    if (it == lib.voices.end()) return static_cast<BOOL>(Refused(call, kErrInvalidHandle, FALSE));
    // Moved out so that the entry can be erased under the lock and the pump stopped after it.
    // Stopping under the lock could deadlock if Stop waits for a callback that is itself calling
    // into the library.
    pump = std::move(it->second.pump);
    lib.voices.erase(it);
  }
  if (pump) pump->Stop();
  sim::OpenAdd(kOpenVoice, -1);
  return static_cast<BOOL>(Done(call, TRUE));
}

HCNET_API BOOL HCNET_CALL NET_DVR_VoiceComSendData(LONG lVoiceComHandle, const BYTE* pSendBuf, DWORD dwBufSize) {
  sim::Call call("NET_DVR_VoiceComSendData");
  call.Int(lVoiceComHandle).Ptr(pSendBuf).Int(dwBufSize);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  Library& lib = Lib();
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
    if (lib.voices.count(lVoiceComHandle) == 0) return static_cast<BOOL>(Refused(call, kErrInvalidHandle, FALSE));
  }
  // Comes after the handle check, so a bad handle is reported ahead of a null or empty buffer.
  if (pSendBuf == nullptr || dwBufSize == 0) return static_cast<BOOL>(Refused(call, kErrParameter, FALSE));
  return static_cast<BOOL>(Done(call, TRUE));
}
