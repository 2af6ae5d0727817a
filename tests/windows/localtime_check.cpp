// The local calendar time platform file on Windows (_localtime64_s), in a fixed zone given the
// C library's way (TZ=CST-8, set by the test): moments across the whole range of time values
// convert to their local date-time and back.
#include "tests/windows/checks.h"

#include "common/platform/localtime.h"

#include <cstdint>

namespace kvs::wincheck {
namespace {

struct Moment {
    std::int64_t utc;
    platform::CivilTime local;
};

// Local date-times at UTC+8.
const Moment kMoments[] = {
    {0, {1970, 1, 1, 8, 0, 0}},
    {1456718400, {2016, 2, 29, 12, 0, 0}},          // leap day
    {0x7FFFFFFF, {2038, 1, 19, 11, 14, 7}},         // last signed 32-bit second
    {0xFFFFFFFE, {2106, 2, 7, 14, 28, 14}},         // last time value
};

bool Same(const platform::CivilTime& a, const platform::CivilTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

}  // namespace

int CheckLocalTime() {
    Checks checks;
    for (const Moment& m : kMoments) {
        platform::CivilTime local{};
        const bool toLocal = platform::UtcToLocalTime(m.utc, local);
        checks.That(toLocal && Same(local, m.local),
                    "%lld is %04d-%02d-%02d %02d:%02d:%02d local time (got %04d-%02d-%02d "
                    "%02d:%02d:%02d)",
                    static_cast<long long>(m.utc), m.local.year, m.local.month, m.local.day,
                    m.local.hour, m.local.minute, m.local.second, local.year, local.month,
                    local.day, local.hour, local.minute, local.second);
        std::int64_t utc = -1;
        checks.That(platform::LocalTimeToUtc(m.local, utc) && utc == m.utc,
                    "%04d-%02d-%02d %02d:%02d:%02d local time is %lld (got %lld)", m.local.year,
                    m.local.month, m.local.day, m.local.hour, m.local.minute, m.local.second,
                    static_cast<long long>(m.utc), static_cast<long long>(utc));
    }
    return checks.Finish();
}

}  // namespace kvs::wincheck
