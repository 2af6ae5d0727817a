// Work arrays sized by a host-supplied count: null instead of an exception or a wrapped size.
//
// A count times an element size can exceed size_t on the 32-bit target: `new (std::nothrow) T[n]`
// then throws std::bad_array_new_length, and a hand-multiplied byte count silently wraps to a small
// buffer. Code that sizes work arrays from host input uses these and treats null as "cannot".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace kvs {

// `count` value-initialised elements; null when the size does not fit or the allocation fails.
template <typename T>
std::unique_ptr<T[]> NewArrayOrNull(std::size_t count) {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// `count` items of `itemSize` bytes each, zeroed; null when the size does not fit or the
// allocation fails.
inline std::unique_ptr<uint8_t[]> NewZeroedItemsOrNull(std::size_t count, std::size_t itemSize) {
  if (itemSize != 0 && count > SIZE_MAX / itemSize) return nullptr;
  return NewArrayOrNull<uint8_t>(count * itemSize);
}

}  // namespace kvs
