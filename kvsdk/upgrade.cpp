// Firmware upgrade, device time sync, IO control and mouse click.
#include "kvsdk/core.h"

// Not built yet: upgrade, time sync and mouse click answer their failure values until this
// area is written.
int SDKKvConnect::Upgrade(int, const char*, int, int, int) { return -1; }
int SDKKvConnect::CheckUpgradeFromServer(KvsOpaqueArg, KvsOpaqueArg, KvsOpaqueArg) { return -1; }
int SDKKvConnect::StartUpgradeFromServer(KvsOpaqueArg, KvsOpaqueArg, KvsOpaqueArg, KvsOpaqueArg) {
  return -1;
}
bool SDKKvConnect::SynDeviceTime(int) { return false; }
bool SDKKvConnect::MouseClick(KvsLong, void*) { return false; }

// This adapter offers no IO control: always false, without a vendor call.
bool SDKKvConnect::IoControl(int, int, int, int) { return false; }
