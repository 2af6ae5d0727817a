// Firmware upgrade and the mouse click of the NetSdkModule stand-in.
//
// UpgradeFirmware takes the firmware file path in code page 936 and starts the upgrade of a login's
// device: it answers 1 and the device keeps the path as its attribute "upgrade-file"; -1 for an
// unknown login or an empty path. The journal shows bytes of the path above 0x7F as \xNN.
// CheckServerUpgrade and StartServerUpgrade answer 0 (the upgrade server has no newer firmware).
// NET_SDK_ClickMouse answers true for a login and a click record.
#include <cstdio>

#include "sim/netsdk/errors.h"
#include "sim/netsdk/sessions.h"
#include "sim/netsdk/standin.h"

namespace netsdk {
namespace {

std::string EscapedText(const char* text) {
  if (text == nullptr) return "null";
  std::string out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p < 0x80) {
      out += static_cast<char>(*p);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", *p);
      out += hex;
    }
  }
  return out + "\"";
}

}  // namespace
}  // namespace netsdk

using netsdk::Answer;
using netsdk::TakeFault;

int KVS_STDCALL NetSdk_UpgradeFirmware(int loginHandle, const char* gbkPath, int value3, int value4, int value5,
                                       int value6) {
  sim::Call call("UpgradeFirmware");
  call.Int(loginHandle).Raw(netsdk::EscapedText(gbkPath)).Int(value3).Int(value4).Int(value5).Int(value6);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto session = netsdk::FindSession(loginHandle);
  if (!session) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer(call, -1);
  }
  if (gbkPath == nullptr || *gbkPath == '\0') {
    netsdk::SetLastError(netsdk::error::kParameter);
    return Answer(call, -1);
  }
  std::string path = gbkPath;
  sim::EditDevice(netsdk::kFamily, session->device, [&](sim::Device& d) { d.attributes["upgrade-file"] = path; });
  return Answer(call, 1);
}

int KVS_STDCALL NetSdk_CheckServerUpgrade(NetOpaqueArg arg1, NetOpaqueArg arg2, NetOpaqueArg arg3) {
  sim::Call call("CheckServerUpgrade");
  call.Int(arg1).Int(arg2).Int(arg3);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  return Answer(call, 0);
}

int KVS_STDCALL NetSdk_StartServerUpgrade(NetOpaqueArg arg1, NetOpaqueArg arg2, NetOpaqueArg arg3,
                                          NetOpaqueArg arg4) {
  sim::Call call("StartServerUpgrade");
  call.Int(arg1).Int(arg2).Int(arg3).Int(arg4);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  return Answer(call, 0);
}

NetBool KVS_STDCALL NET_SDK_ClickMouse(int loginHandle, void* clickRecord) {
  sim::Call call("NET_SDK_ClickMouse");
  call.Int(loginHandle).Ptr(clickRecord);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  if (!netsdk::FindSession(loginHandle)) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer<NetBool>(call, 0);
  }
  if (clickRecord == nullptr) {
    netsdk::SetLastError(netsdk::error::kParameter);
    return Answer<NetBool>(call, 0);
  }
  return Answer<NetBool>(call, 1);
}
