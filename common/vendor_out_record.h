// A record that a vendor call fills for the adapter, with room after it.
//
// Our declarations of the vendors' records are written from what the adapters read; a vendor's
// own record may be larger (a later library version appends fields, or our declaration is short
// of the vendor's). A call that takes only a pointer then writes the vendor's size, past a buffer
// of ours. Every record a vendor call fills therefore sits at the start of a zeroed buffer of
// VendorOutRoom<Size>::kBytes: our size plus at least three times our size after it, and never
// less than 4 KiB after it. That lets the vendor's record be four times ours, far more than any
// appended fields, and keeps the buffer small enough for the stack of any calling thread (the
// largest stack buffer, the 408-byte login block, takes 4504 bytes). The adapter reads only the
// fields of its own declaration, at their offsets, as before; the room is never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace kvs {

template <std::size_t Size>
struct VendorOutRoom {
  static constexpr std::size_t kMinimumRoom = 4096;
  static constexpr std::size_t kRoom = 3 * Size > kMinimumRoom ? 3 * Size : kMinimumRoom;
  static constexpr std::size_t kBytes = Size + kRoom;
};

// A zeroed record of type Record at the start of a zeroed buffer with room after it. Hand get()
// to the vendor call, read the fields through get() or ->.
template <typename Record>
class VendorOutRecord {
  static_assert(std::is_trivially_copyable<Record>::value && std::is_standard_layout<Record>::value,
                "a vendor record is a plain C record");

 public:
  VendorOutRecord() {
    std::memset(m_bytes, 0, sizeof m_bytes);
    m_record = new (m_bytes) Record();
  }
  VendorOutRecord(const VendorOutRecord&) = delete;
  VendorOutRecord& operator=(const VendorOutRecord&) = delete;

  Record* get() { return m_record; }
  const Record* get() const { return m_record; }
  Record* operator->() { return m_record; }
  const Record* operator->() const { return m_record; }
  Record& operator*() { return *m_record; }
  const Record& operator*() const { return *m_record; }

  static constexpr std::size_t kBufferBytes = VendorOutRoom<sizeof(Record)>::kBytes;

 private:
  alignas(alignof(Record) > alignof(std::max_align_t) ? alignof(Record) : alignof(std::max_align_t))
      unsigned char m_bytes[kBufferBytes];
  Record* m_record;
};

// The same for a block of Size bytes declared by named offsets (no struct): data() is the block.
template <std::size_t Size>
class VendorOutBlock {
 public:
  VendorOutBlock() { std::memset(m_bytes, 0, sizeof m_bytes); }
  VendorOutBlock(const VendorOutBlock&) = delete;
  VendorOutBlock& operator=(const VendorOutBlock&) = delete;

  std::uint8_t* data() { return m_bytes; }
  const std::uint8_t* data() const { return m_bytes; }
  static constexpr std::size_t size() { return Size; }

 private:
  alignas(std::max_align_t) std::uint8_t m_bytes[VendorOutRoom<Size>::kBytes];
};

// An array of `count` items of `itemSize` bytes that a vendor call fills, zeroed, with the same
// room per item as a single record has over its size (three times, so an item may be four times
// ours) and 4 KiB more; null when the size does not fit or the allocation fails.
inline std::unique_ptr<std::uint8_t[]> NewVendorOutArrayOrNull(std::size_t count, std::size_t itemSize) {
  constexpr std::size_t kRoomFactor = 4;
  constexpr std::size_t kMinimumRoom = 4096;
  if (itemSize != 0 && count > (SIZE_MAX - kMinimumRoom) / kRoomFactor / itemSize) return nullptr;
  const std::size_t bytes = count * itemSize * kRoomFactor + kMinimumRoom;
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]());
}

}  // namespace kvs
