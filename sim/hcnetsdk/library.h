// State of the HCNetSDK stand-in: sessions, live views, voice channels, alarm channels and the
// simulated PTZ heads, behind one lock. Shared by the files of the stand-in, one per area.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "hcsdk/vendor/hcnetsdk.h"
#include "sim/core/sim.h"

namespace hcsim {

constexpr const char* kFamily = "hc";

// Open-object kinds counted for Sim_OpenCount.
constexpr const char* kOpenLogin = "HCNetSDK.login";
constexpr const char* kOpenStream = "HCNetSDK.stream";
constexpr const char* kOpenVoice = "HCNetSDK.voice";
constexpr const char* kOpenAlarm = "HCNetSDK.alarm";

// Error codes of the stand-in beyond those the adapter names in hcnetsdk.h.
enum : DWORD {
  kErrNotInitialised = 3,  // a call before NET_DVR_Init or after NET_DVR_Cleanup
  kErrChannel = 4,         // no such device channel
  kErrInvalidHandle = 12,  // no such login, live view, voice or alarm handle
  kErrParameter = 17,      // an argument out of range or a null record
  kErrNotSupported = 23,   // a command the operation does not know
  kErrPresetNotSet = 29,   // going to a preset that was never set
};

struct Session {
  std::string address;
  int port = 0;
  int analog = 0;
  int ip = 0;
  int firstAnalog = 1;
  int firstIp = 33;

  // True when device channel number `channel` exists on the device.
  bool HasChannel(int channel) const {
    return (channel >= firstAnalog && channel < firstAnalog + analog) ||
           (channel >= firstIp && channel < firstIp + ip);
  }
};

struct StreamFeed;  // live.cpp
struct VoiceFeed;   // talk.cpp

struct StreamEntry {
  int32_t login = -1;
  std::string address;
  int channel = 0;
  bool sub = false;
  std::shared_ptr<StreamFeed> feed;
  std::unique_ptr<sim::Pump> pump;
};

struct VoiceEntry {
  int32_t login = -1;
  std::shared_ptr<VoiceFeed> feed;
  std::unique_ptr<sim::Pump> pump;
};

// A simulated PTZ head of one device channel. It keeps its presets, cruise routes and track
// across logins, as a camera does, until Sim_Reset.
struct CruisePoint {
  int preset = 0;  // 0: no point
  int dwell = 0;
  int speed = 0;
};

struct Head {
  int pan = 0, tilt = 0, zoom = 0;
  DWORD moving = 0;  // the move command running, 0 = idle
  DWORD speed = 0;
  std::map<int, std::array<int, 3>> presets;  // preset number -> pan, tilt, zoom
  std::array<std::array<CruisePoint, NET_DVR_CRUISE_POINTS>, NET_DVR_CRUISE_ROUTES> routes{};
  int cruiseRunning = 0;  // route number, 0 = none
  bool trackRecording = false, trackRecorded = false, trackRunning = false;
  bool autoPan = false, light = false, wiper = false;
};

struct Library {
  std::mutex mutex;
  bool initialised = false;
  std::map<int32_t, Session> sessions;
  std::map<int32_t, StreamEntry> streams;
  std::map<int32_t, VoiceEntry> voices;
  std::map<int32_t, int32_t> alarms;  // alarm handle -> login id
  MSGCallBack messageCallback = nullptr;
  void* messageUser = nullptr;
  std::map<std::pair<std::string, int>, Head> heads;  // (device address, device channel)
};

Library& Lib();

// The calling thread's last error, as NET_DVR_GetLastError reports it.
void SetLastError(DWORD code);
DWORD LastError();

// The lowest handle number from 0 up that a map of handles does not use.
template <class Map>
int32_t LowestFree(const Map& handles) {
  int32_t next = 0;
  for (const auto& entry : handles) {
    if (entry.first != next) break;
    ++next;
  }
  return next;
}

// A function-pointer argument as the journal shows it: ptr or null.
template <class Fn>
std::string FunctionArg(Fn fn) {
  return fn == nullptr ? "null" : "ptr";
}

// Ends a journal line: a fault's result (leaving the fault's error code), a refusal with an
// error code, or a success (error 0).
long long Faulted(sim::Call& call, long long result);
long long Refused(sim::Call& call, DWORD error, long long result);
long long Done(sim::Call& call, long long result);

// Stops and drops every live view and voice channel; called by NET_DVR_Cleanup and Sim_Reset.
// Must be called without the library lock held (it waits for the delivery threads).
void StopAllFeeds();

}  // namespace hcsim
