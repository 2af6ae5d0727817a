// The logins NetSdkModule holds open, by login handle: what Login creates and Logout ends, and
// whether the login's alarm channel is open, so that a raised alarm reaches every login of its
// device that listens for alarms.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/core/sim.h"

namespace netsdk {

struct Session {
  int handle = 0;
  std::string device;         // the device's address as the model knows it
  bool alarmChannel = false;  // SetupAlarmChan done, CloseAlarmChan not yet
};

// Opens a session with the next login handle (1, 2, ... from the last reset); counts
// "NetSdkModule.login".
int OpenSession(const std::string& deviceAddress);
// Ends a session; false when there is none of that handle.
bool CloseSession(int handle);
// Opens or closes the session's alarm channel; false when there is no such session.
bool SetSessionAlarmChannel(int handle, bool open);
std::optional<Session> FindSession(int handle);
// Handles of the sessions of a device whose alarm channel is open, in handle order.
std::vector<int> AlarmSessionsOf(const sim::Device& device);
// True when the session exists and its alarm channel is open.
bool SessionHearsAlarms(int handle);
// Ends every session (shut-down of the library and Sim_Reset); handles start at 1 again.
void DropSessions();

}  // namespace netsdk
