// PTZ of the NetSdkModule stand-in: every channel of a device has a simulated head (pan 0..359,
// tilt -90..90, zoom 1..30, focus and iris 0..100) with presets, cruise routes and auto pan.
// PtzControl works it as the library's codes say; after each accepted call the head's state is
// kept as the device attribute "ptz-CHANNEL", which Sim_DeviceGet reads, for example
// "pan=12 tilt=0 zoom=1 focus=50 iris=50 moving=right autopan=no cruise=0 presets=6 routes=1:6,7".
//
// Moves (codes 0..7) step the head by the speed in their direction when started and mark it
// moving until the stop flag is set; lens codes (8..13) step by one. Presets: 17 set, 18 clear,
// 19 go to (refused for a preset never set). Cruise points: 26 adds preset value 2 to route
// value 1, 27 removes it; 28 runs route value 1 (refused for a route without points), 29 stops
// it. 20 and 21 start and stop auto pan; 22..25, 30, 32 and 35 are accepted and only noted as
// the head's last action.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/netsdk/errors.h"
#include "sim/netsdk/records.h"
#include "sim/netsdk/sessions.h"
#include "sim/netsdk/standin.h"

namespace netsdk {
namespace {

struct Position {
  int pan = 0, tilt = 0, zoom = 1;
};

struct Head {
  Position at;
  int focus = 50, iris = 50;
  std::string moving;  // direction while a move runs, empty otherwise
  bool autoPan = false;
  int cruise = 0;      // route being run, 0 none
  int lastAction = -1;
  std::map<int, Position> presets;
  std::map<int, std::vector<int>> routes;
};

struct Heads {
  std::mutex mutex;
  std::map<std::pair<std::string, int>, Head> byChannel;  // (device address, channel)
};

Heads& heads() {
  static Heads* h = new Heads;  // never destroyed
  return *h;
}

const sim::Registration kRegistered = sim::AddResetHook([] {
  Heads& h = heads();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.byChannel.clear();
});

struct Move {
  int code;
  const char* direction;
  int pan, tilt;  // unit steps
};

const Move kMoves[] = {
    {0, "up", 0, 1},       {1, "down", 0, -1},     {2, "left", -1, 0},     {3, "right", 1, 0},
    {4, "up-left", -1, 1}, {5, "down-left", -1, -1}, {6, "up-right", 1, 1}, {7, "down-right", 1, -1},
};

struct LensStep {
  int code;
  int Head::*field;  // null for zoom, which is part of the position
  int step;
};

const LensStep kLens[] = {
    {8, nullptr, -1}, {9, nullptr, 1}, {10, &Head::focus, 1}, {11, &Head::focus, -1},
    {12, &Head::iris, 1}, {13, &Head::iris, -1},
};

const std::set<int> kNotedActions = {22, 23, 24, 25, 30, 32, 35};

std::string StateText(const Head& h) {
  std::ostringstream out;
  out << "pan=" << h.at.pan << " tilt=" << h.at.tilt << " zoom=" << h.at.zoom << " focus=" << h.focus
      << " iris=" << h.iris << " moving=" << (h.moving.empty() ? "no" : h.moving)
      << " autopan=" << (h.autoPan ? "yes" : "no") << " cruise=" << h.cruise << " presets=";
  const char* sep = "";
  for (const auto& [number, position] : h.presets) out << sep << number, sep = ",";
  out << " routes=";
  sep = "";
  for (const auto& [route, points] : h.routes) {
    if (points.empty()) continue;
    out << sep << route << ":";
    const char* comma = "";
    for (int preset : points) out << comma << preset, comma = ",";
    sep = ";";
  }
  if (h.lastAction >= 0) out << " last=" << h.lastAction;
  return out.str();
}

// Applies one command to a head; false when the head refuses it.
bool Apply(Head& h, int code, int value1, int value2, bool stop) {
  for (const Move& m : kMoves)
    if (m.code == code) {
      if (stop) {
        h.moving.clear();
        return true;
      }
      const int steps = std::clamp(value1, 1, 360);
      h.at.pan = ((h.at.pan + m.pan * steps) % 360 + 360) % 360;
      h.at.tilt = std::clamp(h.at.tilt + m.tilt * steps, -90, 90);
      h.moving = m.direction;
      h.cruise = 0;
      return true;
    }
  for (const LensStep& l : kLens)
    if (l.code == code) {
      if (stop) return true;
      if (l.field == nullptr) h.at.zoom = std::clamp(h.at.zoom + l.step, 1, 30);
      else h.*l.field = std::clamp(h.*l.field + l.step, 0, 100);
      return true;
    }
  switch (code) {
    case 17:
      h.presets[value1] = h.at;
      return true;
    case 18:
      h.presets.erase(value1);
      return true;
    case 19: {
      auto it = h.presets.find(value1);
      if (it == h.presets.end()) return false;
      h.at = it->second;
      h.moving.clear();
      return true;
    }
    case 20:
    case 21:
      h.autoPan = code == 20;
      return true;
    case 26:
      h.routes[value1].push_back(value2);
      return true;
    case 27: {
      auto& points = h.routes[value1];
      points.erase(std::remove(points.begin(), points.end(), value2), points.end());
      if (h.cruise == value1 && points.empty()) h.cruise = 0;
      return true;
    }
    case 28: {
      auto it = h.routes.find(value1);
      if (it == h.routes.end() || it->second.empty()) return false;
      h.cruise = value1;
      auto preset = h.presets.find(it->second.front());
      if (preset != h.presets.end()) h.at = preset->second;
      return true;
    }
    case 29:
      h.cruise = 0;
      return true;
    default:
      if (kNotedActions.count(code) == 0) return false;
      h.lastAction = code;
      return true;
  }
}

}  // namespace
}  // namespace netsdk

NetBool KVS_STDCALL NetSdk_PtzControl(int loginHandle, int channel, int code, int value1, int value2, int value3,
                                      uint8_t stopFlag) {
  sim::Call call("PtzControl");
  call.Int(loginHandle).Int(channel).Int(code).Int(value1).Int(value2).Int(value3).Int(stopFlag);
  if (auto fault = netsdk::TakeFault(call)) return netsdk::Answer(call, static_cast<NetBool>(*fault));
  auto fail = [&](int error) {
    netsdk::SetLastError(error);
    return netsdk::Answer<NetBool>(call, 0);
  };
  auto device = netsdk::DeviceOfLogin(loginHandle);
  if (!device) return netsdk::Answer<NetBool>(call, 0);
  if (!device->reachable) return fail(netsdk::error::kConnect);
  if (!netsdk::HasChannel(*device, channel)) return fail(netsdk::error::kChannel);
  std::string state;
  {
    netsdk::Heads& h = netsdk::heads();
    std::lock_guard<std::mutex> lock(h.mutex);
    netsdk::Head& head = h.byChannel[{device->address, channel}];
    if (!netsdk::Apply(head, code, value1, value2, stopFlag != 0)) return fail(netsdk::error::kParameter);
    state = netsdk::StateText(head);
  }
  sim::EditDevice(netsdk::kFamily, device->address,
                  [&](sim::Device& d) { d.attributes["ptz-" + std::to_string(channel)] = state; });
  return netsdk::Answer<NetBool>(call, 1);
}
