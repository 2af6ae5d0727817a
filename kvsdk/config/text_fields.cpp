/*
 * Converts a text field of a record in place by way of a zeroed stack buffer, so that the
 * converted text is complete before the store clears the very bytes it was read from.
 */
#include "kvsdk/config/text_fields.h"

#include <cassert>
#include <string_view>

#include "kvsdk/text_time.h"

namespace kvs::config {

namespace {
// Cleared for every field; a field of kMaxTextField bytes needs at most 2 x 127 + 2 of it.
constexpr std::size_t kWorkBytes = 256;
static_assert(kvsdk::LocalToUtf8BufferSize(kMaxTextField) <= kWorkBytes, "text work buffer");
static_assert(kvsdk::Utf8ToLocalBufferSize(kMaxTextField) <= kWorkBytes, "text work buffer");
}  // namespace

void FieldToUtf8(std::uint8_t* record, Bytes field) {
    assert(field.width <= kMaxTextField);
    char work[kWorkBytes] = {};
    kvsdk::LocalToUtf8(reinterpret_cast<const char*>(field.In(record)), field.width, work, sizeof work);
    // Chinese characters grow from two bytes to three, so the end of a text can be lost here: 16
    // of them fill a 32-byte field, become 48 bytes, and only 10 (30 bytes) fit with the NUL.
    StoreUtf8Text(record, field, std::string_view(work));
}

void FieldToLocal(std::uint8_t* record, Bytes field) {
    assert(field.width <= kMaxTextField);
    char work[kWorkBytes] = {};
    kvsdk::Utf8ToLocal(reinterpret_cast<const char*>(field.In(record)), field.width, work, sizeof work);
    // In this direction those 10 characters shrink from 30 bytes to 20 and the rest of the field
    // is left zero; characters cut by an earlier FieldToUtf8 do not come back.
    StoreLocalText(record, field, std::string_view(work));
}

}  // namespace kvs::config
