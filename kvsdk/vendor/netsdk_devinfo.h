// The 408-byte device information block that NetSdkModule fills at login (and answers as
// configuration block 17): named offsets of the fields kvsdk and the stand-in use, and typed
// accessors. Little-endian 32-bit words; texts NUL-terminated in fixed fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace netsdk_devinfo {

constexpr std::size_t kSize = 408;

constexpr std::size_t kFirmwareVersion = 0;      // text
constexpr std::size_t kFirmwareVersionSize = 128;
constexpr std::size_t kSecondText = 128;         // text
constexpr std::size_t kSecondTextSize = 64;
constexpr std::size_t kBuildTime = 192;          // 8 words: year, month, day, -, hour, minute, second, -
constexpr std::size_t kFirstText = 224;          // text
constexpr std::size_t kFirstTextSize = 64;
constexpr std::size_t kAnalogChannels = 288;
constexpr std::size_t kAlarmInputs = 296;
constexpr std::size_t kAlarmOutputs = 300;
constexpr std::size_t kCount304 = 304;           // a further count (DevLoginInfo offset 20)
constexpr std::size_t kDeviceType = 312;
constexpr std::size_t kCount316 = 316;           // a further count (DevLoginInfo offset 12)
constexpr std::size_t kIpChannels = 324;
constexpr std::size_t kModel = 332;              // text
constexpr std::size_t kModelSize = 64;
constexpr std::size_t kWord400 = 400;
constexpr std::size_t kWord404 = 404;
static_assert(kModel + kModelSize <= kWord400, "the model text ends before word 400");
static_assert(kWord404 + 4 == kSize, "word 404 is the last of the block");

// Device type words at kDeviceType.
enum DeviceType : std::int32_t { kDvr = 0, kNvr = 1, kIpc = 2, kHvr = 3, kIvr = 4, kMvr = 5 };

// Channel or alarm count that stands for "not reported".
constexpr std::int32_t kNotReported = 255;

inline std::int32_t ReadI32(const std::uint8_t* block, std::size_t offset) {
  std::int32_t value;
  std::memcpy(&value, block + offset, sizeof value);
  return value;
}

inline void WriteI32(std::uint8_t* block, std::size_t offset, std::int32_t value) {
  std::memcpy(block + offset, &value, sizeof value);
}

// Copies text into a field of fieldSize bytes, cut to leave its terminating zero.
inline void WriteText(std::uint8_t* block, std::size_t offset, std::size_t fieldSize, const char* text) {
  std::size_t n = std::strlen(text);
  if (n >= fieldSize) n = fieldSize - 1;
  std::memcpy(block + offset, text, n);
  block[offset + n] = 0;
}

// The text of a field, which ends at its first zero byte or at the end of the field.
inline std::size_t TextLength(const std::uint8_t* block, std::size_t offset, std::size_t fieldSize) {
  const void* zero = std::memchr(block + offset, 0, fieldSize);
  return zero == nullptr ? fieldSize : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (block + offset));
}

}  // namespace netsdk_devinfo
