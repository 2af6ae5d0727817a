// The firmware build date of a device, as the date gates of the configuration blocks compare it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "kvsdk/config/vendor_blocks.h"

namespace kvs::config {

// "YYYYMMDD" from the year, month and day words of a device information block (block 17), each
// printed with at least four, two and two digits; "00000000" for a cleared block. Gates compare
// it with their date in plain character order.
class BuildDate {
 public:
    explicit BuildDate(const std::uint8_t* info) {
        std::snprintf(m_text, sizeof m_text, "%04d%02d%02d", devinfo::kBuildYear.Get(info),
                      devinfo::kBuildMonth.Get(info), devinfo::kBuildDay.Get(info));
    }
    std::string_view Text() const { return m_text; }

 private:
    char m_text[3 * 11 + 1];  // three int32 in decimal
};

}  // namespace kvs::config
