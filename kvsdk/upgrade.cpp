// Firmware upgrade (from a file, whose UTF-8 path goes to the vendor in code page 936, or from
// the vendor's upgrade server), device time sync, IO control and the mouse click.

#include "kvsdk/core.h"
#include "kvsdk/text_time.h"
#include "kvsdk/vendor/netsdk_codes.h"
#include "kvsdk/vendor/netsdk_types.h"

namespace {

constexpr int kFirmwarePathSize = 256;  // the path buffer, two terminating zero bytes included
constexpr int kClockBlock = NET_BLOCK_CLOCK;
constexpr int kDeviceWide = NET_CHANNEL_DEVICE_WIDE;
constexpr int kClockWaitMs = 2000;
static_assert(sizeof(NetFileTime) == NET_BLOCK_CLOCK_SIZE, "the device clock is one NetFileTime");

}  // namespace

int SDKKvConnect::Upgrade(int loginHandle, const char* firmwarePath, int vendorArg3, int vendorArg4, int vendorArg5) {
  char gbkPath[kFirmwarePathSize] = {};
  // A path whose local form does not fit with its terminating zeros would reach the device cut
  // short: refused without a vendor call.
  if (!kvsdk::Utf8ToLocal(firmwarePath, gbkPath, sizeof gbkPath)) return -1;
  return traced::NetSdk_UpgradeFirmware(loginHandle, gbkPath, vendorArg3, vendorArg4, vendorArg5, NET_UPGRADE_VALUE6);
}

int SDKKvConnect::CheckUpgradeFromServer(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3) {
  return traced::NetSdk_CheckServerUpgrade(arg1, arg2, arg3);
}

int SDKKvConnect::StartUpgradeFromServer(KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3,
                                         KvsOpaqueArg arg4) {
  return traced::NetSdk_StartServerUpgrade(arg1, arg2, arg3, arg4);
}

bool SDKKvConnect::SynDeviceTime(int loginHandle) {
  NetFileTime clock{};
  kvsdk::LocalNowToNetFileTime(clock);
  return traced::NetSdk_SetConfig(loginHandle, kClockBlock, kDeviceWide, &clock, static_cast<int>(sizeof clock),
                          kClockWaitMs) > 0;
}

// This adapter offers no IO control: always false, without a vendor call.
bool SDKKvConnect::IoControl(int, int, int, int) { return false; }

bool SDKKvConnect::MouseClick(KvsLong loginHandle, void* clickRecord) {
  if (clickRecord == nullptr) return false;  // the library reads the click from it
  return traced::NET_SDK_ClickMouse(static_cast<int>(loginHandle), clickRecord) != 0;
}
