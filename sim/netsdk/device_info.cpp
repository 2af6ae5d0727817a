// The device information block of the NetSdkModule stand-in.
#include "sim/netsdk/device_info.h"

#include <cstdio>
#include <cstdlib>

#include "kvsdk/vendor/netsdk_devinfo.h"

namespace netsdk {
namespace {

// Reads the attribute as a whole number, giving the fallback when the key is missing or anything
// follows the number. Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8, and
// "12x" gives the fallback.
int Attribute(const sim::Device& device, const char* key, int fallback) {
  auto it = device.attributes.find(key);
  if (it == device.attributes.end()) return fallback;
  char* end = nullptr;
  long value = std::strtol(it->second.c_str(), &end, 0);
  return end != nullptr && *end == '\0' ? static_cast<int>(value) : fallback;
}

// Build date "yyyymmdd" into the eight build-time words; the time of day from "build-time"
// ("hh:mm:ss"), 00:00:00 when absent.
void WriteBuildTime(const sim::Device& device, std::uint8_t* block) {
  using namespace netsdk_devinfo;
  int date = std::atoi(device.buildDate.c_str());
  int hour = 0, minute = 0, second = 0;
  auto it = device.attributes.find("build-time");
  // Fields that sscanf does not reach keep their zeros, so "12:30" gives 12, 30 and 0.
  if (it != device.attributes.end()) std::sscanf(it->second.c_str(), "%d:%d:%d", &hour, &minute, &second);
  // Splits the date by decimal position: 20240315 gives 2024, 3 and 15. The order matches the
  // NetFileTime built in device_clock.cpp, but the day-of-week word stays 0.
  const std::int32_t words[8] = {date / 10000, date / 100 % 100, date % 100, 0, hour, minute, second, 0};
  for (int i = 0; i < 8; ++i) WriteI32(block, kBuildTime + 4 * static_cast<std::size_t>(i), words[i]);
}

}  // namespace

// The block's size is neither passed nor checked, so the caller must supply all 408 bytes.
void FillDeviceInfo(const sim::Device& device, std::uint8_t* block) {
  using namespace netsdk_devinfo;
  WriteText(block, kFirmwareVersion, kFirmwareVersionSize, device.firmware.c_str());
  WriteText(block, kSecondText, kSecondTextSize, device.serial.c_str());
  WriteBuildTime(device, block);
  WriteText(block, kFirstText, kFirstTextSize, device.name.c_str());
  WriteI32(block, kAnalogChannels, device.analogChannels);
  WriteI32(block, kAlarmInputs, device.alarmInputs);
  WriteI32(block, kAlarmOutputs, device.alarmOutputs);
  WriteI32(block, kCount304, Attribute(device, "info-304", 1));
  WriteI32(block, kDeviceType, device.deviceType);
  WriteI32(block, kCount316, device.audioChannels);
  WriteI32(block, kIpChannels, device.ipChannels);
  WriteText(block, kModel, kModelSize, device.model.c_str());
  // A malformed attribute also ends up as the default, so a typing error in the devices file shows
  // as 0 here.
  WriteI32(block, kWord400, Attribute(device, "info-400", 0));
  WriteI32(block, kWord404, Attribute(device, "info-404", 0));
}

}  // namespace netsdk
