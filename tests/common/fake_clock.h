// A computer clock fixed at a moment for the adapters (kvs::platform::UtcNow) while in scope;
// the stand-ins' devices keep running on the real clock.
#pragma once
#include <atomic>
#include <cstdint>

#include "common/platform/clock.h"

namespace kvstest {

class FakeClock {
 public:
  explicit FakeClock(std::int64_t now) {
    At().store(now);
    kvs::platform::SetClockSourceForTesting(&Read);
  }
  ~FakeClock() { kvs::platform::SetClockSourceForTesting(nullptr); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

 private:
  static std::atomic<std::int64_t>& At() {
    static std::atomic<std::int64_t> at{0};
    return at;
  }
  static std::int64_t Read() { return At().load(); }
};

// Moments a 32-bit clock cannot hold, with their local time in Shanghai (UTC+8, no daylight
// saving) as a device clock shows it.
struct ClockAfter2038 {
  std::int64_t utc;
  const char* shanghai;
};
inline constexpr ClockAfter2038 kClocksAfter2038[] = {
    {2147483648LL, "2038-01-19 11:14:08"},  // the first second past a signed 32-bit count
    {2214057600LL, "2040-02-29 00:00:00"},  // a leap day, at local midnight
    {4294967294LL, "2106-02-07 14:28:14"},  // the last time value of the host interface
};

}  // namespace kvstest
