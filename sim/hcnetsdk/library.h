// State of the HCNetSDK stand-in: sessions, live views, voice channels, alarm channels, file
// searches, playbacks and downloads and the simulated PTZ heads, behind one lock, and the thread
// that delivers alarm messages. Shared by the files of the stand-in, one per area.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hcsdk/vendor/hcnetsdk.h"
#include "sim/core/sim.h"

namespace hcsim {

constexpr const char* kFamily = "hc";

// Open-object kinds counted for Sim_OpenCount.
constexpr const char* kOpenLogin = "HCNetSDK.login";
constexpr const char* kOpenStream = "HCNetSDK.stream";
constexpr const char* kOpenVoice = "HCNetSDK.voice";
constexpr const char* kOpenAlarm = "HCNetSDK.alarm";
constexpr const char* kOpenFind = "HCNetSDK.find";
constexpr const char* kOpenPlayback = "HCNetSDK.playback";
constexpr const char* kOpenDownload = "HCNetSDK.download";

// Error codes of the stand-in beyond those the adapter names in hcnetsdk.h.
enum : DWORD {
  kErrNotInitialised = 3,  // a call before NET_DVR_Init or after NET_DVR_Cleanup
  kErrChannel = 4,         // no such device channel
  kErrConnect = 7,         // the device cannot reach the channel's camera (live-refused)
  kErrInvalidHandle = 12,  // no such login, live view, voice or alarm handle
  kErrParameter = 17,      // an argument out of range or a null record
  kErrNotSupported = 23,   // a command the operation does not know
  kErrPresetNotSet = 29,   // going to a preset that was never set
  kErrCreateFile = 34,     // the local file of a download cannot be created
  kErrNoSuchFile = 52,     // no recording of that name on the device
};

struct Session {
  std::string address;
  int port = 0;
  int analog = 0;
  int ip = 0;
  int firstAnalog = 1;
  int firstIp = 33;

  // True when device channel number `channel` exists on the device.
  bool HasChannel(int channel) const { return IndexOf(channel) >= 0; }
  // The 0-based channel index (analog channels first, then IP channels) of device channel
  // number `channel`, as the model's recordings count channels; -1 when there is none.
  int IndexOf(int channel) const {
    if (channel >= firstAnalog && channel < firstAnalog + analog) return channel - firstAnalog;
    if (channel >= firstIp && channel < firstIp + ip) return analog + (channel - firstIp);
    return -1;
  }
};

// The handshake of an early burst (EarlyBlocksOf): the delivery thread marks it done once the
// blocks are delivered (a stop marks it done when the stream ends first); the opening call
// waits for that before it returns.
class EarlyBurst {
 public:
  void MarkDone();
  // Waits at most limitMs, so that an adapter that waits in its callback for the open to
  // return shows up as a failed test and not as a hang.
  void Wait(int limitMs);

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_delivered = false;
};
constexpr int kEarlyBurstLimitMs = 5000;

struct StreamFeed;  // live.cpp
struct VoiceFeed;   // talk.cpp
struct PlayFeed;    // playback.cpp

struct StreamEntry {
  int32_t login = -1;
  std::string address;
  int channel = 0;
  bool sub = false;
  std::shared_ptr<StreamFeed> feed;
  std::unique_ptr<sim::Pump> pump;
  std::shared_ptr<EarlyBurst> burst;  // with early blocks, until the open has them
};

struct VoiceEntry {
  int32_t login = -1;
  std::shared_ptr<VoiceFeed> feed;
  std::unique_ptr<sim::Pump> pump;
};

// A file search: the recordings found, answered one by one after a short "searching" spell.
struct FindEntry {
  int32_t login = -1;
  std::vector<sim::Recording> files;
  size_t next = 0;
  int searching = 0;  // answers of NET_DVR_ISFINDING still to give
  int stallAfter = -1;  // files after which the search answers NET_DVR_ISFINDING for good (-1: never)
};

// A playback (by name or by time) or a download; both kinds share one numbering.
struct PlayEntry {
  int32_t login = -1;
  bool download = false;
  std::shared_ptr<PlayFeed> feed;
  std::unique_ptr<sim::Pump> pump;  // runs from NET_DVR_PLAYSTART on
  std::shared_ptr<EarlyBurst> burst;  // with early blocks, until the start has them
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
  std::map<int32_t, FindEntry> finds;
  std::map<int32_t, PlayEntry> plays;  // playback and download handles
  sim::TaskThread alarmThread;         // delivers alarm messages; no lock needed to post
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

// Drops the message callback, stops and drops every live view, voice channel, playback,
// download and file search, and lets the alarm thread run out; called by NET_DVR_Cleanup and Sim_Reset. Must be called
// without the library lock held (it waits for the delivery threads).
void StopAllFeeds();

// The device attribute "early-blocks": how many blocks (the header first, then data) a live view
// delivers on its library thread before NET_DVR_RealPlay_V30 returns, and a playback before its
// NET_DVR_PLAYSTART returns; 0 (the default) when its header comes one period after the open.
uint32_t EarlyBlocksOf(const std::string& address);


// Local calendar time of the computer, both ways (the device clock runs in local time).
NET_DVR_TIME LocalTimeOf(int64_t seconds);
bool SecondsOf(const NET_DVR_TIME& time, int64_t& seconds);
// A NET_DVR_TIME as the journal shows it: {YYYY-MM-DD HH:MM:SS}, or null.
std::string TimeArg(const NET_DVR_TIME* time);

}  // namespace hcsim
