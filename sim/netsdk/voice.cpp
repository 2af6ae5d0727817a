// Talk (two-way audio) of the NetSdkModule stand-in. StartVoiceCom opens a talk session of a
// login: the device sends 25 audio blocks a second (320 bytes, 40 ms of 8 kHz G.711) to the
// callback on a thread of the session (sim::Pump); VoiceComSendData takes audio for the device
// while sending is enabled (AudioEnableSend; enabled from the start). After StopVoiceCom
// returns, the session's callback is not running and will not be called again.
#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <memory>
#include <mutex>

#include "sim/netsdk/errors.h"
#include "sim/netsdk/live.h"
#include "sim/netsdk/sessions.h"
#include "sim/netsdk/standin.h"

namespace netsdk {
namespace {

constexpr int kPeriodMs = 40;
constexpr std::size_t kAudioBytes = 320;
constexpr std::uint8_t kAudioFlag = 1;  // the audio flag of the voice-data callback: G.711
constexpr int kFirstTalkHandle = 5001;
constexpr const char* kOpenKind = "NetSdkModule.talk";

struct Talk {
  int handle = 0;
  int login = 0;
  NetVoiceDataCallback callback = nullptr;
  void* user = nullptr;
  std::atomic<bool> sendEnabled{true};
  std::uint8_t audio[kAudioBytes] = {};
  sim::Pump pump;
};

struct Talks {
  std::mutex mutex;
  std::map<int, std::shared_ptr<Talk>> byHandle;
  int next = kFirstTalkHandle;
};

Talks& talks() {
  static Talks* t = new Talks;  // never destroyed: talk threads may outlive statics
  return *t;
}

std::shared_ptr<Talk> Find(int handle) {
  Talks& t = talks();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.byHandle.find(handle);
  return it == t.byHandle.end() ? nullptr : it->second;
}

void End(const std::shared_ptr<Talk>& talk) {
  talk->pump.Stop();
  sim::OpenAdd(kOpenKind, -1);
}

template <class Pick>
void DropWhere(Pick pick, int endAfterMs = 0) {
  std::vector<std::shared_ptr<Talk>> ended;
  {
    Talks& t = talks();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto it = t.byHandle.begin(); it != t.byHandle.end();) {
      if (pick(*it->second)) {
        ended.push_back(it->second);
        it = t.byHandle.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (endAfterMs > 0 && !ended.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(endAfterMs));
  for (const auto& talk : ended) End(talk);
}

const sim::Registration kRegistered = sim::AddResetHook([] {
  DropVoice();
  Talks& t = talks();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.next = kFirstTalkHandle;
});

}  // namespace

void DropVoiceOf(int loginHandle, int endAfterMs) {
  DropWhere([loginHandle](const Talk& t) { return t.login == loginHandle; }, endAfterMs);
}

void DropVoice() {
  DropWhere([](const Talk&) { return true; });
}

}  // namespace netsdk

using netsdk::Answer;
using netsdk::TakeFault;

int KVS_STDCALL NetSdk_StartVoiceCom(int loginHandle, NetVoiceDataCallback callback, void* user) {
  sim::Call call("StartVoiceCom");
  call.Int(loginHandle).Ptr(reinterpret_cast<const void*>(callback)).Ptr(user);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto session = netsdk::FindSession(loginHandle);
  auto device = session ? sim::FindDevice(netsdk::kFamily, session->device) : std::nullopt;
  if (!device) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer(call, 0);
  }
  if (!device->reachable || device->audioChannels <= 0) {
    netsdk::SetLastError(device->reachable ? netsdk::error::kNotSupported : netsdk::error::kConnect);
    return Answer(call, 0);
  }
  auto talk = std::make_shared<netsdk::Talk>();
  talk->login = loginHandle;
  talk->callback = callback;
  talk->user = user;
  {
    netsdk::Talks& t = netsdk::talks();
    std::lock_guard<std::mutex> lock(t.mutex);
    talk->handle = sim::NextHandle(t.byHandle, t.next, netsdk::kFirstTalkHandle);
    t.byHandle[talk->handle] = talk;
    sim::OpenAdd(netsdk::kOpenKind, 1);
    // Started under the table's lock: a stop that finds the talk (a stale handle of the same
    // number, reused at once) finds its thread running and ends it.
    if (callback != nullptr) {
      talk->pump.Start(netsdk::kPeriodMs, [talk](std::uint32_t sequence) {
        for (std::size_t i = 0; i < netsdk::kAudioBytes; ++i)
          talk->audio[i] = static_cast<std::uint8_t>(sequence + i);
        sim::hostile::BeforeCallback();
        talk->callback(talk->handle, talk->audio, static_cast<int>(netsdk::kAudioBytes), netsdk::kAudioFlag, talk->user);
        return true;
      });
    }
  }
  return Answer(call, talk->handle);
}

NetBool KVS_STDCALL NetSdk_VoiceComSendData(int talkHandle, const uint8_t* data, int length) {
  sim::Call call("VoiceComSendData");
  call.Int(talkHandle).Ptr(data).Int(length);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  auto talk = netsdk::Find(talkHandle);
  if (!talk) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer<NetBool>(call, 0);
  }
  if (data == nullptr || length <= 0 || !talk->sendEnabled) {
    netsdk::SetLastError(netsdk::error::kParameter);
    return Answer<NetBool>(call, 0);
  }
  return Answer<NetBool>(call, 1);
}

int KVS_STDCALL NetSdk_StopVoiceCom(int talkHandle) {
  sim::Call call("StopVoiceCom");
  call.Int(talkHandle);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  std::shared_ptr<netsdk::Talk> talk;
  {
    netsdk::Talks& t = netsdk::talks();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byHandle.find(talkHandle);
    if (it != t.byHandle.end()) {
      talk = it->second;
      t.byHandle.erase(it);
    }
  }
  if (!talk) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer(call, 0);
  }
  netsdk::End(talk);
  return Answer(call, 1);
}

int KVS_STDCALL NetSdk_AudioEnableSend(int handle, uint8_t enable) {
  sim::Call call("AudioEnableSend");
  call.Int(handle).Int(enable);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto talk = netsdk::Find(handle);
  if (!talk) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer(call, 0);
  }
  talk->sendEnabled = enable != 0;
  return Answer(call, 1);
}
