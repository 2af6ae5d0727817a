#include "common/core_gate.h"

#include <new>
#include <vector>

#include "common/platform/process_barrier.h"

namespace kvs {

namespace gate_slots {
namespace {

// Every slot ever given to a thread, for as long as the process runs: a shut-down may read a
// slot while its thread ends, and a slot a thread gave back is handed to the next new thread.
struct Registry {
  std::atomic<ThreadSlot*> head{nullptr};
  std::mutex joining;  // new threads only; never taken on an export's way in
};

Registry& TheRegistry() {
  static auto* registry = new Registry;  // never destroyed
  return *registry;
}

// Decided once, before the first slot is given out, and never changed: the entries' fences and
// the shut-downs' barrier must agree for the life of the process.
bool ProcessBarrierEnabled() noexcept {
#if defined(KVS_TSAN)
  return false;
#else
  static const bool enabled = platform::EnableProcessBarrier();
  return enabled;
#endif
}

#if !defined(_WIN32)
// Gives the slot back when its thread ends. A thread that ends inside a call (a host that ended
// its thread from a callback) keeps the slot, and the gate it names waits for that call forever,
// as it would for any call that never returns.
struct SlotKeeper {
  ThreadSlot* slot = nullptr;
  ~SlotKeeper() {
    OwnPointer() = nullptr;
    t_ended = true;
    if (slot != nullptr && slot->gate.load(std::memory_order_acquire) == nullptr) {
      slot->taken.store(false, std::memory_order_release);
    }
  }
  static thread_local bool t_ended;
};
thread_local bool SlotKeeper::t_ended = false;

ThreadSlot* TakeSlot(Registry& registry) {
  for (ThreadSlot* slot = registry.head.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
    bool expected = false;
    if (!slot->taken.load(std::memory_order_relaxed) &&
        slot->taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
      return slot;
    }
  }
  auto* slot = new (std::nothrow) ThreadSlot;
  if (slot == nullptr) return nullptr;
  slot->taken.store(true, std::memory_order_relaxed);
  slot->next = registry.head.load(std::memory_order_relaxed);
  registry.head.store(slot, std::memory_order_seq_cst);  // new slots are added under `joining`
  return slot;
}

#endif

}  // namespace

ThreadSlot* Register() noexcept {
#if defined(_WIN32)
  // No slots on Windows: their calls are counted on the gate's word. Giving a slot back at thread
  // exit needs a thread_local object's destructor, and with this toolchain's emulated thread-local
  // storage that destructor may run after the object's storage is gone (seen under Wine: a crash
  // at the exit of a thread that had called an export); a slot never given back would pile up
  // with every thread a host ever ends. Entries there would fence on their own anyway
  // (g_entriesFence), so the counted call costs about as much.
  return nullptr;
#else
  if (SlotKeeper::t_ended) return nullptr;  // a thread-exit routine of the host's, after ours ran
  try {
    thread_local SlotKeeper keeper;  // constructed here, on the thread's first export
    if (keeper.slot == nullptr) {
      Registry& registry = TheRegistry();
      std::lock_guard<std::mutex> lock(registry.joining);
      g_entriesFence.store(!ProcessBarrierEnabled(), std::memory_order_relaxed);
      keeper.slot = TakeSlot(registry);
    }
    OwnPointer() = keeper.slot;
    return keeper.slot;
  } catch (...) {
    return nullptr;
  }
#endif
}

// Every thread has passed a full barrier once this returns: its mark stored before that is seen
// by the slot reads that follow, its check after it sees what the caller stored before.
void SeparateFromEntries() noexcept {
#if !defined(KVS_TSAN)  // there the slot reads themselves are sequentially consistent
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (ProcessBarrierEnabled()) platform::ProcessBarrier();
#endif
}

template <class Visit>
void ForEachSlot(Visit&& visit) {
  for (const ThreadSlot* slot = TheRegistry().head.load(std::memory_order_acquire); slot != nullptr;
       slot = slot->next) {
    if (!visit(*slot)) return;
  }
}

}  // namespace gate_slots

uint32_t CoreGate::CallsInside() const noexcept {
  uint32_t calls = CountedCalls();
  gate_slots::ForEachSlot([&](const gate_slots::ThreadSlot& slot) {
    if (slot.gate.load(gate_slots::kScanOrder) == this) calls += 1 + slot.nested.load(std::memory_order_relaxed);
    return true;
  });
  return calls;
}

bool CoreGate::OtherThreadsInside(const gate_slots::ThreadSlot* own) const noexcept {
  bool inside = false;
  gate_slots::ForEachSlot([&](const gate_slots::ThreadSlot& slot) {
    inside = &slot != own && slot.gate.load(gate_slots::kScanOrder) == this;
    return !inside;
  });
  return inside;
}

uint32_t CoreGate::OwnDepth(const gate_slots::ThreadSlot* own) const noexcept {
  if (own == nullptr || own->gate.load(std::memory_order_relaxed) != this) return 0;
  return 1 + own->nested.load(std::memory_order_relaxed);
}

bool CoreGate::AnyCallInside() const noexcept {
  const gate_slots::ThreadSlot* own = gate_slots::OwnPointer();
  return CountedCalls() != 0 || OwnDepth(own) != 0 || OtherThreadsInside(own);
}

bool CoreGate::Close(uint32_t ownCalls, std::chrono::milliseconds bound) {
  m_state.fetch_or(kClosed, std::memory_order_seq_cst);
  gate_slots::SeparateFromEntries();
  const gate_slots::ThreadSlot* own = gate_slots::OwnPointer();
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_left.wait_for(lock, bound, [&] {
    return !OtherThreadsInside(own) && OwnDepth(own) + CountedCalls() <= ownCalls;
  });
}

void CoreGate::Release(bool retire) {
  if (retire) {
    m_retired.store(true, std::memory_order_release);
    return;
  }
  bool destroy = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    destroy = !AnyCallInside();
  }
  if (destroy) DestroyOnce();
  // Otherwise the last call to leave destroys it (LeftClosedGate).
}

// A call that marked its slot and then found the gate closed.
bool CoreGate::BounceOff(gate_slots::ThreadSlot* own) noexcept {
  Unmark(own);
  LeftClosedGate();
  return false;
}

// Every call that leaves a closed gate, or bounces off it, passes here: the shut-down may be
// waiting for it, and after the release the last one out destroys the core. The decision is
// taken under the gate's lock, which orders it against the release and against the other calls
// leaving; the destruction itself runs outside it (it may wait for threads that bounce off).
void CoreGate::LeftClosedGate() noexcept {
  bool destroy = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    destroy = m_released && !AnyCallInside();
  }
  m_left.notify_all();
  if (destroy) DestroyOnce();
}

// Calls that bounce off after the release also find no call inside: only the first one there
// destroys the core.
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
  std::lock_guard<SlotLock> lock(m_createLock);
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
