// Text fields of configuration records converted in place between the devices' code page 936
// and the host's UTF-8. The result always fits its field with its terminating NUL and is cut at a
// character boundary of its encoding; the field is cleared behind it.
#pragma once

#include <cstdint>

#include "kvsdk/config/record_fields.h"

namespace kvs::config {

// Widest field these conversions take: its UTF-8 form always fits their 256-byte work buffer.
constexpr std::size_t kMaxTextField = 127;

// The code page 936 text in `field` (up to its first NUL or the end of the field) as UTF-8.
void FieldToUtf8(std::uint8_t* record, Bytes field);
// The UTF-8 text in `field` (up to its first NUL or the end of the field) as code page 936.
void FieldToLocal(std::uint8_t* record, Bytes field);

}  // namespace kvs::config
