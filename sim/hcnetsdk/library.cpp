// The stand-in's shared state, its error slot per thread and its reset.
#include "sim/hcnetsdk/library.h"

#include <vector>

namespace hcsim {

Library& Lib() {
  static Library* library = new Library;  // never destroyed: delivery threads may outlive statics
  return *library;
}

namespace {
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

long long Done(sim::Call& call, long long result) {
  hcsim::SetLastError(NET_DVR_NOERROR);  // qualified: Windows has a ::SetLastError too
  return call.Return(result);
}

void StopAllFeeds() {
  std::vector<std::unique_ptr<sim::Pump>> pumps;
  int streams = 0, voices = 0;
  {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    for (auto& entry : lib.streams) pumps.push_back(std::move(entry.second.pump));
    for (auto& entry : lib.voices) pumps.push_back(std::move(entry.second.pump));
    streams = static_cast<int>(lib.streams.size());
    voices = static_cast<int>(lib.voices.size());
    lib.streams.clear();
    lib.voices.clear();
  }
  for (auto& pump : pumps)
    if (pump) pump->Stop();
  if (streams != 0) sim::OpenAdd(kOpenStream, -streams);
  if (voices != 0) sim::OpenAdd(kOpenVoice, -voices);
}

namespace {

// Sim_Reset: the library as at process start, the heads as delivered.
void ResetLibrary() {
  StopAllFeeds();
  Library& lib = Lib();
  int sessions = 0, alarms = 0;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    sessions = static_cast<int>(lib.sessions.size());
    alarms = static_cast<int>(lib.alarms.size());
    lib.sessions.clear();
    lib.alarms.clear();
    lib.heads.clear();
    lib.messageCallback = nullptr;
    lib.messageUser = nullptr;
    lib.initialised = false;
  }
  if (sessions != 0) sim::OpenAdd(kOpenLogin, -sessions);
  if (alarms != 0) sim::OpenAdd(kOpenAlarm, -alarms);
}

const bool s_resetHookAdded = (sim::AddResetHook(&ResetLibrary), true);

}  // namespace

}  // namespace hcsim
