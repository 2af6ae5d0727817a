// Seconds since the epoch of a local date and hour, as the stand-ins give their recordings.
#pragma once

#include <cstdint>
#include <ctime>

namespace kvstest {

inline int32_t LocalSeconds(int year, int month, int day, int hour) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_isdst = -1;
  return static_cast<int32_t>(std::mktime(&t));
}

}  // namespace kvstest
