// The C control interface: reset, devices file, alarms and events, device attributes.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/core/sim.h"

namespace sim {

// A false from any of these four accessors reaches the C caller as -1, through Sim_DeviceSet,
// Sim_DeviceGet, Sim_ServiceSet and Sim_ServiceGet.
bool SetAttribute(Device& d, const std::string& key, const std::string& value);
bool GetAttribute(const Device& d, const std::string& key, std::string& out);
bool SetServiceAttribute(Service& s, const std::string& key, const std::string& value);
bool GetServiceAttribute(const Service& s, const std::string& key, std::string& out);
void ReplaceModel(std::vector<Device> devices, std::vector<Service> services);
void RestoreInitialDevices();
void ClearJournalFaultsAndCounters();
void ClearPortMappings();

namespace {

// Atomic because SpillPastOutRecord reads it without taking the receivers' mutex.
// Sim_OversizeOutRecords sets it and Sim_Reset turns it off again.
std::atomic<bool>& OversizeSwitch() {
  static std::atomic<bool> on{false};
  return on;
}

// A registered function with the id of its registration.
template <class Fn>
struct Owned {
  // 0 means no registration: Put and Append increment lastId before using it, so the first id
  // given out is 1.
  uint64_t id = 0;
  Fn fn;
};

// The mutex guards lastId and every table. Code that calls a registered function copies it out
// under the lock and calls it after the release, so that a receiver or hook may itself add or drop
// a registration; the mutex is not recursive, and calling under it would deadlock there.
struct Receivers {
  std::mutex mutex;
  // One counter serves all the tables, so an id names a single entry, and ~Registration can look
  // for it in each table without knowing its kind.
  uint64_t lastId = 0;
  std::map<std::string, Owned<AlarmReceiver>> alarms;
  std::map<std::string, Owned<AlarmKindReceiver>> kindAlarms;
  std::map<std::string, Owned<EventReceiver>> events;
  std::map<std::string, Owned<StatusReceiver>> statuses;
  std::map<std::string, Owned<ConfigBlockAccess>> blocks;
  std::vector<Owned<std::function<void()>>> resetHooks;
  std::vector<Owned<std::function<void()>>> settleHooks;
  std::map<std::string, Owned<RecordingContent>> contents;
};

// Copies text into a caller's buffer, NUL-terminated and cut to size - 1.
void CopyText(const std::string& text, char* buffer, int size) {
  // A null buffer or a size of 0 or less writes nothing. With size 5, "camera" is stored as "came"
  // and a NUL, while a text of four characters fits whole.
  if (buffer == nullptr || size <= 0) return;
  size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

Receivers& receivers() {
  static Receivers* r = new Receivers;  // never destroyed: stand-in threads may outlive statics
  return *r;
}

}  // namespace

namespace {

// The caller holds the mutex. A second registration for the same family overwrites the entry and
// its id, so a family has at most one function per table.
template <class Fn>
Registration Put(std::map<std::string, Owned<Fn>>& table, const std::string& family, Fn fn) {
  const uint64_t id = ++receivers().lastId;
  table[family] = Owned<Fn>{id, std::move(fn)};
  return Registration(id);
}

// Hooks have no family and do not replace one another: they add up and later run in the order they
// were added. The caller holds the mutex.
Registration Append(std::vector<Owned<std::function<void()>>>& hooks, std::function<void()> hook) {
  const uint64_t id = ++receivers().lastId;
  hooks.push_back({id, std::move(hook)});
  return Registration(id);
}

// Matches by id and not by family: if "kv" was registered as id 3 and again as id 4, dropping 3
// finds nothing and id 4 stays. The iterator comes from erase after a removal, because the erased
// one is no longer valid.
template <class Fn>
void DropId(std::map<std::string, Owned<Fn>>& table, uint64_t id) {
  for (auto it = table.begin(); it != table.end();)
    it = it->second.id == id ? table.erase(it) : std::next(it);
}

void DropId(std::vector<Owned<std::function<void()>>>& hooks, uint64_t id) {
  hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [id](const auto& h) { return h.id == id; }), hooks.end());
}

// Copies the functions so that they can run once the lock is released; the caller holds the mutex
// during the copy.
template <class Fn>
std::vector<Fn> Functions(const std::vector<Owned<Fn>>& hooks) {
  std::vector<Fn> out;
  for (const auto& h : hooks) out.push_back(h.fn);
  return out;
}

}  // namespace

// A registration replaced by a later one of the same family leaves that later one in place.
Registration::~Registration() {
  if (m_id == 0) return;
  Receivers& r = receivers();  // never destroyed: also safe while the process exits
  std::lock_guard<std::mutex> lock(r.mutex);
  // At most one of these tables holds the id; the other calls change nothing. A new table in
  // Receivers needs its line here, or its entries outlive their registrations.
  DropId(r.alarms, m_id);
  DropId(r.kindAlarms, m_id);
  DropId(r.events, m_id);
  DropId(r.statuses, m_id);
  DropId(r.blocks, m_id);
  DropId(r.resetHooks, m_id);
  DropId(r.settleHooks, m_id);
  DropId(r.contents, m_id);
}

// The receiver stays in place only as long as the returned Registration lives, so the caller has
// to keep it. The same holds for the other functions here that return one.
Registration SetAlarmReceiver(const std::string& family, AlarmReceiver receiver) {
  std::lock_guard<std::mutex> lock(receivers().mutex);
  return Put(receivers().alarms, family, std::move(receiver));
}

// For a family that has both, this receiver is used and the one of SetAlarmReceiver is passed
// over, whatever the alarm's kind.
Registration SetAlarmKindReceiver(const std::string& family, AlarmKindReceiver receiver) {
  std::lock_guard<std::mutex> lock(receivers().mutex);
  return Put(receivers().kindAlarms, family, std::move(receiver));
}

Registration AddSettleHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(receivers().mutex);
  return Append(receivers().settleHooks, std::move(hook));
}

Registration SetEventReceiver(const std::string& family, EventReceiver receiver) {
  std::lock_guard<std::mutex> lock(receivers().mutex);
  return Put(receivers().events, family, std::move(receiver));
}

Registration SetStatusReceiver(const std::string& family, StatusReceiver receiver) {
  std::lock_guard<std::mutex> lock(receivers().mutex);
  return Put(receivers().statuses, family, std::move(receiver));
}

// Either half of the access may be left empty: Sim_ConfigBlockGet and Sim_ConfigBlockSet answer -1
// when the function they need is not there.
Registration SetConfigBlockAccess(const std::string& family, ConfigBlockAccess access) {
  std::lock_guard<std::mutex> lock(receivers().mutex);
  return Put(receivers().blocks, family, std::move(access));
}

Registration AddResetHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(receivers().mutex);
  return Append(receivers().resetHooks, std::move(hook));
}

Registration SetRecordingContent(const std::string& family, RecordingContent content) {
  std::lock_guard<std::mutex> lock(receivers().mutex);
  return Put(receivers().contents, family, std::move(content));
}

// Does nothing until the switch is on. Then it fills as many bytes again behind the record: for a
// record of 40 bytes, bytes 40 to 79 become 0xA5, so the memory at `record` must hold at least
// twice `size`.
void SpillPastOutRecord(void* record, std::size_t size) {
  if (record == nullptr || !OversizeSwitch().load()) return;
  std::memset(static_cast<unsigned char*>(record) + size, 0xA5, size);
}

}  // namespace sim

extern "C" {

SIM_API void Sim_Reset(void) {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lock(sim::receivers().mutex);
    hooks = sim::Functions(sim::receivers().resetHooks);
  }
  // The hooks run first, while the devices and port mappings are still those of the run that ends,
  // and without the lock.
  for (auto& hook : hooks) hook();
  sim::ClearPortMappings();
  sim::RestoreInitialDevices();
  sim::ClearJournalFaultsAndCounters();
  sim::OversizeSwitch().store(false);
  // Comes last, so that none of the clearing steps above undoes what it applies.
  sim::hostile::ApplyEnvironment();
}

SIM_API void Sim_OversizeOutRecords(int on) { sim::OversizeSwitch().store(on != 0); }


SIM_API int Sim_LoadDevicesFile(const char* path) {
  if (path == nullptr) return -1;
  std::ifstream in(path);
  if (!in) return -1;
  std::stringstream text;
  text << in.rdbuf();
  std::vector<sim::Device> devices;
  std::vector<sim::Service> services;
  std::string error;
  // Parsing fills local vectors, and the model is replaced only after it succeeded, so a file that
  // cannot be opened or parsed leaves the current devices and services as they were.
  if (!sim::ParseModel(text.str(), devices, services, error)) return -1;
  sim::ReplaceModel(std::move(devices), std::move(services));
  return 0;
}

SIM_API int Sim_RaiseAlarm(const char* address, int channel, int type, int state) {
  return Sim_RaiseAlarmKind(address, sim::kDefaultAlarmKind, channel, type, state);
}

SIM_API int Sim_RaiseAlarmKind(const char* address, int kind, int channel, int type, int state) {
  if (address == nullptr) return -1;
  auto device = sim::FindDevice("", address);
  if (!device) return -1;
  sim::AlarmKindReceiver kindReceiver;
  sim::AlarmReceiver receiver;
  {
    std::lock_guard<std::mutex> lock(sim::receivers().mutex);
    // The family's kind receiver is taken if there is one. Otherwise the plain receiver serves,
    // but only for kDefaultAlarmKind, since it has no parameter to carry another kind; such an
    // alarm gets -1.
    auto withKind = sim::receivers().kindAlarms.find(device->family);
    if (withKind != sim::receivers().kindAlarms.end()) {
      kindReceiver = withKind->second.fn;
    } else {
      auto it = sim::receivers().alarms.find(device->family);
      if (it == sim::receivers().alarms.end() || kind != sim::kDefaultAlarmKind) return -1;
      receiver = it->second.fn;
    }
  }
  if (kindReceiver) return kindReceiver(*device, kind, channel, type, state) ? 0 : -1;
  return receiver(*device, channel, type, state) ? 0 : -1;
}

// Runs the settle hooks one after another on the caller's thread and returns when the last has
// returned.
SIM_API void Sim_WaitRaised(void) {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lock(sim::receivers().mutex);
    hooks = sim::Functions(sim::receivers().settleHooks);
  }
  for (auto& hook : hooks) hook();
}

// Goes by the family alone, with no device looked up. A receiver that returns false gives -1, the
// same answer as a family without one.
SIM_API int Sim_RaiseEvent(const char* family, int word1, int word2, int word3) {
  if (family == nullptr) return -1;
  sim::EventReceiver receiver;
  {
    std::lock_guard<std::mutex> lock(sim::receivers().mutex);
    auto it = sim::receivers().events.find(family);
    if (it == sim::receivers().events.end()) return -1;
    receiver = it->second.fn;
  }
  return receiver(word1, word2, word3) ? 0 : -1;
}

SIM_API int Sim_RaiseDevStatus(const char* device, int state) {
  if (device == nullptr) return -1;
  auto found = sim::FindDevice("", device);
  if (!found) return -1;
  sim::StatusReceiver receiver;
  {
    std::lock_guard<std::mutex> lock(sim::receivers().mutex);
    auto it = sim::receivers().statuses.find(found->family);
    if (it == sim::receivers().statuses.end()) return -1;
    receiver = it->second.fn;
  }
  return receiver(*found, state) ? 0 : -1;
}

// The access the device's family registered, copied out of the lock; none for an unknown device.
static std::optional<std::pair<std::string, sim::ConfigBlockAccess>> BlockAccessOf(const char* device) {
  if (device == nullptr) return std::nullopt;
  auto found = sim::FindDevice("", device);
  if (!found) return std::nullopt;
  // Taken only after the device lookup, so the mutex is not held while the devices are searched.
  std::lock_guard<std::mutex> lock(sim::receivers().mutex);
  auto it = sim::receivers().blocks.find(found->family);
  if (it == sim::receivers().blocks.end()) return std::nullopt;
  // The caller's own text goes along with the access, and the read or write function gets it as
  // the device's name.
  return std::make_pair(std::string(device), it->second.fn);
}

SIM_API int Sim_ConfigBlockGet(const char* device, int block, int channel, void* buffer, int size) {
  auto access = BlockAccessOf(device);
  // Beyond these checks the reader's own result is returned unchanged. A null buffer is not
  // refused here and reaches the reader.
  if (!access || !access->second.read || size < 0) return -1;
  return access->second.read(access->first, block, channel, buffer, size);
}

SIM_API int Sim_ConfigBlockSet(const char* device, int block, int channel, const void* data, int size) {
  auto access = BlockAccessOf(device);
  // Null data is accepted only with size 0.
  if (!access || !access->second.write || size < 0 || (data == nullptr && size > 0)) return -1;
  return access->second.write(access->first, block, channel, data, size);
}

SIM_API int Sim_DeviceSet(const char* device, const char* attribute, const char* value) {
  if (device == nullptr || attribute == nullptr || value == nullptr) return -1;
  // Stays false if the edit never runs; success needs both a device that was found and an
  // attribute that was accepted.
  bool ok = false;
  bool found = sim::EditDevice("", device, [&](sim::Device& d) { ok = sim::SetAttribute(d, attribute, value); });
  return found && ok ? 0 : -1;
}

SIM_API int Sim_DeviceGet(const char* device, const char* attribute, char* buffer, int size) {
  if (device == nullptr || attribute == nullptr) return -1;
  auto d = sim::FindDevice("", device);
  std::string value;
  if (!d || !sim::GetAttribute(*d, attribute, value)) return -1;
  // A null buffer still gives 0, so a caller can ask whether an attribute exists. A value that was
  // cut to fit also gives 0.
  sim::CopyText(value, buffer, size);
  return 0;
}

SIM_API int Sim_DeviceAt(const char* family, int index, char* buffer, int size) {
  if (index < 0) return -1;
  std::string wanted = family != nullptr ? family : "";
  std::string key;
  bool found = false;
  sim::WithDevices([&](std::vector<sim::Device>& devices) {
    int seen = 0;
    for (const auto& d : devices) {
      if (!wanted.empty() && d.family != wanted) continue;
      // Counts only devices of the wanted family. With families kv, hc, kv, asking for "kv" at
      // index 1 gives the third device; with a null or empty family, index 1 gives the second.
      if (seen++ == index) {
        // Copied into a string outside the lambda, because the device list is at hand only inside
        // WithDevices. A device without an address is named by its id.
        key = d.address.empty() ? d.id : d.address;
        found = true;
        return;
      }
    }
  });
  if (!found) return -1;
  sim::CopyText(key, buffer, size);
  return 0;
}

SIM_API int Sim_ServiceSet(const char* service, const char* attribute, const char* value) {
  if (service == nullptr || attribute == nullptr || value == nullptr) return -1;
  bool ok = false;
  bool found = sim::EditService(service, [&](sim::Service& s) { ok = sim::SetServiceAttribute(s, attribute, value); });
  return found && ok ? 0 : -1;
}

SIM_API int Sim_ServiceGet(const char* service, const char* attribute, char* buffer, int size) {
  if (service == nullptr || attribute == nullptr) return -1;
  auto s = sim::FindService(service);
  std::string value;
  if (!s || !sim::GetServiceAttribute(*s, attribute, value)) return -1;
  if (buffer != nullptr && size > 0) {
    size_t n = value.size() < static_cast<size_t>(size - 1) ? value.size() : static_cast<size_t>(size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
  }
  return 0;
}

SIM_API long long Sim_RecordingContent(const char* device, const char* name, long long offset,
                                       unsigned char* buffer, long long size) {
  if (device == nullptr || name == nullptr || offset < 0 || size < 0 || (buffer == nullptr && size > 0)) return -1;
  auto found = sim::FindDevice("", device);
  if (!found) return -1;
  // Points into what `found` holds, so it is valid until the function returns. If several
  // recordings share the name, the first one is used.
  const sim::Recording* recording = nullptr;
  for (const auto& r : found->recordings)
    if (recording == nullptr && r.name == name) recording = &r;
  if (recording == nullptr) return -1;
  sim::RecordingContent content;
  {
    std::lock_guard<std::mutex> lock(sim::receivers().mutex);
    auto it = sim::receivers().contents.find(found->family);
    if (it == sim::receivers().contents.end()) return -1;
    content = it->second.fn;
  }
  const long long total = recording->size;
  // Cuts the request at the recording's end: with 1000 bytes in total, offset 900 and size 200
  // give 100. An offset at or past the end gives 0, and the content function is not called.
  const long long n = offset >= total ? 0 : std::min(size, total - offset);
  if (n > 0) content(*found, *recording, static_cast<uint64_t>(offset), buffer, static_cast<size_t>(n));
  return n;
}

}  // extern "C"
