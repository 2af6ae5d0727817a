// The simulated-device model: devices, their accounts, recordings and configuration blocks.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "sim/core/sim.h"

namespace sim {
namespace {

struct ModelState {
  std::mutex mutex;
  std::vector<Device> devices;
  std::vector<Service> services;
  bool loaded = false;
};

ModelState& state() {
  static ModelState* s = new ModelState;  // never destroyed: stand-in threads may outlive statics
  return *s;
}

std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

bool ParseInt(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 0);
  return end != nullptr && *end == '\0';
}

// Local calendar time "YYYY-MM-DD HH:MM:SS" (or "YYYY-MM-DDTHH:MM:SS"), or plain seconds.
bool ParseTime(const std::string& text, int64_t& out) {
  long long seconds = 0;
  if (ParseInt(text, seconds)) {
    out = seconds;
    return true;
  }
  std::tm tm{};
  char sep = 0;
  std::istringstream in(text);
  in >> tm.tm_year;
  if (in.get() != '-') return false;
  in >> tm.tm_mon;
  if (in.get() != '-') return false;
  in >> tm.tm_mday;
  sep = static_cast<char>(in.get());
  if (sep != ' ' && sep != 'T') return false;
  in >> tm.tm_hour;
  if (in.get() != ':') return false;
  in >> tm.tm_min;
  if (in.get() != ':') return false;
  in >> tm.tm_sec;
  if (in.fail()) return false;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  return FromLocalFields(tm, out);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool ParseBool(const std::string& text, bool& out) {
  if (text == "yes" || text == "true" || text == "1") return out = true, true;
  if (text == "no" || text == "false" || text == "0") return out = false, true;
  return false;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    std::string pair = digits.substr(i, 2);
    long v = std::strtol(pair.c_str(), &end, 16);
    if (*end != '\0') return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

}  // namespace

// Applies one "attribute = value" of the devices file to a device; false when the value is bad.
bool SetAttribute(Device& d, const std::string& key, const std::string& value) {
  long long n = 0;
  auto number = [&](int& field) { return ParseInt(value, n) ? (field = static_cast<int>(n), true) : false; };
  if (key == "family") return d.family = value, clip::SizeRecordings(d), !value.empty();
  if (key == "address") return d.address = value, true;
  if (key == "port") return number(d.port);
  if (key == "id") return d.id = value, true;
  if (key == "mac") return d.mac = value, true;
  if (key == "reachable") return ParseBool(value, d.reachable);
  if (key == "type") return number(d.deviceType);
  if (key == "model") return d.model = value, true;
  if (key == "serial") return d.serial = value, true;
  if (key == "firmware") return d.firmware = value, true;
  if (key == "build-date") return d.buildDate = value, true;
  if (key == "channels") return number(d.analogChannels);
  if (key == "ip-channels") return number(d.ipChannels);
  if (key == "first-channel") return number(d.firstChannel);
  if (key == "first-ip-channel") return number(d.firstIpChannel);
  if (key == "alarm-inputs") return number(d.alarmInputs);
  if (key == "alarm-outputs") return number(d.alarmOutputs);
  if (key == "audio-channels") return number(d.audioChannels);
  if (key == "clock-offset") {
    if (!ParseInt(value, n)) return false;
    d.clockOffset = n;
    return true;
  }
  if (key == "user") {  // user = NAME PASSWORD [locked]
    auto w = Words(value);
    if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "locked")) return false;
    d.accounts.push_back({w[0], w[1], w.size() == 3});
    return true;
  }
  if (key == "users" && value == "none") return d.accounts.clear(), true;
  if (key == "recording") {  // recording = CHANNEL TYPE START END SIZE|auto NAME (times: seconds or local)
    // Times in local text contain a space; accept "YYYY-MM-DDTHH:MM:SS" forms here.
    auto w = Words(value);
    if (w.size() != 6) return false;
    Recording r;
    long long channel = 0, type = 0, size = 0;
    r.sizedByLength = w[4] == "auto";
    if (!ParseInt(w[0], channel) || !ParseInt(w[1], type) || !ParseTime(w[2], r.start) ||
        !ParseTime(w[3], r.end) || (!r.sizedByLength && !ParseInt(w[4], size)))
      return false;
    r.channel = static_cast<int>(channel);
    r.type = static_cast<int>(type);
    r.size = static_cast<uint32_t>(size);
    r.name = w[5];
    d.recordings.push_back(r);
    clip::SizeRecordings(d);
    return true;
  }
  if (key == "recordings" && value == "none") return d.recordings.clear(), true;
  if (key == "block") {  // block = NUMBER CHANNEL HEXBYTES
    auto w = Words(value);
    long long block = 0, channel = 0;
    if (w.size() < 2 || !ParseInt(w[0], block) || !ParseInt(w[1], channel)) return false;
    std::string hex;
    for (size_t i = 2; i < w.size(); ++i) hex += w[i];
    std::vector<uint8_t> bytes;
    if (!ParseHex(hex, bytes)) return false;
    d.configBlocks[{static_cast<int>(block), static_cast<int>(channel)}] = bytes;
    return true;
  }
  d.attributes[key] = value;
  if (key == "main-size") clip::SizeRecordings(d);  // what the device films sizes its recordings
  return true;
}

// The same for a service: the typed fields, accounts, and the service's own attributes.
bool SetServiceAttribute(Service& s, const std::string& key, const std::string& value) {
  long long n = 0;
  if (key == "kind") return s.kind = value, !value.empty();
  if (key == "address") return s.address = value, true;
  if (key == "port") return ParseInt(value, n) ? (s.port = static_cast<int>(n), true) : false;
  if (key == "reachable") return ParseBool(value, s.reachable);
  if (key == "user") {  // user = NAME PASSWORD
    auto w = Words(value);
    if (w.size() != 2) return false;
    s.accounts.push_back({w[0], w[1], false});
    return true;
  }
  if (key == "users" && value == "none") return s.accounts.clear(), true;
  s.attributes[key] = value;
  return true;
}

bool GetServiceAttribute(const Service& s, const std::string& key, std::string& out) {
  if (key == "kind") return out = s.kind, true;
  if (key == "name") return out = s.name, true;
  if (key == "address") return out = s.address, true;
  if (key == "port") return out = std::to_string(s.port), true;
  if (key == "reachable") return out = s.reachable ? "yes" : "no", true;
  if (key == "user") {  // the first account, as the devices file writes it
    if (s.accounts.empty()) return false;
    return out = s.accounts.front().user + " " + s.accounts.front().password, true;
  }
  auto it = s.attributes.find(key);
  if (it == s.attributes.end()) return false;
  out = it->second;
  return true;
}

std::string Service::Attribute(const std::string& key, const std::string& fallback) const {
  auto it = attributes.find(key);
  return it == attributes.end() ? fallback : it->second;
}

long long Service::Number(const std::string& key, long long fallback) const {
  long long n = 0;
  auto it = attributes.find(key);
  return it != attributes.end() && ParseInt(it->second, n) ? n : fallback;
}

bool GetAttribute(const Device& d, const std::string& key, std::string& out) {
  if (key == "family") return out = d.family, true;
  if (key == "name") return out = d.name, true;
  if (key == "address") return out = d.address, true;
  if (key == "port") return out = std::to_string(d.port), true;
  if (key == "id") return out = d.id, true;
  if (key == "mac") return out = d.mac, true;
  if (key == "reachable") return out = d.reachable ? "yes" : "no", true;
  if (key == "type") return out = std::to_string(d.deviceType), true;
  if (key == "model") return out = d.model, true;
  if (key == "serial") return out = d.serial, true;
  if (key == "firmware") return out = d.firmware, true;
  if (key == "build-date") return out = d.buildDate, true;
  if (key == "channels") return out = std::to_string(d.analogChannels), true;
  if (key == "ip-channels") return out = std::to_string(d.ipChannels), true;
  if (key == "first-channel") return out = std::to_string(d.firstChannel), true;
  if (key == "first-ip-channel") return out = std::to_string(d.firstIpChannel), true;
  if (key == "alarm-inputs") return out = std::to_string(d.alarmInputs), true;
  if (key == "alarm-outputs") return out = std::to_string(d.alarmOutputs), true;
  if (key == "audio-channels") return out = std::to_string(d.audioChannels), true;
  if (key == "clock-offset") return out = std::to_string(d.clockOffset), true;
  if (key == "user") {  // the first account, in the form "user = NAME PASSWORD" sets
    if (d.accounts.empty()) return false;
    out = d.accounts.front().user + " " + d.accounts.front().password;
    return true;
  }
  auto it = d.attributes.find(key);
  if (it == d.attributes.end()) return false;
  out = it->second;
  return true;
}

bool ParseModel(const std::string& text, std::vector<Device>& outDevices, std::vector<Service>& outServices,
                std::string& error) {
  std::vector<Device> devices;
  std::vector<Service> services;
  bool inService = false;  // the section being read is a [service] section
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (t.front() == '[' && t.back() == ']') {
      auto w = Words(t.substr(1, t.size() - 2));
      if (w.size() != 2 || (w[0] != "device" && w[0] != "service")) {
        error = "line " + std::to_string(number) + ": expected [device NAME] or [service NAME]";
        return false;
      }
      inService = w[0] == "service";
      if (inService) {
        services.emplace_back();
        services.back().name = w[1];
      } else {
        devices.emplace_back();
        devices.back().name = w[1];
      }
      continue;
    }
    size_t eq = t.find('=');
    bool inSection = inService ? !services.empty() : !devices.empty();
    if (!inSection || eq == std::string::npos) {
      error = "line " + std::to_string(number) + ": expected 'attribute = value' inside a [device] section";
      return false;
    }
    std::string key = Trim(t.substr(0, eq)), value = Trim(t.substr(eq + 1));
    bool ok = inService ? SetServiceAttribute(services.back(), key, value) : SetAttribute(devices.back(), key, value);
    if (!ok) {
      error = "line " + std::to_string(number) + ": bad value";
      return false;
    }
  }
  for (const auto& d : devices)
    if (d.family != "kv" && d.family != "hc") {
      error = "device " + d.name + ": family must be kv or hc";
      return false;
    }
  for (const auto& sv : services)
    if (sv.kind.empty()) {
      error = "service " + sv.name + ": kind is missing";
      return false;
    }
  outDevices = std::move(devices);
  outServices = std::move(services);
  return true;
}

bool ParseDevices(const std::string& text, std::vector<Device>& out, std::string& error) {
  std::vector<Service> services;
  return ParseModel(text, out, services, error);
}

static void EnsureLoaded(ModelState& s);

void WithDevices(const std::function<void(std::vector<Device>&)>& fn) {
  ModelState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  EnsureLoaded(s);
  fn(s.devices);
}

void WithServices(const std::function<void(std::vector<Service>&)>& fn) {
  ModelState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  EnsureLoaded(s);
  fn(s.services);
}

static Service* PickService(std::vector<Service>& services, const std::string& nameOrKind) {
  for (auto& sv : services)
    if (sv.name == nameOrKind) return &sv;
  for (auto& sv : services)
    if (sv.kind == nameOrKind) return &sv;
  return nullptr;
}

std::optional<Service> FindService(const std::string& nameOrKind) {
  std::optional<Service> found;
  WithServices([&](std::vector<Service>& services) {
    if (Service* sv = PickService(services, nameOrKind)) found = *sv;
  });
  return found;
}

bool EditService(const std::string& nameOrKind, const std::function<void(Service&)>& fn) {
  bool done = false;
  WithServices([&](std::vector<Service>& services) {
    if (Service* sv = PickService(services, nameOrKind)) {
      fn(*sv);
      done = true;
    }
  });
  return done;
}

static bool Matches(const Device& d, const std::string& family, const std::string& key, int port) {
  if (!family.empty() && d.family != family) return false;
  if (!d.id.empty() && d.id == key) return true;
  return d.address == key && (port == 0 || d.port == port);
}

bool LiveRefused(const Device& device, int index) {
  auto it = device.attributes.find("live-refused");
  if (it == device.attributes.end() || index < 0) return false;
  std::stringstream list(it->second);
  for (std::string item; std::getline(list, item, ',');) {
    char* end = nullptr;
    const long value = std::strtol(item.c_str(), &end, 10);
    if (end != item.c_str() && value == index) return true;
  }
  return false;
}

std::optional<Device> FindDevice(const std::string& family, const std::string& addressOrId, int port) {
  std::optional<Device> found;
  WithDevices([&](std::vector<Device>& devices) {
    for (const auto& d : devices)
      if (Matches(d, family, addressOrId, port)) {
        found = d;
        return;
      }
  });
  return found;
}

bool EditDevice(const std::string& family, const std::string& addressOrId,
                const std::function<void(Device&)>& fn) {
  bool done = false;
  WithDevices([&](std::vector<Device>& devices) {
    for (auto& d : devices)
      if (Matches(d, family, addressOrId, 0)) {
        fn(d);
        done = true;
        return;
      }
  });
  return done;
}

namespace {

int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  int64_t seconds = -1;
  FromLocalFields(tm, seconds);
  return seconds;
}

// Recordings of a built-in device: on 2026-12-01, channels 0 and 1, scheduled files of one hour
// from 08:00 to 12:00, one alarm file and one motion file, and a file that runs over midnight.
void AddBuiltInRecordings(Device& d, const std::string& prefix) {
  for (int channel = 0; channel < 2; ++channel) {
    for (int hour = 8; hour < 12; ++hour) {
      Recording r;
      r.channel = channel;
      r.type = 0;
      r.start = LocalTime(2026, 12, 1, hour, 0, 0);
      r.end = LocalTime(2026, 12, 1, hour, 59, 59);
      r.sizedByLength = true;
      char name[64];
      std::snprintf(name, sizeof name, "%s_ch%02d_20261201%02d0000.rec", prefix.c_str(), channel + 1, hour);
      r.name = name;
      d.recordings.push_back(r);
    }
    const std::string tag = prefix + "_ch0" + std::to_string(channel + 1);
    d.recordings.push_back({channel, 1, LocalTime(2026, 12, 1, 14, 10, 0), LocalTime(2026, 12, 1, 14, 12, 30),
                            tag + "_alarm_141000.rec", 0, true});
    d.recordings.push_back({channel, 2, LocalTime(2026, 12, 1, 18, 5, 0), LocalTime(2026, 12, 1, 18, 6, 0),
                            tag + "_motion_180500.rec", 0, true});
    d.recordings.push_back({channel, 0, LocalTime(2026, 12, 1, 23, 30, 0), LocalTime(2026, 12, 2, 0, 30, 0),
                            tag + "_20261201233000.rec", 0, true});
  }
  clip::SizeRecordings(d);  // each the clip looped for its length
}

Device MakeDevice(const char* family, const char* name, const char* address, int port, const char* id,
                  const char* user, const char* password) {
  Device d;
  d.family = family;
  d.name = name;
  d.address = address;
  d.port = port;
  d.id = id;
  d.accounts.push_back({user, password, false});
  return d;
}

}  // namespace

// Addresses are from the documentation range 192.0.2.0/24: the devices exist only in this model.
std::vector<Device> BuiltInDevices() {
  std::vector<Device> devices;

  Device nvr = MakeDevice("kv", "kv-nvr", "192.0.2.10", 6036, "KV000001NVR", "admin", "123456");
  nvr.deviceType = 1;  // the kv family's device-type words: 0 DVR, 1 NVR, 2 IP camera
  nvr.model = "N9000-16";
  nvr.serial = "KVN00000000000000001";
  nvr.mac = "02:00:c0:00:02:0a";
  nvr.firmware = "V3.0.2.R07";
  nvr.buildDate = "20181120";
  nvr.analogChannels = 0;
  nvr.ipChannels = 16;
  nvr.alarmInputs = 4;
  nvr.alarmOutputs = 1;
  AddBuiltInRecordings(nvr, "kvnvr");
  // The three kv devices are registered to the cloud account "demo" of the cloud service.
  nvr.attributes["cloud-account"] = "demo demo-pass";
  nvr.attributes["cloud-name"] = "\xE5\x89\x8D\xE9\x97\xA8 NVR";  // a Chinese name (UTF-8 here)
  devices.push_back(nvr);

  Device ipc = MakeDevice("kv", "kv-ipc", "192.0.2.11", 6036, "KV000002IPC", "admin", "123456");
  ipc.deviceType = 2;
  ipc.model = "IPC-2M";
  ipc.serial = "KVC00000000000000002";
  ipc.mac = "02:00:c0:00:02:0b";
  ipc.firmware = "V2.1.0.R06";
  ipc.buildDate = "20170301";
  ipc.analogChannels = 1;
  ipc.alarmInputs = 1;
  ipc.alarmOutputs = 1;
  AddBuiltInRecordings(ipc, "kvipc");
  ipc.attributes["cloud-account"] = "demo demo-pass";
  ipc.attributes["cloud-id"] = "-";  // listed by its serial as the alternative identifier
  devices.push_back(ipc);

  Device dvr = MakeDevice("kv", "kv-dvr", "192.0.2.12", 6036, "KV000003DVR", "admin", "123456");
  dvr.model = "D2004";
  dvr.serial = "KVD00000000000000003";
  dvr.mac = "02:00:c0:00:02:0c";
  dvr.firmware = "V1.8.5.R06";
  dvr.buildDate = "20160615";
  dvr.analogChannels = 4;
  AddBuiltInRecordings(dvr, "kvdvr");
  dvr.attributes["cloud-account"] = "demo demo-pass";
  devices.push_back(dvr);

  Device hnvr = MakeDevice("hc", "hc-nvr", "192.0.2.20", 8000, "HC-NVR-0001", "admin", "12345");
  hnvr.model = "HN-7608";
  hnvr.serial = "HCN0000000000000020";
  hnvr.mac = "02:00:c0:00:02:14";
  hnvr.firmware = "V4.1.0";
  hnvr.buildDate = "20200110";
  hnvr.deviceType = 20;  // NVR
  hnvr.analogChannels = 0;
  hnvr.ipChannels = 8;
  AddBuiltInRecordings(hnvr, "hcnvr");
  devices.push_back(hnvr);

  Device hipc = MakeDevice("hc", "hc-ipc", "192.0.2.21", 8000, "HC-IPC-0002", "admin", "12345");
  hipc.model = "HC-2CD";
  hipc.serial = "HCC0000000000000021";
  hipc.mac = "02:00:c0:00:02:15";
  hipc.firmware = "V5.5.0";
  hipc.buildDate = "20190520";
  hipc.deviceType = 31;  // IP camera
  hipc.analogChannels = 1;
  hipc.alarmInputs = 1;
  AddBuiltInRecordings(hipc, "hcipc");
  devices.push_back(hipc);

  return devices;
}

// The relay server of the P2P relay stand-in. A client configures `address`:`port`; the server
// names `best-address`:`best-port` as the best server to connect to; a service connects
// `connect-ms` after its creation.
std::vector<Service> BuiltInServices() {
  Service relay;
  relay.kind = "relay";
  relay.name = "hs-relay";
  relay.address = "192.0.2.100";
  relay.port = 8888;
  relay.accounts.push_back({"relay", "relay-pass", false});
  relay.attributes["best-address"] = "192.0.2.101";
  relay.attributes["best-port"] = "8888";
  relay.attributes["connect-ms"] = "100";
  return {relay};
}

// Loads the devices file named by KVS_SIM_DEVICES, else the built-in devices. A file without
// [service] sections keeps the built-in services.
static void InitialModel(std::vector<Device>& devices, std::vector<Service>& services) {
  const char* path = std::getenv("KVS_SIM_DEVICES");
  if (path != nullptr && *path != '\0') {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (in && ParseModel(text.str(), devices, services, error)) {
      if (services.empty()) services = BuiltInServices();
      return;
    }
    std::fprintf(stderr, "kvssim: cannot use devices file %s: %s; using the built-in devices\n", path,
                 error.empty() ? "unreadable" : error.c_str());
  }
  devices = BuiltInDevices();
  services = BuiltInServices();
}

static void EnsureLoaded(ModelState& s) {
  if (s.loaded) return;
  InitialModel(s.devices, s.services);
  s.loaded = true;
}

// Replaces the devices, and the services when the new model names any.
void ReplaceModel(std::vector<Device> devices, std::vector<Service> services) {
  ModelState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  EnsureLoaded(s);
  s.devices = std::move(devices);
  if (!services.empty()) s.services = std::move(services);
  s.loaded = true;
}

void RestoreInitialDevices() {
  std::vector<Device> devices;
  std::vector<Service> services;
  InitialModel(devices, services);
  ModelState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.devices = std::move(devices);
  s.services = std::move(services);
  s.loaded = true;
}

}  // namespace sim
