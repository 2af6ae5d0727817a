// The computer's clock and local calendar for the stand-ins, through the 64-bit calls of each
// platform. The stand-ins keep their own clock rather than the adapters' (common/platform), so
// that a test that sets the adapters' clock sees a device that still runs on the real one.
#include "sim/core/sim.h"

namespace sim {

int64_t Now() {
#if defined(_WIN32)
  return static_cast<int64_t>(_time64(nullptr));
#else
  static_assert(sizeof(std::time_t) >= 8, "a 32-bit time_t ends in 2038: build with -D_TIME_BITS=64");
  return static_cast<int64_t>(std::time(nullptr));
#endif
}

bool LocalFields(int64_t seconds, std::tm& out) {
#if defined(_WIN32)
  const __time64_t t = seconds;
  return _localtime64_s(&out, &t) == 0;
#else
  const std::time_t t = static_cast<std::time_t>(seconds);
  return localtime_r(&t, &out) != nullptr;
#endif
}

bool FromLocalFields(std::tm& fields, int64_t& seconds) {
#if defined(_WIN32)
  const __time64_t t = _mktime64(&fields);
#else
  const std::time_t t = std::mktime(&fields);
#endif
  if (t == -1) return false;
  seconds = static_cast<int64_t>(t);
  return true;
}

}  // namespace sim
