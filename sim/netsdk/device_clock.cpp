// The device clock of the NetSdkModule stand-in: configuration block 18 (192 bytes, device-wide),
// whose first 32 bytes are the device's local date and time as a NetFileTime (word 3 the day of
// the week, 0 = Sunday), and block 45 (the clock itself, a NetFileTime), which SetConfig really
// sets: the device keeps the difference to the computer's clock (clockOffset of the model).
//
// Only these two blocks are offered here; GetConfig and SetConfig of any other block answer 0
// with the error "not supported" until the configuration store of the stand-in handles them.
// Bytes 32 to 191 of block 18 come from the block as the devices file or an earlier write left
// it (zero otherwise).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kvsdk/vendor/netsdk_types.h"
#include "sim/netsdk/errors.h"
#include "sim/netsdk/sessions.h"
#include "sim/netsdk/standin.h"

namespace netsdk {
namespace {

constexpr int kSettingsBlock = 18;
constexpr int kSettingsSize = 192;
constexpr int kClockBlock = 45;
constexpr int kDeviceWide = -1;

std::optional<sim::Device> DeviceOf(int loginHandle) {
  auto session = FindSession(loginHandle);
  return session ? sim::FindDevice(kFamily, session->device) : std::nullopt;
}

// Block 18 of the device: its stored bytes with the device's clock in front.
void ReadSettings(const sim::Device& device, std::uint8_t* out) {
  std::memset(out, 0, kSettingsSize);
  auto stored = device.configBlocks.find({kSettingsBlock, kDeviceWide});
  if (stored != device.configBlocks.end())
    std::memcpy(out, stored->second.data(), std::min<std::size_t>(stored->second.size(), kSettingsSize));
  std::time_t now = std::time(nullptr) + static_cast<std::time_t>(device.clockOffset);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  NetFileTime clock{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday,
                    local.tm_hour,        local.tm_min,     local.tm_sec,  0};
  std::memcpy(out, &clock, sizeof clock);
}

// The clock of a NetFileTime: its offset from the computer's clock, false when it is no date.
bool ClockOffset(const NetFileTime& clock, std::int64_t& offset) {
  if (clock.month < 1 || clock.month > 12 || clock.day < 1 || clock.day > 31 || clock.hour < 0 || clock.hour > 23 ||
      clock.minute < 0 || clock.minute > 59 || clock.second < 0 || clock.second > 59)
    return false;
  std::tm local{};
  local.tm_year = clock.year - 1900;
  local.tm_mon = clock.month - 1;
  local.tm_mday = clock.day;
  local.tm_hour = clock.hour;
  local.tm_min = clock.minute;
  local.tm_sec = clock.second;
  local.tm_isdst = -1;
  std::time_t at = std::mktime(&local);
  if (at == static_cast<std::time_t>(-1)) return false;
  offset = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(std::time(nullptr));
  return true;
}

std::string ClockText(const void* buffer, int size) {
  if (buffer == nullptr || size < static_cast<int>(sizeof(NetFileTime))) return buffer == nullptr ? "null" : "ptr";
  NetFileTime clock;
  std::memcpy(&clock, buffer, sizeof clock);
  char text[64];
  std::snprintf(text, sizeof text, "\"%04d-%02d-%02d %02d:%02d:%02d\"", clock.year, clock.month, clock.day, clock.hour,
                clock.minute, clock.second);
  return sim::Fields({{"time", text}});
}

}  // namespace
}  // namespace netsdk

using netsdk::Answer;
using netsdk::TakeFault;

int KVS_STDCALL NetSdk_GetConfig(int loginHandle, int block, int channel, void* buffer, int size, int* returned,
                                 int waitMs) {
  sim::Call call("GetConfig");
  call.Int(loginHandle).Int(block).Int(channel).Ptr(buffer).Int(size);
  int result = 0;
  int written = 0;
  if (auto fault = TakeFault(call)) {
    result = static_cast<int>(*fault);
  } else if (auto device = netsdk::DeviceOf(loginHandle); !device) {
    netsdk::SetLastError(netsdk::error::kHandle);
  } else if (block != netsdk::kSettingsBlock || channel != netsdk::kDeviceWide) {
    netsdk::SetLastError(netsdk::error::kNotSupported);
  } else if (buffer == nullptr || size < netsdk::kSettingsSize) {
    netsdk::SetLastError(netsdk::error::kParameter);
  } else {
    netsdk::ReadSettings(*device, static_cast<std::uint8_t*>(buffer));
    written = netsdk::kSettingsSize;
    result = 1;
  }
  if (returned != nullptr && result > 0) *returned = written;
  call.Raw(returned != nullptr ? "&" + std::to_string(*returned) : "null").Int(waitMs);
  return Answer(call, result);
}

int KVS_STDCALL NetSdk_SetConfig(int loginHandle, int block, int channel, void* buffer, int size, int waitMs) {
  sim::Call call("SetConfig");
  call.Int(loginHandle).Int(block).Int(channel);
  call.Raw(block == netsdk::kClockBlock ? netsdk::ClockText(buffer, size) : buffer == nullptr ? "null" : "ptr");
  call.Int(size).Int(waitMs);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  auto session = netsdk::FindSession(loginHandle);
  if (!session) {
    netsdk::SetLastError(netsdk::error::kHandle);
    return Answer(call, 0);
  }
  if (block != netsdk::kClockBlock || channel != netsdk::kDeviceWide) {
    netsdk::SetLastError(netsdk::error::kNotSupported);
    return Answer(call, 0);
  }
  NetFileTime clock;
  std::int64_t offset = 0;
  if (buffer == nullptr || size < static_cast<int>(sizeof clock)) {
    netsdk::SetLastError(netsdk::error::kParameter);
    return Answer(call, 0);
  }
  std::memcpy(&clock, buffer, sizeof clock);
  if (!netsdk::ClockOffset(clock, offset)) {
    netsdk::SetLastError(netsdk::error::kParameter);
    return Answer(call, 0);
  }
  sim::EditDevice(netsdk::kFamily, session->device, [offset](sim::Device& d) { d.clockOffset = offset; });
  return Answer(call, 1);
}
