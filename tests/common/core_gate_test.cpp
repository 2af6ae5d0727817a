// The core gate as the exports use it (kvs::CoreCall on a kvs::CoreSlot): calls mark their own
// thread's slot, a shut-down closes the gate, waits for the calls inside other threads and
// destroys the core only when the last one has left. The cores here are heap objects that every
// call writes to, so that a shut-down which did not wait shows up as a use after free under
// AddressSanitizer, as a race under ThreadSanitizer, and in every build as a call that found its
// core dead or a destruction while a call was inside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/core_gate.h"

namespace {

using namespace std::chrono_literals;

struct TestCore {
  std::atomic<bool> alive{true};
  std::atomic<int> callsInside{0};
  // Plain, one per calling thread: written inside calls only, freed by the destruction.
  long writes[8] = {};
};

std::atomic<int> g_created{0};
std::atomic<int> g_destroyed{0};
std::atomic<int> g_destroyedWithCallsInside{0};

void* CreateCore() {
  g_created.fetch_add(1);
  return new TestCore;
}

void DestroyCore(void* pointer) {
  auto* core = static_cast<TestCore*>(pointer);
  if (core->callsInside.load() != 0) g_destroyedWithCallsInside.fetch_add(1);
  core->alive.store(false);
  g_destroyed.fetch_add(1);
  delete core;
}

// One call as an export makes it: true when it reached a live core.
bool CallOnce(kvs::CoreSlot& slot, int caller, std::chrono::microseconds inside = 0us) {
  kvs::CoreCall<TestCore> call(slot);
  if (!call) return false;
  TestCore* core = call.get();
  core->callsInside.fetch_add(1);
  EXPECT_TRUE(core->alive.load());
  ++core->writes[caller];
  if (inside.count() > 0) std::this_thread::sleep_for(inside);
  ++core->writes[caller];
  core->callsInside.fetch_sub(1);
  return true;
}

// The shut-down as both adapters run it.
bool ShutDown(kvs::CoreSlot& slot, std::chrono::milliseconds bound, uint32_t ownCalls = 0) {
  kvs::CoreGate* gate = slot.CurrentIfAny();
  if (gate == nullptr) return true;
  const bool waited = gate->Close(ownCalls, bound);
  slot.Detach(gate);
  gate->Release(false);
  return waited;
}

class CoreGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_created = 0;
    g_destroyed = 0;
    g_destroyedWithCallsInside = 0;
  }
  kvs::CoreSlot m_slot{&CreateCore, &DestroyCore};
};

// A call inside on another thread: the shut-down waits for it within the bound, or, past the
// bound, leaves the destruction to that call when it returns.
TEST_F(CoreGateTest, ShutDownWaitsForTheCallInsideAnotherThreadOrLeavesTheCoreToIt) {
  struct Case {
    const char* name;
    std::chrono::milliseconds callTakes;
    std::chrono::milliseconds bound;
    bool waitedForIt;
  };
  static const Case kCases[] = {
      {"the call leaves within the bound", 100ms, 5000ms, true},
      {"the bound ends first", 600ms, 50ms, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_NE(m_slot.Current(), nullptr);
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    std::thread caller([&] {
      kvs::CoreCall<TestCore> call(m_slot);
      ASSERT_TRUE(call);
      TestCore* core = call.get();
      core->callsInside.fetch_add(1);
      entered = true;
      const auto until = std::chrono::steady_clock::now() + c.callTakes;
      while (std::chrono::steady_clock::now() < until) ++core->writes[0];  // busy inside the core
      core->callsInside.fetch_sub(1);
      left = true;
    });
    while (!entered) std::this_thread::yield();
    kvs::CoreGate* gate = m_slot.CurrentIfAny();
    EXPECT_EQ(gate->CallsInside(), 1u);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(ShutDown(m_slot, c.bound), c.waitedForIt);
    EXPECT_LT(std::chrono::steady_clock::now() - before, c.callTakes + 2000ms);
    if (c.waitedForIt) {
      EXPECT_TRUE(left.load());
      EXPECT_EQ(g_destroyed.load(), 1);
    } else {
      EXPECT_FALSE(left.load());
      EXPECT_EQ(g_destroyed.load(), 0);  // the call still inside destroys it when it returns
    }
    caller.join();
    EXPECT_EQ(g_destroyed.load(), 1);
    EXPECT_EQ(g_destroyedWithCallsInside.load(), 0);
    EXPECT_TRUE(CallOnce(m_slot, 1));  // on a fresh core
    EXPECT_NE(m_slot.CurrentIfAny(), gate);
    ShutDown(m_slot, 5000ms);
  }
}

// Host threads call exports back to back while shut-downs and restarts follow one another: every
// call that got in found its core alive, no core was destroyed with a call inside, each exactly
// once, and the gates' bookkeeping ends at zero.
TEST_F(CoreGateTest, CallsRacingShutDownsAndRestartsNeverReachADestroyedCore) {
  constexpr int kCallers = 4;
  std::atomic<bool> stop{false};
  std::atomic<long> entered{0};
  std::atomic<long> refused{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      while (!stop.load(std::memory_order_relaxed)) {
        // Now and then a call that stays a while, so that some shut-downs meet a call inside.
        const bool slow = (entered.load(std::memory_order_relaxed) + i) % 97 == 0;
        if (CallOnce(m_slot, i, slow ? 300us : 0us)) {
          entered.fetch_add(1, std::memory_order_relaxed);
        } else {
          refused.fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
  }
  const auto until = std::chrono::steady_clock::now() + 400ms;
  int shutDowns = 0;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_NE(m_slot.Current(), nullptr);
    std::this_thread::sleep_for(200us);
    ShutDown(m_slot, 2000ms);
    ++shutDowns;
  }
  stop = true;
  for (std::thread& t : callers) t.join();
  ShutDown(m_slot, 2000ms);
  EXPECT_GT(shutDowns, 10);
  EXPECT_GT(entered.load(), 0);
  EXPECT_EQ(g_destroyed.load(), g_created.load());
  EXPECT_EQ(g_destroyedWithCallsInside.load(), 0);
}

// Calls from host callbacks inside a call: the nested call shares the thread's mark, a shut-down
// from within waits only for others, the core lives until the outermost call has returned, and a
// call on the next core made meanwhile is counted on that core's gate, which another thread's
// shut-down then waits for.
TEST_F(CoreGateTest, NestedCallsAndAShutDownFromInsideACall) {
  kvs::CoreGate* first = m_slot.Current();
  ASSERT_NE(first, nullptr);
  {
    kvs::CoreCall<TestCore> outer(m_slot);
    ASSERT_TRUE(outer);
    {
      kvs::CoreCall<TestCore> inner(m_slot);
      ASSERT_TRUE(inner);
      EXPECT_EQ(inner.get(), outer.get());
      EXPECT_EQ(first->CallsInside(), 2u);
      // The host shuts the adapter down from a callback two calls deep.
      const auto before = std::chrono::steady_clock::now();
      EXPECT_TRUE(ShutDown(m_slot, 2000ms, 2));
      EXPECT_LT(std::chrono::steady_clock::now() - before, 1000ms);  // it did not wait for itself
      kvs::gate_slots::ThreadSlot* via = nullptr;
      EXPECT_FALSE(first->EnterHere(via));  // a further call on the closed core is refused
      EXPECT_EQ(g_destroyed.load(), 0);

      std::optional<kvs::CoreCall<TestCore>> onNext;
      onNext.emplace(m_slot);
      ASSERT_TRUE(*onNext);
      EXPECT_NE(onNext->get(), outer.get());  // a fresh core
      kvs::CoreGate* next = m_slot.CurrentIfAny();
      ASSERT_NE(next, first);
      EXPECT_EQ(next->CallsInside(), 1u);
      std::atomic<bool> shutDownDone{false};
      std::thread other([&] {
        EXPECT_TRUE(ShutDown(m_slot, 5000ms));
        shutDownDone = true;
      });
      std::this_thread::sleep_for(100ms);
      EXPECT_FALSE(shutDownDone.load());  // waits for the call on the next core
      EXPECT_EQ(g_destroyed.load(), 0);
      onNext.reset();
      other.join();
      EXPECT_EQ(g_destroyed.load(), 1);  // the next core; the first waits for the outer call
    }
    EXPECT_EQ(first->CallsInside(), 1u);
    EXPECT_TRUE(outer.get()->alive.load());
    ++outer.get()->writes[0];
  }
  EXPECT_EQ(first->CallsInside(), 0u);
  EXPECT_EQ(g_destroyed.load(), 2);
  EXPECT_EQ(g_destroyedWithCallsInside.load(), 0);
}

// A thread that made calls and ended holds nothing: a later shut-down does not wait for it.
TEST_F(CoreGateTest, ThreadsThatEndedHoldNoShutDownUp) {
  ASSERT_NE(m_slot.Current(), nullptr);
  for (int i = 0; i < 64; ++i) {
    std::thread([&] { EXPECT_TRUE(CallOnce(m_slot, 0)); }).join();
  }
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(ShutDown(m_slot, 2000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  EXPECT_EQ(g_destroyed.load(), 1);
}

}  // namespace

// Spins briefly, then yields: the test also runs where other jobs hold most processors.
template <class Done>
void SpinUntil(Done&& done) {
  for (int spins = 0; !done(); ++spins) {
    if (spins > 1000) std::this_thread::yield();
  }
}

// The entry's mark and the shut-down's close, on two threads released at the same instant, over
// and over: whenever a call got in, the shut-down that closed the gate saw it inside. This is the
// ordering the process-wide barrier provides (without it a mark can still sit in its processor's
// store buffer while the shut-down reads the slots, and the core would be freed under the call).
TEST(CoreGateOrdering, AShutDownSeesEveryCallThatGotIn) {
  constexpr int kRounds = 20000;
  constexpr int kStop = kRounds;
  int core = 0;
  std::vector<std::unique_ptr<kvs::CoreGate>> gates;
  gates.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) gates.push_back(std::make_unique<kvs::CoreGate>(&core, [](void*) {}));
  std::vector<char> callGotIn(kRounds, 0);
  std::vector<char> closeSawNone(kRounds, 0);
  std::atomic<int> go{-1};
  std::atomic<int> checked{-1};
  std::atomic<int> finished{-1};
  std::thread caller([&] {
    for (int round = 0; round < kRounds; ++round) {
      int released = 0;
      SpinUntil([&] { return (released = go.load(std::memory_order_acquire)) >= round; });
      if (released == kStop) return;
      kvs::gate_slots::ThreadSlot* via = nullptr;
      callGotIn[round] = gates[round]->EnterHere(via) ? 1 : 0;
      // Inside until the shut-down has looked.
      SpinUntil([&] { return checked.load(std::memory_order_acquire) == round; });
      if (callGotIn[round] != 0) gates[round]->LeaveHere(via);
      finished.store(round, std::memory_order_release);
    }
  });
  // At most a few seconds on a machine with too few free processors for two spinning threads.
  const auto until = std::chrono::steady_clock::now() + 3s;
  int rounds = 0;
  for (int round = 0; round < kRounds; ++round, rounds = round) {
    if (std::chrono::steady_clock::now() > until) {
      go.store(kStop, std::memory_order_release);  // the caller waits for this round: it stops
      break;
    }
    go.store(round, std::memory_order_release);
    closeSawNone[round] = gates[round]->Close(0, std::chrono::milliseconds(0)) ? 1 : 0;
    checked.store(round, std::memory_order_release);
    SpinUntil([&] { return finished.load(std::memory_order_acquire) == round; });
  }
  caller.join();
  int unseen = 0;
  int gotIn = 0;
  for (int round = 0; round < rounds; ++round) {
    gotIn += callGotIn[round];
    if (callGotIn[round] != 0 && closeSawNone[round] != 0) ++unseen;
  }
  EXPECT_EQ(unseen, 0) << "calls that got in unseen by the shut-down, of " << gotIn << " that got in";
  // Where one side always came first (one free processor) the rounds tested nothing.
  if (gotIn == 0 || gotIn == rounds) GTEST_SKIP() << "the two threads never met: " << gotIn << " of " << rounds;
}
