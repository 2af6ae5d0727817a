// Login and logout of the NetSdkModule stand-in, and the alarm channel of a login.
//
// A login finds its device by the way its flags and address say: 127.0.0.1 and a port mapped by
// a relay stand-in lead to the mapped device; the P2P flags (0x200, 0x400, 0x800, 0x1000) take
// the address as a device id (or address); the pre-link flag (0x100) needs an address that was
// pre-linked; every other login needs the device's address and port. Then the device must be
// reachable and the account must match: wrong password, unknown user, locked account and an
// unreachable device each give their own status (errors.h).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kvsdk/vendor/netsdk_devinfo.h"
#include "sim/netsdk/device_info.h"
#include "sim/netsdk/errors.h"
#include "sim/netsdk/live.h"
#include "sim/netsdk/playback.h"
#include "sim/netsdk/prelink.h"
#include "sim/netsdk/records.h"
#include "sim/netsdk/sessions.h"
#include "sim/netsdk/standin.h"

namespace netsdk {
namespace {

constexpr int kFlagPreLink = 0x100;
constexpr int kFlagsByDeviceId = 0x200 | 0x400 | 0x800 | 0x1000;

std::optional<sim::Device> DeviceAt(const std::string& address, int port) {
  std::optional<sim::Device> found;
  sim::WithDevices([&](std::vector<sim::Device>& devices) {
    for (const auto& d : devices)
      if (d.family == kFamily && d.address == address && d.port == port) {
        found = d;
        return;
      }
  });
  return found;
}

std::optional<sim::Device> Resolve(const std::string& address, int port, int flags, int& error) {
  error = error::kConnect;
  if (address == sim::kLocalAddress) {
    auto target = sim::ResolveMappedPort(port);
    if (!target || target->family != kFamily) return std::nullopt;
    return sim::FindDevice(kFamily, target->addressOrId);
  }
  if ((flags & kFlagsByDeviceId) != 0) return sim::FindDevice(kFamily, address);
  if ((flags & kFlagPreLink) != 0) {
    if (!IsPreLinked(address)) {
      error = error::kNotPreLinked;
      return std::nullopt;
    }
    return sim::FindDevice(kFamily, address, port);
  }
  return DeviceAt(address, port);
}

// The login status of an attempt on the device: 0 or the device's "login-status" on success,
// else the error.
int CheckAccount(const sim::Device& device, const std::string& user, const std::string& password, bool& ok) {
  ok = false;
  if (!device.reachable) return error::kConnect;
  for (const auto& account : device.accounts) {
    if (account.user != user) continue;
    if (account.locked) return error::kUserLocked;
    if (account.password != password) return error::kPassword;
    ok = true;
    auto it = device.attributes.find("login-status");
    return it == device.attributes.end() ? 0 : std::atoi(it->second.c_str());
  }
  return error::kNoSuchUser;
}

// A device's login takes its "login-ms" before the session opens (a slow device, a slow link).
void TakeLoginTime(const sim::Device& device) {
  auto it = device.attributes.find("login-ms");
  const int ms = it != device.attributes.end() ? std::atoi(it->second.c_str()) : 0;
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace
}  // namespace netsdk

using netsdk::Answer;
using netsdk::TakeFault;

int KVS_STDCALL NetSdk_Login(const char* address, unsigned short port, const char* userName, const char* password,
                             void* deviceInfo, int flags, int* status, int waitMs, int extra) {
  sim::Call call("Login");
  call.Str(address).Int(port).Str(userName).Secret(password).Ptr(deviceInfo).Hex(static_cast<unsigned>(flags));
  int handle = 0;
  int loginStatus = netsdk::error::kParameter;
  if (auto fault = TakeFault(call)) {
    handle = static_cast<int>(*fault);
    loginStatus = call.FaultError();
  } else if (address != nullptr && userName != nullptr && password != nullptr && deviceInfo != nullptr) {
    auto device = netsdk::Resolve(address, port, flags, loginStatus);
    bool ok = false;
    if (device) loginStatus = netsdk::CheckAccount(*device, userName, password, ok);
    if (ok) {
      netsdk::TakeLoginTime(*device);
      handle = netsdk::OpenSession(device->address);
      netsdk::FillDeviceInfo(*device, static_cast<std::uint8_t*>(deviceInfo));
      sim::SpillPastOutRecord(deviceInfo, netsdk_devinfo::kSize);
    }
  }
  if (handle == 0) netsdk::SetLastError(loginStatus);
  if (status != nullptr) *status = loginStatus;
  call.Raw(status != nullptr ? "&" + std::to_string(loginStatus) : "null").Int(waitMs).Int(extra);
  return Answer(call, handle);
}

NetBool KVS_STDCALL NetSdk_Logout(int loginHandle) {
  sim::Call call("Logout");
  call.Int(loginHandle);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  // The login's streams and talks end with it. The device's "logout-end-ms" keeps its talks,
  // playbacks and downloads delivering that long after their handle numbers were given up, as a
  // library that ends them on its own threads may.
  int endAfterMs = 0;
  if (auto device = netsdk::DeviceOfLogin(loginHandle)) {
    auto it = device->attributes.find("logout-end-ms");
    if (it != device->attributes.end()) endAfterMs = std::atoi(it->second.c_str());
  }
  netsdk::DropStreamsOf(loginHandle);
  netsdk::DropVoiceOf(loginHandle, endAfterMs);
  netsdk::DropPlaybacksOf(loginHandle, endAfterMs);
  if (!netsdk::CloseSession(loginHandle)) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer<NetBool>(call, 0);
  }
  return Answer<NetBool>(call, 1);
}

int KVS_STDCALL NetSdk_SetupAlarmChan(int loginHandle) {
  sim::Call call("SetupAlarmChan");
  call.Int(loginHandle);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  if (!netsdk::SetSessionAlarmChannel(loginHandle, true)) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer(call, 0);
  }
  return Answer(call, 1);
}

NetBool KVS_STDCALL NetSdk_CloseAlarmChan(int loginHandle) {
  sim::Call call("CloseAlarmChan");
  call.Int(loginHandle);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  // False for an unknown login and for a login whose alarm channel is not open.
  if (!netsdk::SessionHearsAlarms(loginHandle)) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer<NetBool>(call, 0);
  }
  netsdk::SetSessionAlarmChannel(loginHandle, false);
  return Answer<NetBool>(call, 1);
}
