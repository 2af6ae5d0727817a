// Cloud account, device list and the cloud pass-through operations.
#include "kvsdk/core.h"

// Not built yet: every operation of this area answers its failure value until it is written.
bool SDKKvConnect::LoginKvUser(const char*, const char*) { return false; }
bool SDKKvConnect::GetKvDevList(KvsOpaqueArg, int, int, CloudDevInfo*, int*) { return false; }
bool SDKKvConnect::Importend() { return false; }
int SDKKvConnect::LoginUser(KvsOpaqueArg, KvsOpaqueArg, KvsOpaqueArg) { return -1; }
int SDKKvConnect::GetDeviceList(KvsOpaqueArg, KvsOpaqueArg, KvsOpaqueArg) { return -1; }
int SDKKvConnect::LoginAliUser(KvsOpaqueArg, KvsOpaqueArg, KvsOpaqueArg) { return -1; }
int SDKKvConnect::GetAliDeviceList(KvsOpaqueArg) { return -1; }
int SDKKvConnect::Registered(KvsOpaqueArg) { return -1; }
int SDKKvConnect::UserRegCheck(KvsOpaqueArg, KvsOpaqueArg, KvsOpaqueArg) { return -1; }
int SDKKvConnect::ForgetPwd(KvsOpaqueArg) { return -1; }
int SDKKvConnect::ForgetPwdCheck(KvsOpaqueArg, KvsOpaqueArg, KvsOpaqueArg) { return -1; }
int SDKKvConnect::AddDevice(KvsOpaqueArg, KvsOpaqueArg) { return -1; }
int SDKKvConnect::DecDevice(KvsOpaqueArg) { return -1; }
int SDKKvConnect::DeviceEdit(KvsOpaqueArg, KvsOpaqueArg) { return -1; }
int SDKKvConnect::DeviceShare(KvsOpaqueArg, KvsOpaqueArg, KvsOpaqueArg, KvsOpaqueArg) { return -1; }
