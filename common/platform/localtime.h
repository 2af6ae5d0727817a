// The PC's local calendar time: conversions between UTC seconds and local date-time fields,
// honouring the local time zone and its daylight-saving rules. Both directions use only the
// platform's UTC-to-local call (POSIX localtime_r, Windows _localtime64_s). Local-to-UTC is
// solved from zone offsets with two such calls, about the cost of one mktime, and unlike glibc's
// mktime it gives the same answer for a repeated local time whatever calls came before.
#pragma once
#include <cstdint>

namespace kvs::platform {

// A date-time in the proleptic Gregorian calendar; all fields as written (month 1..12).
struct CivilTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// True when the fields name a real calendar moment: year 1..9999, month 1..12, day within the
// month (leap years included), hour 0..23, minute 0..59, second 0..59.
bool IsValidCivilTime(const CivilTime& time);

// Local date-time of the UTC moment. False when the platform cannot represent the moment.
bool UtcToLocalTime(std::int64_t utcSeconds, CivilTime& local);

// UTC moment of the local date-time. False for invalid fields (checked with IsValidCivilTime,
// never normalised: 30 February is refused, not taken as 2 March), for local times that do not
// exist because the clock was set forward over them, and for moments the platform cannot
// represent. A local time that occurs twice because the clock was set back gives the earlier
// of its two moments.
bool LocalTimeToUtc(const CivilTime& local, std::int64_t& utcSeconds);

}  // namespace kvs::platform
