// The life of an adapter core as the exports see it: entering an export, shutting the core down
// while calls are still in flight on other threads, and destroying it only once no call uses it.
//
// Each core has a gate. An export enters the current core's gate with one atomic step (no lock,
// no diagnostic line) and leaves it when it returns. Shut-down closes the gate: every call that
// arrives later answers its failure value without touching the core, and the shut-down waits, for
// a bounded time, for the calls already inside. The core is destroyed when the shut-down is done
// and the last call has left (by whichever comes last), or never, when the vendor library could
// not be stopped and may still reach it (a retired core).
//
// Gates are never freed: a thread that read the current gate just before a shut-down may still
// touch it afterwards, and finds it closed. A gate is a few dozen bytes per core ever created.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kvs {

class CoreGate {
 public:
  using Destroy = void (*)(void* core);
  CoreGate(void* core, Destroy destroy) : m_core(core), m_destroy(destroy) {}
  CoreGate(const CoreGate&) = delete;
  CoreGate& operator=(const CoreGate&) = delete;

  // Entering an export: false once the gate is closed (the caller answers its failure value and
  // does not call Leave).
  bool Enter() noexcept {
    if ((m_state.fetch_add(kOneCall, std::memory_order_acq_rel) & kClosed) == 0) return true;
    Leave();
    return false;
  }
  void Leave() noexcept {
    const uint32_t before = m_state.fetch_sub(kOneCall, std::memory_order_acq_rel);
    if ((before & kClosed) != 0) LeftClosedGate(before - kOneCall);
  }

  void* Core() const noexcept { return m_core; }
  bool Closed() const noexcept { return (m_state.load(std::memory_order_acquire) & kClosed) != 0; }
  // Calls inside now (for tests and the shut-down).
  uint32_t CallsInside() const noexcept { return m_state.load(std::memory_order_acquire) / kOneCall; }

  // Shut-down, first step: closes the gate and waits until at most `ownCalls` calls are inside
  // (those the shutting-down thread itself is in) or `bound` has passed. True when they left.
  bool Close(uint32_t ownCalls, std::chrono::milliseconds bound);

  // Shut-down, last step: the core is destroyed now when no call is inside, else by the last call
  // that leaves. With `retire` it is never destroyed: the vendor library may still reach it.
  void Release(bool retire);
  bool Retired() const noexcept { return m_retired.load(std::memory_order_acquire); }

 private:
  static constexpr uint32_t kClosed = 1u;
  static constexpr uint32_t kReleased = 2u;
  static constexpr uint32_t kOneCall = 4u;

  void LeftClosedGate(uint32_t after) noexcept;
  void DestroyOnce() noexcept;

  std::atomic<uint32_t> m_state{0};  // calls inside * kOneCall | kReleased | kClosed
  std::atomic<bool> m_destroyClaimed{false};
  std::atomic<bool> m_retired{false};
  void* const m_core;
  const Destroy m_destroy;
  std::mutex m_mutex;              // only for the shut-down's wait
  std::condition_variable m_left;  // a call left a closed gate
};

// One adapter's current core: the gate the exports enter, created with its core on first use.
class CoreSlot {
 public:
  using Create = void* (*)();
  CoreSlot(Create create, CoreGate::Destroy destroy) : m_create(create), m_destroy(destroy) {}
  CoreSlot(const CoreSlot&) = delete;
  CoreSlot& operator=(const CoreSlot&) = delete;

  // The current core's gate, creating core and gate when there is none (exactly once also when
  // first calls race); null when the core could not be created. Lock-free once it exists.
  CoreGate* Current() noexcept {
    CoreGate* gate = m_current.load(std::memory_order_acquire);
    return gate != nullptr ? gate : CreateCurrent();
  }
  // The current gate, or null; creates nothing.
  CoreGate* CurrentIfAny() const noexcept { return m_current.load(std::memory_order_acquire); }
  // After a shut-down: the next Current() creates a fresh core.
  void Detach(CoreGate* gate) noexcept;
  // Serialises shut-downs.
  std::mutex& ShutDownLock() noexcept { return m_shutDownLock; }

 private:
  CoreGate* CreateCurrent() noexcept;

  const Create m_create;
  const CoreGate::Destroy m_destroy;
  std::atomic<CoreGate*> m_current{nullptr};
  std::mutex m_createLock;
  std::mutex m_shutDownLock;
};

// An export's call on the current core: entered on construction, left on destruction. Empty (no
// core) while the core is being shut down or could not be created.
template <class Core>
class CoreCall {
 public:
  explicit CoreCall(CoreSlot& slot) noexcept : m_gate(slot.Current()) {
    if (m_gate != nullptr && !m_gate->Enter()) m_gate = nullptr;
  }
  ~CoreCall() {
    if (m_gate != nullptr) m_gate->Leave();
  }
  CoreCall(const CoreCall&) = delete;
  CoreCall& operator=(const CoreCall&) = delete;

  Core* get() const noexcept { return m_gate != nullptr ? static_cast<Core*>(m_gate->Core()) : nullptr; }
  explicit operator bool() const noexcept { return m_gate != nullptr; }

 private:
  CoreGate* m_gate;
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
