// Hostile mode: the stand-ins behave as badly as the real libraries may, on purpose and
// reproducibly. Every choice (whether a call is delayed and by how long, whether a callback
// comes early, whether a clean-up fails, ...) is the next number of one sequence derived from
// the seed, so a single-threaded sequence of calls makes the same choices on every run with the
// same seed. Where several threads draw, the order of their draws follows the interleaving.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim/core/sim.h"

namespace sim {
namespace hostile {
namespace {

struct Setting {
  std::atomic<int> flags{0};
  std::atomic<uint32_t> seed{0};
  std::atomic<uint64_t> draws{0};  // how many numbers were drawn since the seed was set
};

Setting& setting() {
  static Setting* s = new Setting;  // never destroyed: stand-in threads draw until the end
  return *s;
}

// The whole-run setting of KVS_SIM_HOSTILE: "SEED" (every behaviour) or "SEED:FLAGS" (FLAGS in
// decimal or 0x hex). Unset or empty: off.
bool FromEnvironment(uint32_t& seed, int& flags) {
  const char* text = std::getenv("KVS_SIM_HOSTILE");
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  seed = static_cast<uint32_t>(std::strtoul(text, &end, 0));
  flags = SIM_HOSTILE_ALL;
  if (end != nullptr && *end == ':') flags = static_cast<int>(std::strtol(end + 1, nullptr, 0));
  return true;
}

// splitmix64 over (seed, draw number): every draw is independent of the thread that makes it.
uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

void SleepMicroseconds(uint32_t us) {
  if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// What one behaviour does when it is on: how often (per cent of the occasions) and how much.
constexpr int kCallDelayPercent = 25;
constexpr uint32_t kCallDelayMaxUs = 2000;
constexpr int kCallbackDelayPercent = 25;
constexpr uint32_t kCallbackDelayMaxUs = 3000;
constexpr int kEarlyPercent = 50;
constexpr int kCleanupFailPercent = 25;
constexpr int kInFlightPercent = 50;
constexpr int kRelayWindowMinMs = 50;
constexpr int kRelayWindowSpanMs = 350;

const bool kFromEnvironment = (ApplyEnvironment(), true);

}  // namespace

void ApplyEnvironment() {
  uint32_t seed = 0;
  int flags = 0;
  if (FromEnvironment(seed, flags)) {
    Set(seed, flags);
  } else {
    Set(0, 0);
  }
}

void Set(uint32_t seed, int flags) {
  Setting& s = setting();
  s.seed = seed;
  s.draws = 0;
  s.flags = flags & SIM_HOSTILE_ALL;
}

bool On(int flag) { return (setting().flags.load(std::memory_order_relaxed) & flag) != 0; }

uint32_t Draw() {
  Setting& s = setting();
  uint64_t n = s.draws.fetch_add(1, std::memory_order_relaxed);
  return static_cast<uint32_t>(Mix((static_cast<uint64_t>(s.seed.load()) << 32) ^ n) >> 32);
}

bool Chance(int flag, int percent) { return On(flag) && static_cast<int>(Draw() % 100u) < percent; }

void CallDelay() {
  if (Chance(SIM_HOSTILE_DELAYS, kCallDelayPercent)) SleepMicroseconds(Draw() % kCallDelayMaxUs);
}

void BeforeCallback() {
  if (Chance(SIM_HOSTILE_DELAYS | SIM_HOSTILE_IN_FLIGHT, kCallbackDelayPercent))
    SleepMicroseconds(1 + Draw() % kCallbackDelayMaxUs);
}

bool Early() { return Chance(SIM_HOSTILE_EARLY, kEarlyPercent); }

bool InFlightStop() { return Chance(SIM_HOSTILE_IN_FLIGHT, kInFlightPercent); }

bool FailCleanup() { return Chance(SIM_HOSTILE_CLEANUP, kCleanupFailPercent); }

int RelayConnectMs(int configuredMs) {
  if (!On(SIM_HOSTILE_RELAY_WINDOW)) return configuredMs;
  int window = kRelayWindowMinMs + static_cast<int>(Draw() % kRelayWindowSpanMs);
  return configuredMs > window ? configuredMs : window;
}

}  // namespace hostile
}  // namespace sim

extern "C" {

SIM_API void Sim_Hostile(unsigned int seed, int flags) { sim::hostile::Set(seed, flags); }

SIM_API int Sim_HostileFlags(void) { return sim::hostile::setting().flags.load(); }

SIM_API unsigned int Sim_HostileSeed(void) { return sim::hostile::setting().seed.load(); }

}  // extern "C"
