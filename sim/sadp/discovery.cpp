// LAN discovery over the device model. A run sends a request when it starts and again at the
// automatic request interval; every reachable device of the "hc" family answers each request
// on the library's thread, as many times as its attribute "sadp-answers" says (1 when not
// given, so that a device can be made to answer twice or more), in the model's order.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "hcsdk/vendor/sadp.h"
#include "sim/core/sim.h"

namespace {

constexpr const char* kOpenRun = "Sadp.run";
constexpr int kTickMs = 50;

struct Discovery {
  std::mutex mutex;
  std::unique_ptr<sim::Pump> pump;  // the running discovery, or null
  std::shared_ptr<std::atomic<DWORD>> interval;
};

Discovery& State() {
  static Discovery* state = new Discovery;  // never destroyed: the pump may outlive statics
  return *state;
}

void CopyText(char* out, size_t size, const std::string& text) {
  std::memset(out, 0, size);
  std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

SADP_DEVICE_INFO AnswerOf(const sim::Device& d) {
  SADP_DEVICE_INFO info;
  std::memset(&info, 0, sizeof info);
  CopyText(info.szSerialNO, sizeof info.szSerialNO, d.serial);
  CopyText(info.szMAC, sizeof info.szMAC, d.mac);
  CopyText(info.szIPv4Address, sizeof info.szIPv4Address, d.address);
  info.dwDeviceType = static_cast<DWORD>(d.deviceType);
  info.dwPort = static_cast<DWORD>(d.port);
  CopyText(info.szDevDesc, sizeof info.szDevDesc, d.model);
  return info;
}

// One request: the answers of the model's devices, built under the model lock and delivered
// after it.
void Request(PDEVICE_FIND_CALLBACK callback, void* user) {
  std::vector<SADP_DEVICE_INFO> answers;
  sim::WithDevices([&](std::vector<sim::Device>& devices) {
    for (const auto& d : devices) {
      if (d.family != "hc" || !d.reachable) continue;
      long count = 1;
      auto it = d.attributes.find("sadp-answers");
      if (it != d.attributes.end()) count = std::strtol(it->second.c_str(), nullptr, 10);
      for (long i = 0; i < count; ++i) answers.push_back(AnswerOf(d));
    }
  });
  for (const auto& answer : answers) callback(&answer, user);
}

std::unique_ptr<sim::Pump> TakeRun() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return std::move(State().pump);
}

void ResetDiscovery() {
  if (auto pump = TakeRun()) {
    pump->Stop();
    sim::OpenAdd(kOpenRun, -1);
  }
}

const sim::Registration s_resetHook = sim::AddResetHook(&ResetDiscovery);

}  // namespace

SADP_API BOOL SADP_CALL SADP_Start_V30(PDEVICE_FIND_CALLBACK pDeviceFindCallBack, int bInstallNPF, void* pUserData) {
  sim::Call call("SADP_Start_V30");
  call.Raw(pDeviceFindCallBack == nullptr ? "null" : "ptr").Int(bInstallNPF).Ptr(pUserData);
  if (auto fault = call.Fault()) return static_cast<BOOL>(call.Return(*fault));
  if (pDeviceFindCallBack == nullptr) return static_cast<BOOL>(call.Return(FALSE));
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().pump) return static_cast<BOOL>(call.Return(FALSE));  // one run at a time
    auto interval = std::make_shared<std::atomic<DWORD>>(0);  // no automatic requests until set
    State().interval = interval;
    State().pump = std::make_unique<sim::Pump>();
    State().pump->Start(kTickMs, [pDeviceFindCallBack, pUserData, interval,
                                  last = std::chrono::steady_clock::time_point()](uint32_t tick) mutable {
      auto now = std::chrono::steady_clock::now();
      DWORD seconds = interval->load();
      if (tick == 0 || (seconds != 0 && now - last >= std::chrono::seconds(seconds))) {
        last = now;
        Request(pDeviceFindCallBack, pUserData);
      }
      return true;
    });
  }
  sim::OpenAdd(kOpenRun, 1);
  return static_cast<BOOL>(call.Return(TRUE));
}

SADP_API BOOL SADP_CALL SADP_SetAutoRequestInterval(DWORD dwInterval) {
  sim::Call call("SADP_SetAutoRequestInterval");
  call.Int(dwInterval);
  if (auto fault = call.Fault()) return static_cast<BOOL>(call.Return(*fault));
  std::lock_guard<std::mutex> lock(State().mutex);
  if (!State().pump) return static_cast<BOOL>(call.Return(FALSE));
  State().interval->store(dwInterval);
  return static_cast<BOOL>(call.Return(TRUE));
}

SADP_API BOOL SADP_CALL SADP_Stop(void) {
  sim::Call call("SADP_Stop");
  if (auto fault = call.Fault()) {
    // A failed stop still ends the run, so that no answer comes after it.
    ResetDiscovery();
    return static_cast<BOOL>(call.Return(*fault));
  }
  auto pump = TakeRun();
  if (!pump) return static_cast<BOOL>(call.Return(FALSE));
  pump->Stop();  // waits for an answer in delivery
  sim::OpenAdd(kOpenRun, -1);
  return static_cast<BOOL>(call.Return(TRUE));
}
