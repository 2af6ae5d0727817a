// The life of an adapter core as the exports see it: entering an export, shutting the core down
// while calls are still in flight on other threads, and destroying it only once no call uses it.
//
// Each core has a gate. An export enters the current core's gate without a lock, a diagnostic
// line or a store to memory any other thread writes, and leaves it when it returns. Shut-down
// closes the gate: every call that arrives later answers its failure value without touching the
// core, and the shut-down waits, for a bounded time, for the calls already inside. The core is
// destroyed when the shut-down is done and the last call has left (by whichever comes last), or
// never, when the vendor library could not be stopped and may still reach it (a retired core).
//
// How a call is inside. An export's call (CoreCall, on one thread from entry to return) marks
// its thread's own slot: each thread that calls an export gets a slot of its own in a registry
// that is never freed, and the slot names the gate the thread is inside and how deeply (an export
// called from a host callback inside an export). Entering is a store to the own slot followed by
// a load of the gate's closed flag; the shut-down stores that flag, then makes every thread of the
// process pass a memory barrier (platform/process_barrier.h) and reads every slot. Either a
// thread's load comes after the barrier and sees the flag (the call bounces off), or its store
// came before it and the shut-down sees the slot (and waits for the call): the expensive ordering
// is the shut-down's, once, instead of two locked steps on one shared word per export. Where the
// system has no such barrier, the entry orders itself with a full fence on its own slot.
// References that may be dropped on another thread (ObtainCore, Acquire) and a call on a second
// gate while the thread's slot names another are counted on the gate's shared word instead.
//
// Gates are never freed: a thread that read the current gate just before a shut-down may still
// touch it afterwards, and finds it closed. A gate is a few dozen bytes per core ever created.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>

#include "common/sync.h"  // KVS_TSAN

// The slot pointer is read on every export: in an ELF shared library the initial-exec model makes
// that one load relative to the thread pointer instead of a call to the dynamic TLS resolver. It
// is valid for a library that is loaded with dlopen too, as long as its few bytes of thread data
// fit the static reserve the loader keeps for that.
#if defined(__ELF__)
#define KVS_TLS_INITIAL_EXEC __attribute__((tls_model("initial-exec")))
#else
#define KVS_TLS_INITIAL_EXEC
#endif
// The entry's few steps belong inside each export, where the slot and the gate stay in registers;
// everything rare (a first call, a closed gate) is out of line.
#if defined(__GNUC__)
#define KVS_ENTRY_INLINE inline __attribute__((always_inline))
#define KVS_LIKELY(condition) __builtin_expect(!!(condition), 1)
#define KVS_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#else
#define KVS_ENTRY_INLINE inline
#define KVS_LIKELY(condition) (condition)
#define KVS_UNLIKELY(condition) (condition)
#endif

namespace kvs {

class CoreGate;

namespace gate_slots {

// One thread's mark: the gate it is inside through its slot, and how many calls deep. Written
// only by its own thread; read by shut-downs. One cache line each, so that no two threads' entries
// store to the same line.
struct alignas(64) ThreadSlot {
  std::atomic<CoreGate*> gate{nullptr};
  std::atomic<uint32_t> nested{0};  // calls inside beyond the first
  std::atomic<bool> taken{false};  // a live thread owns it
  ThreadSlot* next = nullptr;      // the registry's list; set before the slot is published
};

// No process barrier: every entry fences on its own. Decided before the first slot is given out
// (Register) and never changed; read-only from then on, apart from the threads' own lines.
inline std::atomic<bool> g_entriesFence{true};

// The calling thread's slot pointer (null before its first export, and after it ended).
KVS_ENTRY_INLINE ThreadSlot*& OwnPointer() noexcept {
  static thread_local ThreadSlot* own KVS_TLS_INITIAL_EXEC = nullptr;
  return own;
}

// Gives the calling thread its slot; null when it cannot have one (no memory, the thread is
// ending, or on Windows, where threads have none: core_gate.cpp says why): its calls are then
// counted on the gate.
ThreadSlot* Register() noexcept;

KVS_ENTRY_INLINE ThreadSlot* Own() noexcept {
  ThreadSlot* own = OwnPointer();
  return KVS_LIKELY(own != nullptr) ? own : Register();
}

// Under the thread sanitizer every step is sequentially consistent and no barrier is used: the
// tool cannot see a process-wide barrier, and with these orders it checks the protocol's own
// logic (a shut-down that did not wait shows up as a race on the core). Elsewhere the mark is a
// plain store; the order against the following load comes from the shut-down's barrier or, where
// there is none, from a fence of the entry's own.
#if defined(KVS_TSAN)
constexpr std::memory_order kMarkOrder = std::memory_order_seq_cst;
constexpr std::memory_order kUnmarkOrder = std::memory_order_seq_cst;
constexpr std::memory_order kCheckOrder = std::memory_order_seq_cst;
constexpr std::memory_order kScanOrder = std::memory_order_seq_cst;
inline void AfterMark() noexcept {}
#else
constexpr std::memory_order kMarkOrder = std::memory_order_relaxed;
constexpr std::memory_order kUnmarkOrder = std::memory_order_release;
constexpr std::memory_order kCheckOrder = std::memory_order_relaxed;
constexpr std::memory_order kScanOrder = std::memory_order_acquire;
inline void AfterMark() noexcept {
  if (KVS_UNLIKELY(g_entriesFence.load(std::memory_order_relaxed))) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  } else {
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
}
#endif

}  // namespace gate_slots

class CoreGate {
 public:
  using Destroy = void (*)(void* core);
  CoreGate(void* core, Destroy destroy) : m_core(core), m_destroy(destroy) {}
  CoreGate(const CoreGate&) = delete;
  CoreGate& operator=(const CoreGate&) = delete;

  // A counted call, which may leave on another thread than the one it entered on: false once the
  // gate is closed (the caller answers its failure value and does not call Leave).
  bool Enter() noexcept {
    if ((m_state.fetch_add(kOneCall, std::memory_order_acq_rel) & kClosed) == 0) return true;
    Leave();
    return false;
  }
  void Leave() noexcept {
    const uint32_t before = m_state.fetch_sub(kOneCall, std::memory_order_acq_rel);
    if ((before & kClosed) != 0) LeftClosedGate();
  }

  // A call that enters and leaves on the calling thread (CoreCall): marked in the thread's slot.
  // `via` is the slot used, to be given to LeaveHere, or null for a call that was counted.
  KVS_ENTRY_INLINE bool EnterHere(gate_slots::ThreadSlot*& via) noexcept {
    gate_slots::ThreadSlot* own = gate_slots::Own();
    via = nullptr;
    if (KVS_UNLIKELY(own == nullptr)) return Enter();
    const CoreGate* held = own->gate.load(std::memory_order_relaxed);
    if (KVS_LIKELY(held == nullptr)) {
      if (!MarkFreeSlot(own)) return false;
      via = own;
      return true;
    }
    if (held != this) return Enter();  // inside another core's gate: counted here
    // A call from a host callback inside one: the slot already holds the gate.
    if (ClosedForEntry()) return false;
    own->nested.store(own->nested.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    via = own;
    return true;
  }
  KVS_ENTRY_INLINE void LeaveHere(gate_slots::ThreadSlot* via) noexcept {
    if (KVS_UNLIKELY(via == nullptr)) {
      Leave();
      return;
    }
    const uint32_t nested = via->nested.load(std::memory_order_relaxed);
    if (KVS_UNLIKELY(nested != 0)) {  // still inside the outer call: nobody waits for this one alone
      via->nested.store(nested - 1, std::memory_order_relaxed);
      return;
    }
    UnmarkSlot(via);
  }

  // The two halves of a call through the thread's slot when the slot names no gate yet: the mark
  // (false when the gate was closed: the call bounced off and is not inside), and its removal.
  KVS_ENTRY_INLINE bool MarkFreeSlot(gate_slots::ThreadSlot* own) noexcept {
    own->gate.store(this, gate_slots::kMarkOrder);
    gate_slots::AfterMark();
    if (KVS_UNLIKELY(ClosedForEntry())) return BounceOff(own);
    return true;
  }
  KVS_ENTRY_INLINE void UnmarkSlot(gate_slots::ThreadSlot* own) noexcept {
    Unmark(own);
    gate_slots::AfterMark();
    if (KVS_UNLIKELY(ClosedForEntry())) LeftClosedGate();
  }

  void* Core() const noexcept { return m_core; }
  bool Closed() const noexcept { return (m_state.load(std::memory_order_acquire) & kClosed) != 0; }
  // Calls inside now, on every thread (for tests and the shut-down).
  uint32_t CallsInside() const noexcept;

  // Shut-down, first step: closes the gate and waits until at most `ownCalls` calls are inside
  // (those the shutting-down thread itself is in) or `bound` has passed. True when they left.
  bool Close(uint32_t ownCalls, std::chrono::milliseconds bound);

  // Shut-down, last step: the core is destroyed now when no call is inside, else by the last call
  // that leaves. With `retire` it is never destroyed: the vendor library may still reach it.
  void Release(bool retire);
  bool Retired() const noexcept { return m_retired.load(std::memory_order_acquire); }

 private:
  static constexpr uint32_t kClosed = 1u;
  static constexpr uint32_t kOneCall = 2u;

  bool ClosedForEntry() const noexcept { return (m_state.load(gate_slots::kCheckOrder) & kClosed) != 0; }
  static void Unmark(gate_slots::ThreadSlot* own) noexcept {
    own->gate.store(nullptr, gate_slots::kUnmarkOrder);
  }
  bool BounceOff(gate_slots::ThreadSlot* own) noexcept;
  // Whether a call other than the caller's own through its slot is inside, and how deep the
  // caller's own slot is in this gate.
  bool OtherThreadsInside(const gate_slots::ThreadSlot* own) const noexcept;
  uint32_t OwnDepth(const gate_slots::ThreadSlot* own) const noexcept;
  uint32_t CountedCalls() const noexcept { return m_state.load(std::memory_order_acquire) / kOneCall; }
  bool AnyCallInside() const noexcept;
  void LeftClosedGate() noexcept;
  void DestroyOnce() noexcept;

  std::atomic<uint32_t> m_state{0};  // counted calls inside * kOneCall | kClosed
  std::atomic<bool> m_destroyClaimed{false};
  std::atomic<bool> m_retired{false};
  void* const m_core;
  const Destroy m_destroy;
  std::mutex m_mutex;              // the shut-down's wait and the release
  std::condition_variable m_left;  // a call left a closed gate
  bool m_released = false;         // under m_mutex
};

// A lock for the rare moments of a slot's life (the first call creating the core, a shut-down),
// one atomic flag: it keeps the slot a constant-initialised object with a trivial destructor on
// every platform (not every std::mutex is either). Waiters yield.
class SlotLock {
 public:
  constexpr SlotLock() noexcept = default;
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;
  bool try_lock() noexcept { return !m_held.exchange(true, std::memory_order_acquire); }
  void lock() noexcept {
    while (!try_lock()) std::this_thread::yield();
  }
  void unlock() noexcept { m_held.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> m_held{false};
};

// One adapter's current core: the gate the exports enter, created with its core on first use.
// An adapter's slot is an object of static storage, initialised before any code of the library
// runs (its constructor is a constant expression) and never destroyed (its destructor is
// trivial), so that an export reaches its current gate with one load at a fixed address, also
// while the process is ending.
class CoreSlot {
 public:
  using Create = void* (*)();
  constexpr CoreSlot(Create create, CoreGate::Destroy destroy) noexcept : m_create(create), m_destroy(destroy) {}
  CoreSlot(const CoreSlot&) = delete;
  CoreSlot& operator=(const CoreSlot&) = delete;

  // The current core's gate, creating core and gate when there is none (exactly once also when
  // first calls race); null when the core could not be created. Lock-free once it exists.
  KVS_ENTRY_INLINE CoreGate* Current() noexcept {
    CoreGate* gate = m_current.load(std::memory_order_acquire);
    return KVS_LIKELY(gate != nullptr) ? gate : CreateCurrent();
  }
  // The current gate, or null; creates nothing.
  CoreGate* CurrentIfAny() const noexcept { return m_current.load(std::memory_order_acquire); }
  // After a shut-down: the next Current() creates a fresh core.
  void Detach(CoreGate* gate) noexcept;
  // Serialises shut-downs.
  SlotLock& ShutDownLock() noexcept { return m_shutDownLock; }

 private:
  CoreGate* CreateCurrent() noexcept;

  const Create m_create;
  const CoreGate::Destroy m_destroy;
  std::atomic<CoreGate*> m_current{nullptr};
  SlotLock m_createLock;
  SlotLock m_shutDownLock;
};
static_assert(std::is_trivially_destructible<CoreSlot>::value, "an adapter's slot outlives every export");

// An export's call on the current core: entered on construction, left on destruction, on the
// calling thread. Empty (no core) while the core is being shut down or could not be created.
template <class Core>
class CoreCall {
 public:
  KVS_ENTRY_INLINE explicit CoreCall(CoreSlot& slot) noexcept : m_gate(slot.Current()) {
    if (m_gate != nullptr && !m_gate->EnterHere(m_via)) m_gate = nullptr;
  }
  KVS_ENTRY_INLINE ~CoreCall() {
    if (m_gate != nullptr) m_gate->LeaveHere(m_via);
  }
  CoreCall(const CoreCall&) = delete;
  CoreCall& operator=(const CoreCall&) = delete;

  Core* get() const noexcept { return m_gate != nullptr ? static_cast<Core*>(m_gate->Core()) : nullptr; }
  explicit operator bool() const noexcept { return m_gate != nullptr; }

 private:
  CoreGate* m_gate;
  gate_slots::ThreadSlot* m_via = nullptr;
};

// Marks a host callback that a core makes on the thread of an export (the host may shut the
// adapter down from within it): the shut-down does not wait for the call it is itself inside.
class HostCallbackScope {
 public:
  explicit HostCallbackScope(const void* core) noexcept;
  ~HostCallbackScope();
  HostCallbackScope(const HostCallbackScope&) = delete;
  HostCallbackScope& operator=(const HostCallbackScope&) = delete;
  // Export calls on `core` that the calling thread is inside while in such a callback.
  static uint32_t OwnCallsOn(const void* core) noexcept;

 private:
  const void* m_previous;
  uint32_t m_previousDepth;
};

}  // namespace kvs
