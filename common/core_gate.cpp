#include "common/core_gate.h"

#include <new>
#include <vector>

namespace kvs {

bool CoreGate::Close(uint32_t ownCalls, std::chrono::milliseconds bound) {
  m_state.fetch_or(kClosed, std::memory_order_acq_rel);
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_left.wait_for(lock, bound, [&] { return CallsInside() <= ownCalls; });
}

void CoreGate::Release(bool retire) {
  if (retire) {
    m_retired.store(true, std::memory_order_release);
    return;
  }
  const uint32_t before = m_state.fetch_or(kReleased, std::memory_order_acq_rel);
  if (before / kOneCall == 0) DestroyOnce();
  // Otherwise the last call to leave destroys it (LeftClosedGate).
}

void CoreGate::LeftClosedGate(uint32_t after) noexcept {
  if ((after & kReleased) != 0) {
    if (after / kOneCall == 0) DestroyOnce();
    return;
  }
  // The shut-down may be waiting for this call: the lock orders the wake-up after its check.
  { std::lock_guard<std::mutex> lock(m_mutex); }
  m_left.notify_all();
}

// A call that read a stale gate and bounced off it also passes through zero calls after the
// release: only the first one there destroys the core.
void CoreGate::DestroyOnce() noexcept {
  if (m_destroyClaimed.exchange(true, std::memory_order_acq_rel)) return;
  m_destroy(m_core);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Every gate ever made, reachable for as long as the process runs (a retired core with it).
std::vector<CoreGate*>& AllGates() {
  static auto* gates = new std::vector<CoreGate*>;
  return *gates;
}

}  // namespace

CoreGate* CoreSlot::CreateCurrent() noexcept {
  std::lock_guard<std::mutex> lock(m_createLock);
  CoreGate* gate = m_current.load(std::memory_order_acquire);
  if (gate != nullptr) return gate;
  void* core = nullptr;
  try {
    AllGates().reserve(AllGates().size() + 1);
    core = m_create();
    gate = new CoreGate(core, m_destroy);
  } catch (...) {
    if (core != nullptr) m_destroy(core);
    return nullptr;
  }
  AllGates().push_back(gate);  // room was reserved: does not throw
  m_current.store(gate, std::memory_order_release);
  return gate;
}

void CoreSlot::Detach(CoreGate* gate) noexcept {
  CoreGate* expected = gate;
  m_current.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------------------------

namespace {
thread_local const void* t_callbackCore = nullptr;
thread_local uint32_t t_callbackDepth = 0;
}  // namespace

HostCallbackScope::HostCallbackScope(const void* core) noexcept
    : m_previous(t_callbackCore), m_previousDepth(t_callbackDepth) {
  t_callbackDepth = t_callbackCore == core ? t_callbackDepth + 1 : 1;
  t_callbackCore = core;
}

HostCallbackScope::~HostCallbackScope() {
  t_callbackCore = m_previous;
  t_callbackDepth = m_previousDepth;
}

uint32_t HostCallbackScope::OwnCallsOn(const void* core) noexcept {
  return t_callbackCore == core ? t_callbackDepth : 0;
}

}  // namespace kvs
