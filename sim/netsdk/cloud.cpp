// The cloud-account operations of the NetSdkModule stand-in (the Dana and Ali back-ends and the
// account and device management calls). Their arguments are the library's own; the stand-in
// answers 0 (done) when the first argument is given and -1 when it is null. The Ali operations
// also answer -1 while the library's Ali module is not started.
#include <initializer_list>

#include "sim/netsdk/standin.h"

namespace {

constexpr int kDone = 0;
constexpr int kRefused = -1;

int Answer(const char* operation, std::initializer_list<NetOpaqueArg> args, bool needsAli) {
  sim::Call call(operation);
  for (NetOpaqueArg arg : args) call.Ptr(reinterpret_cast<const void*>(arg));
  if (auto fault = netsdk::TakeFault(call)) return netsdk::Answer(call, static_cast<int>(*fault));
  const bool given = *args.begin() != 0;
  const bool ready = !needsAli || netsdk::AliStarted();
  return netsdk::Answer(call, given && ready ? kDone : kRefused);
}

constexpr bool kAli = true;
constexpr bool kPlain = false;

}  // namespace

int KVS_STDCALL NET_SDK_DanaLoginUser(NetOpaqueArg a1, NetOpaqueArg a2, NetOpaqueArg a3) {
  return Answer("NET_SDK_DanaLoginUser", {a1, a2, a3}, kPlain);
}
int KVS_STDCALL NET_SDK_DanaGetDeviceList(NetOpaqueArg a1, NetOpaqueArg a2, NetOpaqueArg a3) {
  return Answer("NET_SDK_DanaGetDeviceList", {a1, a2, a3}, kPlain);
}
int KVS_STDCALL NET_SDK_AliLoginUser(NetOpaqueArg a1, NetOpaqueArg a2, NetOpaqueArg a3) {
  return Answer("NET_SDK_AliLoginUser", {a1, a2, a3}, kAli);
}
int KVS_STDCALL NET_SDK_AliGetDeviceList(NetOpaqueArg a1) {
  return Answer("NET_SDK_AliGetDeviceList", {a1}, kAli);
}
int KVS_STDCALL NET_SDK_Registered(NetOpaqueArg a1) { return Answer("NET_SDK_Registered", {a1}, kPlain); }
int KVS_STDCALL NET_SDK_UserRegCheck(NetOpaqueArg a1, NetOpaqueArg a2, NetOpaqueArg a3) {
  return Answer("NET_SDK_UserRegCheck", {a1, a2, a3}, kPlain);
}
int KVS_STDCALL NET_SDK_ForgetPwd(NetOpaqueArg a1) { return Answer("NET_SDK_ForgetPwd", {a1}, kPlain); }
int KVS_STDCALL NET_SDK_ForgetPwdCheck(NetOpaqueArg a1, NetOpaqueArg a2, NetOpaqueArg a3) {
  return Answer("NET_SDK_ForgetPwdCheck", {a1, a2, a3}, kPlain);
}
int KVS_STDCALL NET_SDK_AddDevice(NetOpaqueArg a1, NetOpaqueArg a2) {
  return Answer("NET_SDK_AddDevice", {a1, a2}, kPlain);
}
int KVS_STDCALL NET_SDK_DecDevice(NetOpaqueArg a1) { return Answer("NET_SDK_DecDevice", {a1}, kPlain); }
int KVS_STDCALL NET_SDK_DeviceEdit(NetOpaqueArg a1, NetOpaqueArg a2) {
  return Answer("NET_SDK_DeviceEdit", {a1, a2}, kPlain);
}
int KVS_STDCALL NET_SDK_DeviceShare(NetOpaqueArg a1, NetOpaqueArg a2, NetOpaqueArg a3, NetOpaqueArg a4) {
  return Answer("NET_SDK_DeviceShare", {a1, a2, a3, a4}, kPlain);
}
