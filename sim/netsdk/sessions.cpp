// The logins NetSdkModule holds open.
#include "sim/netsdk/sessions.h"

#include <map>
#include <mutex>

namespace netsdk {
namespace {

// The mutex guards both the map and the handle counter, so hold it for any access to either.
struct Sessions {
  std::mutex mutex;
  std::map<int, Session> byHandle;
  int nextHandle = 1;
};

Sessions& sessions() {
  static Sessions* s = new Sessions;  // never destroyed: callback threads may outlive statics
  return *s;
}

// Opening, closing and dropping must all use this one key, or the count of open logins would not
// return to zero.
constexpr const char* kOpenKind = "NetSdkModule.login";

}  // namespace

int OpenSession(const std::string& deviceAddress) {
  Sessions& s = sessions();
  int handle = 0;
  {
    // The inner block releases the lock before sim::OpenAdd is called, so that call never runs
    // under this mutex.
    std::lock_guard<std::mutex> lock(s.mutex);
    handle = sim::NextHandle(s.byHandle, s.nextHandle, 1);
    s.byHandle[handle] = Session{handle, deviceAddress, false};
  }
  sim::OpenAdd(kOpenKind, 1);
  return handle;
}

bool CloseSession(int handle) {
  Sessions& s = sessions();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The erase count decides the result, so closing a handle twice answers false and lowers the
    // open count only once.
    if (s.byHandle.erase(handle) == 0) return false;
  }
  sim::OpenAdd(kOpenKind, -1);
  return true;
}

bool SetSessionAlarmChannel(int handle, bool open) {
  Sessions& s = sessions();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.byHandle.find(handle);
  if (it == s.byHandle.end()) return false;
  it->second.alarmChannel = open;
  return true;
}

std::optional<Session> FindSession(int handle) {
  Sessions& s = sessions();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.byHandle.find(handle);
  if (it == s.byHandle.end()) return std::nullopt;
  // The caller gets a copy, usable without the lock, but the login may be closed or changed
  // meanwhile.
  return it->second;
}

std::vector<int> AlarmSessionsOf(const sim::Device& device) {
  Sessions& s = sessions();
  std::vector<int> handles;
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const auto& [handle, session] : s.byHandle)
    if (session.alarmChannel && session.device == device.address) handles.push_back(handle);
  return handles;
}

bool SessionHearsAlarms(int handle) {
  std::optional<Session> session = FindSession(handle);
  return session && session->alarmChannel;
}

void DropSessions() {
  Sessions& s = sessions();
  int open = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The size must be read before the clear; with three open logins the count below drops by 3.
    open = static_cast<int>(s.byHandle.size());
    s.byHandle.clear();
    // Numbering starts over, so a handle from before the drop may later name a different login.
    s.nextHandle = 1;
  }
  if (open != 0) sim::OpenAdd(kOpenKind, -open);
}

}  // namespace netsdk
