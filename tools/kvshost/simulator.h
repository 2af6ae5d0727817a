// The simulator's control library, when one is installed beside the adapter (a build over the
// stand-in vendor libraries). A host installation with the vendors' libraries has none; then
// kvshost needs a device on the command line and `demo` cannot run. Bound at run time like the
// adapter, never linked.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sim/core/sim_control.h"
#include "tools/kvshost/library.h"

namespace kvshost {

// A simulated device, as a command uses it when none is given.
struct SimDevice {
  std::string address;
  int port = 0;
  std::string id;
  std::string user;
  std::string password;
  int channels = 0;    // analog plus IP
  int analogChannels = 0;
  int firstChannel = 1;     // the device's own number of its first analog channel
  int firstIpChannel = 33;  // and of its first IP channel

  // The device's own number of the channel with 0-based index `index` (analog ones first).
  int DeviceChannel(int index) const {
    return index < analogChannels ? firstChannel + index : firstIpChannel + (index - analogChannels);
  }
};

class Simulator {
 public:
  // The control library in `directory`, or null when there is none (or it lacks the calls
  // kvshost uses).
  static std::unique_ptr<Simulator> FindIn(const std::string& directory);

  const std::string& path() const { return m_library.Path(); }

  void Reset() const { m_reset(); }
  // The index-th device of a simulator family ("kv", "hc").
  std::optional<SimDevice> Device(const char* family, int index) const;
  std::optional<std::string> Get(const std::string& device, const char* attribute) const;
  // An attribute of a service of the model, by name or kind ("relay").
  std::optional<std::string> ServiceGet(const char* service, const char* attribute) const;
  // 0 when the alarm was handed to the library's alarm receiver.
  int RaiseAlarm(const std::string& address, int channel, int type, int state) const {
    return m_raiseAlarm(address.c_str(), channel, type, state);
  }
  // Up to `size` bytes of a recording's content from `offset`, as the device's stand-in serves
  // it: the count copied, or -1 when the simulator cannot tell (unknown recording, a control
  // library without the call, or the family's stand-in not loaded).
  long long RecordingContent(const std::string& device, const std::string& name, long long offset, unsigned char* buffer,
                             long long size) const {
    return m_recordingContent ? m_recordingContent(device.c_str(), name.c_str(), offset, buffer, size) : -1;
  }
  // The stand-ins' call journal since the last reset, one call a line; empty when the control
  // library lacks the call.
  std::string JournalText() const;
  // Objects the stand-ins still hold open; 0 after a clean shut-down.
  int OpenTotal() const { return m_openTotal(); }

 private:
  Simulator() = default;
  Library m_library;
  decltype(&Sim_Reset) m_reset = nullptr;
  decltype(&Sim_DeviceAt) m_deviceAt = nullptr;
  decltype(&Sim_DeviceGet) m_deviceGet = nullptr;
  decltype(&Sim_RaiseAlarm) m_raiseAlarm = nullptr;
  decltype(&Sim_OpenTotal) m_openTotal = nullptr;
  decltype(&Sim_ServiceGet) m_serviceGet = nullptr;
  decltype(&Sim_RecordingContent) m_recordingContent = nullptr;
  decltype(&Sim_JournalText) m_journalText = nullptr;  // optional  // optional: older control libraries lack it
};

}  // namespace kvshost
