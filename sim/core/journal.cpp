// The call journal, fault injection and open-object counters.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/core/sim.h"

namespace sim {
namespace {

struct FaultRule {
  enum Kind { kNext, kAlways, kNth } kind;
  long long result;
  int nth;  // kNth: calls still to pass before the failing one (1 = the next call)
};

struct Registry {
  std::mutex journalMutex;
  std::vector<std::string> journal;

  std::mutex faultMutex;
  std::map<std::string, std::vector<FaultRule>> faults;
  std::map<std::string, int> faultErrors;

  std::mutex openMutex;
  std::map<std::string, int> open;

  // Sim_HoldNext: the operation whose next call is held after its work, before its answer.
  std::mutex holdMutex;
  std::condition_variable holdChanged;
  std::string holdArmed;  // empty: none
  bool holding = false;   // a call is held now
  uint64_t holdRelease = 0;  // Sim_ReleaseHeld calls so far
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: stand-in threads may outlive statics
  return *r;
}

int CopyOut(const std::string& text, char* buffer, int size) {
  if (buffer != nullptr && size > 0) {
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(text.size());
}

}  // namespace

Call::Call(const char* operation) : m_operation(operation) { hostile::CallDelay(); }

// The libraries' clean-up calls and their failure answer: in hostile mode (clean-up) they fail
// now and then without doing their work, so the library stays started and keeps delivering to
// every callback it holds.
struct CleanupCall {
  const char* operation;
  long long failure;
};
static const CleanupCall kCleanupCalls[] = {
    {"NetCleanup", 0},
    {"NET_DVR_Cleanup", 0},
};

static std::optional<long long> HostileCleanupFailure(const std::string& operation) {
  for (const auto& c : kCleanupCalls)
    if (operation == c.operation && hostile::FailCleanup()) return c.failure;
  return std::nullopt;
}

static void AppendArg(std::string& args, const std::string& text) {
  if (!args.empty()) args += ", ";
  args += text;
}

Call& Call::Int(long long value) {
  AppendArg(m_args, std::to_string(value));
  return *this;
}

Call& Call::Hex(unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", value);
  AppendArg(m_args, text);
  return *this;
}

Call& Call::Str(const char* text) {
  AppendArg(m_args, text == nullptr ? std::string("null") : "\"" + std::string(text) + "\"");
  return *this;
}

Call& Call::Secret(const char* text) {
  AppendArg(m_args, text == nullptr ? "null" : "\"***\"");
  return *this;
}

Call& Call::Ptr(const void* pointer) {
  AppendArg(m_args, pointer == nullptr ? "null" : "ptr");
  return *this;
}

Call& Call::Raw(const std::string& text) {
  AppendArg(m_args, text);
  return *this;
}

namespace {

// Takes the rule that fires for this call of `key`, if any (under the fault lock).
std::optional<long long> TakeRule(Registry& r, const std::string& key, int& faultError) {
  auto it = r.faults.find(key);
  if (it == r.faults.end()) return std::nullopt;
  std::optional<long long> hit;
  auto& rules = it->second;
  for (auto rule = rules.begin(); rule != rules.end();) {
    bool fire = false, drop = false;
    switch (rule->kind) {
      case FaultRule::kNext: fire = drop = true; break;
      case FaultRule::kAlways: fire = true; break;
      case FaultRule::kNth: fire = drop = (--rule->nth == 0); break;
    }
    if (fire && !hit) hit = rule->result;
    rule = drop ? rules.erase(rule) : rule + 1;
  }
  if (hit) {
    auto error = r.faultErrors.find(key);
    faultError = error == r.faultErrors.end() ? 0 : error->second;
  }
  return hit;
}

}  // namespace

std::optional<long long> Call::Fault() { return Fault(std::string()); }

std::optional<long long> Call::Fault(const std::string& qualifier) {
  if (m_faultTaken) return std::nullopt;
  m_faultTaken = true;
  if (auto failure = HostileCleanupFailure(m_operation)) return failure;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.faultMutex);
  if (!qualifier.empty()) {
    if (auto hit = TakeRule(r, m_operation + "#" + qualifier, m_faultError)) return hit;
  }
  return TakeRule(r, m_operation, m_faultError);
}

// A held call waits here (its work done, its answer not yet given) until Sim_ReleaseHeld, at most
// kHoldLimit, so that a test that forgets the release does not hang the process.
static void HoldIfArmed(const std::string& operation) {
  constexpr auto kHoldLimit = std::chrono::seconds(10);
  Registry& r = registry();
  std::unique_lock<std::mutex> lock(r.holdMutex);
  if (r.holdArmed.empty() || r.holdArmed != operation) return;
  r.holdArmed.clear();
  r.holding = true;
  const uint64_t release = r.holdRelease;
  r.holdChanged.notify_all();
  r.holdChanged.wait_for(lock, kHoldLimit, [&] { return r.holdRelease != release; });
  r.holding = false;
  r.holdChanged.notify_all();
}

long long Call::Return(long long result) {
  HoldIfArmed(m_operation);
  std::string line = m_operation + "(" + m_args + ") -> " + std::to_string(result);
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.journalMutex);
  r.journal.push_back(std::move(line));
  return result;
}

void Call::ReturnVoid() {
  HoldIfArmed(m_operation);
  std::string line = m_operation + "(" + m_args + ")";
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.journalMutex);
  r.journal.push_back(std::move(line));
}

std::string Fields(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string text = "{";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) text += ", ";
    text += fields[i].first + "=" + fields[i].second;
  }
  return text + "}";
}

void OpenAdd(const char* kind, int delta) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.openMutex);
  int& count = r.open[kind];
  count += delta;
  if (count == 0) r.open.erase(kind);
}

void ClearJournalFaultsAndCounters() {
  Registry& r = registry();
  { std::lock_guard<std::mutex> lock(r.journalMutex); r.journal.clear(); }
  { std::lock_guard<std::mutex> lock(r.faultMutex); r.faults.clear(); r.faultErrors.clear(); }
  {
    std::lock_guard<std::mutex> lock(r.holdMutex);
    r.holdArmed.clear();
    ++r.holdRelease;
  }
  r.holdChanged.notify_all();
}

}  // namespace sim

using sim::registry;

extern "C" {

SIM_API int Sim_JournalCount(void) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.journalMutex);
  return static_cast<int>(r.journal.size());
}

SIM_API int Sim_JournalLine(int index, char* buffer, int size) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.journalMutex);
  if (index < 0 || static_cast<size_t>(index) >= r.journal.size()) return -1;
  return sim::CopyOut(r.journal[static_cast<size_t>(index)], buffer, size);
}

SIM_API int Sim_JournalText(char* buffer, int size) {
  auto& r = registry();
  std::string text;
  {
    std::lock_guard<std::mutex> lock(r.journalMutex);
    for (const auto& line : r.journal) text += line + "\n";
  }
  return sim::CopyOut(text, buffer, size);
}

SIM_API void Sim_JournalClear(void) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.journalMutex);
  r.journal.clear();
}

static void AddFault(const char* operation, sim::FaultRule rule) {
  if (operation == nullptr) return;
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.faultMutex);
  r.faults[operation].push_back(rule);
}

SIM_API void Sim_FaultNext(const char* operation, long long result) {
  AddFault(operation, {sim::FaultRule::kNext, result, 0});
}

SIM_API void Sim_FaultAlways(const char* operation, long long result) {
  AddFault(operation, {sim::FaultRule::kAlways, result, 0});
}

SIM_API void Sim_FaultCall(const char* operation, int nth, long long result) {
  if (nth < 1) return;
  AddFault(operation, {sim::FaultRule::kNth, result, nth});
}

SIM_API void Sim_FaultError(const char* operation, int vendorError) {
  if (operation == nullptr) return;
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.faultMutex);
  r.faultErrors[operation] = vendorError;
}

SIM_API void Sim_FaultClear(void) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.faultMutex);
  r.faults.clear();
  r.faultErrors.clear();
}

SIM_API void Sim_HoldNext(const char* operation) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.holdMutex);
  r.holdArmed = operation == nullptr ? std::string() : std::string(operation);
}

SIM_API int Sim_WaitHeld(int timeoutMs) {
  auto& r = registry();
  std::unique_lock<std::mutex> lock(r.holdMutex);
  return r.holdChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return r.holding; }) ? 1 : 0;
}

SIM_API void Sim_ReleaseHeld(void) {
  auto& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.holdMutex);
    r.holdArmed.clear();
    ++r.holdRelease;
  }
  r.holdChanged.notify_all();
}

SIM_API int Sim_OpenCount(const char* kind) {
  if (kind == nullptr) return 0;
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.openMutex);
  auto it = r.open.find(kind);
  return it == r.open.end() ? 0 : it->second;
}

SIM_API int Sim_OpenTotal(void) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.openMutex);
  int total = 0;
  for (const auto& entry : r.open) total += entry.second;
  return total;
}

}  // extern "C"
