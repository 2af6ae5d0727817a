// The stand-in's shared state, its error slot per thread and its reset.
#include "sim/hcnetsdk/library.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace hcsim {

// Built at the first call, which C++ runs once even when several threads arrive together.
Library& Lib() {
  static Library* library = new Library;  // never destroyed: delivery threads may outlive statics
  return *library;
}

namespace {
// A failure on one thread is invisible to the others, so the error must be read on the thread that
// made the call.
thread_local DWORD t_lastError = 0;
}  // namespace

void SetLastError(DWORD code) { t_lastError = code; }
DWORD LastError() { return t_lastError; }

long long Faulted(sim::Call& call, long long result) {
  SetLastError(static_cast<DWORD>(call.FaultError()));
  return call.Return(result);
}

long long Refused(sim::Call& call, DWORD error, long long result) {
  SetLastError(error);
  return call.Return(result);
}

// Success overwrites an earlier failure: after a refusal with 17 and then a successful call, the
// slot reads 0.
long long Done(sim::Call& call, long long result) {
  hcsim::SetLastError(NET_DVR_NOERROR);  // qualified: Windows has a ::SetLastError too
  return call.Return(result);
}

// Works in two phases: under the lock it moves pumps, bursts and plays out of the library, and
// after unlocking it stops them. Joining a delivery thread with the lock held could deadlock,
// since alarm tasks take that lock.
void StopAllFeeds() {
  std::vector<std::unique_ptr<sim::Pump>> pumps;
  std::vector<std::shared_ptr<EarlyBurst>> bursts;  // opens still waiting for their first blocks
  std::map<int32_t, PlayEntry> plays;  // dropped after the pumps have stopped
  int streams = 0, voices = 0, finds = 0, playbacks = 0, downloads = 0;
  Library& lib = Lib();
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.messageCallback = nullptr;  // before the alarm thread empties its queue
    lib.messageUser = nullptr;
    for (auto& entry : lib.streams) {
      pumps.push_back(std::move(entry.second.pump));
      bursts.push_back(std::move(entry.second.burst));
    }
    for (auto& entry : lib.voices) pumps.push_back(std::move(entry.second.pump));
    for (auto& entry : lib.plays) {
      pumps.push_back(std::move(entry.second.pump));
      bursts.push_back(std::move(entry.second.burst));
      // Playbacks and downloads share one map but have separate open counts, so the flag picks the
      // counter to raise.
      ++(entry.second.download ? downloads : playbacks);
    }
    streams = static_cast<int>(lib.streams.size());
    voices = static_cast<int>(lib.voices.size());
    finds = static_cast<int>(lib.finds.size());
    lib.streams.clear();
    lib.voices.clear();
    lib.finds.clear();
    plays.swap(lib.plays);
  }
  // The pointer is null for a playback that was never started, as its pump runs only from
  // NET_DVR_PLAYSTART on.
  for (auto& pump : pumps)
    if (pump) pump->Stop();
  // With the pumps stopped nothing else will deliver these blocks; without this mark an opening
  // call would sit out its full wait limit.
  for (auto& burst : bursts)
    if (burst) burst->MarkDone();
  plays.clear();
  // Stopping does not retire the thread object: a later Post starts a new thread.
  lib.alarmThread.Stop();  // what it holds finds no message callback, or runs before this returns
  if (streams != 0) sim::OpenAdd(kOpenStream, -streams);
  if (voices != 0) sim::OpenAdd(kOpenVoice, -voices);
  if (finds != 0) sim::OpenAdd(kOpenFind, -finds);
  if (playbacks != 0) sim::OpenAdd(kOpenPlayback, -playbacks);
  if (downloads != 0) sim::OpenAdd(kOpenDownload, -downloads);
}

uint32_t EarlyBlocksOf(const std::string& address) {
  auto device = sim::FindDevice(kFamily, address);
  if (!device) return 0;
  auto it = device->attributes.find("early-blocks");
  // Base 0 accepts decimal and 0x forms, so "0x10" reads as 16; text that is no number reads as 0.
  long value = it == device->attributes.end() ? 0 : std::strtol(it->second.c_str(), nullptr, 0);
  // Hostile mode (early): without the attribute, half of the opens get the header and up to two
  // data blocks before they return.
  if (value <= 0 && sim::hostile::Early()) value = 1 + static_cast<long>(sim::hostile::Draw() % 3);
  // A negative attribute counts as 0 and must not wrap to a huge unsigned number.
  return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// The flag is set under the mutex so that a waiter between its test and its sleep cannot miss the
// wake-up. It is never cleared, so later waits return at once.
void EarlyBurst::MarkDone() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delivered = true;
  }
  m_done.notify_all();
}

// Returns nothing, so the caller cannot tell delivery from a timeout; a mark made before the call
// ends the wait immediately.
void EarlyBurst::Wait(int limitMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_delivered; });
}

NET_DVR_TIME LocalTimeOf(int64_t seconds) {
  std::tm tm{};
  sim::LocalFields(seconds, tm);
  NET_DVR_TIME time{};
  // std::tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  time.dwYear = static_cast<DWORD>(tm.tm_year + 1900);
  time.dwMonth = static_cast<DWORD>(tm.tm_mon + 1);
  time.dwDay = static_cast<DWORD>(tm.tm_mday);
  time.dwHour = static_cast<DWORD>(tm.tm_hour);
  time.dwMinute = static_cast<DWORD>(tm.tm_min);
  time.dwSecond = static_cast<DWORD>(tm.tm_sec);
  return time;
}

bool SecondsOf(const NET_DVR_TIME& time, int64_t& seconds) {
  // Checks each field by itself, so 31 February passes here and is left to sim::FromLocalFields.
  // On a range failure seconds stays untouched.
  if (time.dwYear < 1970 || time.dwYear > 9999 || time.dwMonth < 1 || time.dwMonth > 12 || time.dwDay < 1 ||
      time.dwDay > 31 || time.dwHour > 23 || time.dwMinute > 59 || time.dwSecond > 59)
    return false;
  std::tm tm{};
  tm.tm_year = static_cast<int>(time.dwYear) - 1900;
  tm.tm_mon = static_cast<int>(time.dwMonth) - 1;
  tm.tm_mday = static_cast<int>(time.dwDay);
  tm.tm_hour = static_cast<int>(time.dwHour);
  tm.tm_min = static_cast<int>(time.dwMinute);
  tm.tm_sec = static_cast<int>(time.dwSecond);
  // A negative value means that it is not known whether daylight saving time applies.
  tm.tm_isdst = -1;
  return sim::FromLocalFields(tm, seconds);
}

std::string TimeArg(const NET_DVR_TIME* time) {
  if (time == nullptr) return "null";
  // A usual time takes 21 characters. Journal arguments are formatted before validation, so fields
  // may hold far larger numbers, and snprintf then cuts the text to fit.
  char text[48];
  std::snprintf(text, sizeof text, "{%04u-%02u-%02u %02u:%02u:%02u}", static_cast<unsigned>(time->dwYear),
                static_cast<unsigned>(time->dwMonth), static_cast<unsigned>(time->dwDay),
                static_cast<unsigned>(time->dwHour), static_cast<unsigned>(time->dwMinute),
                static_cast<unsigned>(time->dwSecond));
  return text;
}

namespace {

// Sim_Reset: the library as at process start, the heads as delivered.
void ResetLibrary() {
  // Must precede the lock below, which StopAllFeeds takes itself.
  StopAllFeeds();
  Library& lib = Lib();
  int sessions = 0, alarms = 0;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    sessions = static_cast<int>(lib.sessions.size());
    alarms = static_cast<int>(lib.alarms.size());
    lib.sessions.clear();
    lib.alarms.clear();
    // NET_DVR_Cleanup leaves the heads alone; only this reset forgets presets, routes and tracks.
    lib.heads.clear();
    lib.messageCallback = nullptr;
    lib.messageUser = nullptr;
    lib.initialised = false;
  }
  if (sessions != 0) sim::OpenAdd(kOpenLogin, -sessions);
  if (alarms != 0) sim::OpenAdd(kOpenAlarm, -alarms);
}

const sim::Registration s_resetHook = sim::AddResetHook(&ResetLibrary);

}  // namespace

}  // namespace hcsim
