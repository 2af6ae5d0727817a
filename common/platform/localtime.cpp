#include "common/platform/localtime.h"

#include <climits>
#include <ctime>

namespace kvs::platform {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);                   // 0..399
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // 0..365
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The fields read as if they were UTC; minus the UTC moment this is the zone offset in effect.
std::int64_t FieldSeconds(const CivilTime& t) {
    return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
}

bool FromTm(const std::tm& tm, CivilTime& out) {
    if (tm.tm_year > INT_MAX - 1900 || tm.tm_year < INT_MIN + 1900) return false;
    out = CivilTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    return true;
}

// --- the platform's call ---------------------------------------------------------------

bool SystemLocalTime(std::int64_t utc, CivilTime& out) {
#if defined(_WIN32)
    const __time64_t t = utc;
    std::tm tm{};
    if (_localtime64_s(&tm, &t) != 0) return false;
#else
    const std::time_t t = static_cast<std::time_t>(utc);
    if (static_cast<std::int64_t>(t) != utc) return false;  // narrower time_t
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return false;
#endif
    return FromTm(tm, out);
}

// Zone offset (local minus UTC, seconds) in effect at the UTC moment.
bool OffsetAt(std::int64_t utc, std::int64_t& offset) {
    CivilTime local{};
    if (!SystemLocalTime(utc, local)) return false;
    offset = FieldSeconds(local) - utc;
    return true;
}

constexpr std::int64_t kDay = 24 * 3600;

}  // namespace

bool IsValidCivilTime(const CivilTime& t) {
    return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

bool UtcToLocalTime(std::int64_t utcSeconds, CivilTime& local) {
    return SystemLocalTime(utcSeconds, local);
}

bool LocalTimeToUtc(const CivilTime& local, std::int64_t& utcSeconds) {
    if (!IsValidCivilTime(local)) return false;
    const std::int64_t fields = FieldSeconds(local);

    // Start from the offset in effect a day before the fields (read as UTC): zone offsets lie
    // within a day, so that moment comes before any clock change that could skip or repeat
    // these fields. A repeated local time is thus found first under the offset it had before
    // the clock was set back: the earlier moment. (Assumed: no two clock changes within a day.)
    std::int64_t offset = 0;
    if (!OffsetAt(fields - kDay, offset) && !OffsetAt(fields, offset)) return false;
    // Two tries: the offset before a clock change, then the one after it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::int64_t utc = fields - offset;
        std::int64_t offsetThere = 0;
        if (!OffsetAt(utc, offsetThere)) return false;
        if (offsetThere == offset) {  // the local time at utc is exactly the fields
            utcSeconds = utc;
            return true;
        }
        offset = offsetThere;
    }
    return false;  // neither offset gives these fields: skipped when the clock went forward
}

}  // namespace kvs::platform
