// Typed reads of fields in little-endian byte records (vendor blocks the adapters parse).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvs {

// The little-endian 32-bit word at p, whatever the host's byte order.
inline std::int32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace kvs
