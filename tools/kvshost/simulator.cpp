/*
 * Loads the simulator's control library from a directory and turns its C calls into C++ values.
 * FindIn gives out an object only when the six required calls are bound, which is why the other
 * methods use those pointers unchecked. The two optional calls may stay null and are tested at
 * each use. Device builds on Get, reading one attribute after another under the key it was given.
 */
#include "tools/kvshost/simulator.h"

#include <QFileInfo>
#include <QString>
#include <cstdlib>

namespace kvshost {
namespace {

template <typename Fn>
bool BindTo(const Library& library, const char* name, Fn& target) {
  // The target's own type decides the cast, so each name must be paired with the member declared
  // for that function.
  target = reinterpret_cast<Fn>(library.Find(name));
  return target != nullptr;
}

}  // namespace

std::unique_ptr<Simulator> Simulator::FindIn(const std::string& directory) {
  std::string path = directory + "/" + Library::FileName("kvssim");
  if (!QFileInfo::exists(QString::fromStdString(path))) return nullptr;
  std::unique_ptr<Simulator> sim(new Simulator);
  if (!sim->m_library.Open(path)) return nullptr;
  const Library& lib = sim->m_library;
  bool complete = BindTo(lib, "Sim_Reset", sim->m_reset) && BindTo(lib, "Sim_DeviceAt", sim->m_deviceAt) &&
                  BindTo(lib, "Sim_DeviceGet", sim->m_deviceGet) && BindTo(lib, "Sim_RaiseAlarm", sim->m_raiseAlarm) &&
                  BindTo(lib, "Sim_OpenTotal", sim->m_openTotal) && BindTo(lib, "Sim_ServiceGet", sim->m_serviceGet);
  if (!complete) return nullptr;
  BindTo(lib, "Sim_RecordingContent", sim->m_recordingContent);
  BindTo(lib, "Sim_JournalText", sim->m_journalText);
  return sim;
}

std::string Simulator::JournalText() const {
  if (m_journalText == nullptr) return std::string();
  // The first call, without a buffer, only asks for the length. The second fills a buffer one byte
  // larger for the terminating zero, which resize then drops: a length of 5 takes 6 bytes and
  // returns 5 characters.
  const int length = m_journalText(nullptr, 0);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  m_journalText(text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::optional<std::string> Simulator::Get(const std::string& device, const char* attribute) const {
  char value[512];
  if (m_deviceGet(device.c_str(), attribute, value, sizeof value) != 0) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> Simulator::ServiceGet(const char* service, const char* attribute) const {
  char value[512];
  if (m_serviceGet(service, attribute, value, sizeof value) != 0) return std::nullopt;
  return std::string(value);
}

std::optional<SimDevice> Simulator::Device(const char* family, int index) const {
  char key[256];
  if (m_deviceAt(family, index, key, sizeof key) != 0) return std::nullopt;
  SimDevice device;
  // The key serves both as the device's address and as the name for the attribute lookups below.
  device.address = key;
  device.id = Get(key, "id").value_or("");
  device.port = std::atoi(Get(key, "port").value_or("0").c_str());
  device.analogChannels = std::atoi(Get(key, "channels").value_or("0").c_str());
  // With 4 analog and 2 IP channels this gives 6. A missing attribute counts as 0 here, and so
  // does text that atoi cannot read.
  device.channels = device.analogChannels + std::atoi(Get(key, "ip-channels").value_or("0").c_str());
  device.firstChannel = std::atoi(Get(key, "first-channel").value_or("1").c_str());
  device.firstIpChannel = std::atoi(Get(key, "first-ip-channel").value_or("33").c_str());
  // "NAME PASSWORD": the first account, which the simulated device accepts.
  std::string account = Get(key, "user").value_or("");
  size_t space = account.find(' ');
  device.user = account.substr(0, space);
  if (space != std::string::npos) device.password = account.substr(space + 1);
  return device;
}

}  // namespace kvshost
