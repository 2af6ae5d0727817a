// What the stress programs share: a watchdog that ends a hanging test with a message instead of
// waiting for the test runner's timeout, a probe per opened stream that checks every block for
// loss, repetition, corruption and delivery after its stop, counters of what a run did, and a
// small deterministic random source so that a failing run can be repeated.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace stress {

using namespace std::chrono_literals;

// Multiplies the bounded counts of the stress tests (KVS_STRESS_SCALE, default 1) for longer
// runs by hand; CI runs the default.
inline int Scale() {
  const char* text = std::getenv("KVS_STRESS_SCALE");
  int scale = text != nullptr ? std::atoi(text) : 1;
  return scale < 1 ? 1 : scale;
}

// Ends the process with a message when the scope it guards has not ended within `limit`.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::string what) : m_what(std::move(what)) {
    m_thread = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
        std::fprintf(stderr, "stress: %s did not end within %lld s: hang\n", m_what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string m_what;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};

// A small linear congruential generator: each thread has its own, seeded by its number.
class Random {
 public:
  explicit Random(uint32_t seed) : m_state(seed * 2654435761u + 1u) {}
  uint32_t Next() {
    m_state = m_state * 1664525u + 1013904223u;
    return m_state >> 8;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t m_state;
};

// What one stream (live view or playback) received. Blocks of one stream come on one library
// thread at a time; the host thread reads the counters while the stream is open and after its
// stop. Every counter but `blocks` and `headers` must stay 0 in a sound run.
struct StreamProbe {
  // What the blocks must carry, set before the stream is opened.
  int channel = 0;
  bool sub = false;

  std::atomic<int> handle{0};        // stream handle of the first block
  std::atomic<bool> closed{false};   // set once the stop returned
  std::atomic<int> blocks{0};        // data blocks
  std::atomic<int> headers{0};
  std::atomic<int> afterClose{0};    // callbacks after the stop returned
  std::atomic<int> gaps{0};          // a data block whose number is not one more than the last
  std::atomic<int> repeats{0};       // a data block number seen again
  std::atomic<int> corrupt{0};       // wrong magic, length, channel, stream kind or payload
  std::atomic<int> wrongHandle{0};   // a block under another handle than the first
  std::atomic<int> misplacedHeader{0};  // a header block after data blocks
  std::atomic<uint32_t> lastSequence{0};

  // The first block decides the handle; every later block must carry it.
  void NoteHandle(int h) {
    int expected = 0;
    if (!handle.compare_exchange_strong(expected, h) && expected != h) ++wrongHandle;
  }
  void NoteSequence(uint32_t sequence) {
    int seen = blocks.fetch_add(1);
    if (seen > 0) {
      uint32_t last = lastSequence.load(std::memory_order_relaxed);
      if (sequence <= last) ++repeats;
      else if (sequence != last + 1) ++gaps;
    }
    lastSequence.store(sequence, std::memory_order_relaxed);
  }
  int Faults() const {
    return afterClose + gaps + repeats + corrupt + wrongHandle + misplacedHeader;
  }
  // Waits until `count` data blocks arrived; false after `limit`.
  bool WaitForBlocks(int count, std::chrono::milliseconds limit = 10s) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (blocks.load() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
};

// Probes stay alive to the end of a test, so that a callback that comes too late is counted
// instead of touching freed memory.
class ProbeStore {
 public:
  StreamProbe& New() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_probes.emplace_back(std::make_unique<StreamProbe>());
    return *m_probes.back();
  }
  template <class Fn>
  void ForEach(Fn fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& p : m_probes) fn(*p);
  }
  // Marks every probe closed: after Kvs_UnInitSDK returned nothing may arrive any more.
  void CloseAll() {
    ForEach([](StreamProbe& p) { p.closed = true; });
  }

 private:
  std::mutex m_mutex;
  std::deque<std::unique_ptr<StreamProbe>> m_probes;
};

// Sums of every probe of a run, with the failure counters spelled out in assertions.
struct ProbeTotals {
  long streams = 0, blocks = 0, headers = 0;
  long afterClose = 0, gaps = 0, repeats = 0, corrupt = 0, wrongHandle = 0, misplacedHeader = 0;
};

inline ProbeTotals Sum(ProbeStore& store) {
  ProbeTotals t;
  store.ForEach([&](StreamProbe& p) {
    ++t.streams;
    t.blocks += p.blocks;
    t.headers += p.headers;
    t.afterClose += p.afterClose;
    t.gaps += p.gaps;
    t.repeats += p.repeats;
    t.corrupt += p.corrupt;
    t.wrongHandle += p.wrongHandle;
    t.misplacedHeader += p.misplacedHeader;
  });
  return t;
}

inline void ExpectSound(const ProbeTotals& t) {
  EXPECT_EQ(t.afterClose, 0) << "callbacks after their stop returned";
  EXPECT_EQ(t.gaps, 0) << "blocks lost while open";
  EXPECT_EQ(t.repeats, 0) << "blocks delivered twice or out of order";
  EXPECT_EQ(t.corrupt, 0) << "blocks with wrong contents";
  EXPECT_EQ(t.wrongHandle, 0) << "blocks under another stream's handle";
  EXPECT_EQ(t.misplacedHeader, 0) << "header blocks after data";
}

// One line of figures per run, for docs/reliability.md.
inline void Report(const char* test, const std::string& figures) {
  std::printf("stress figures: %s: %s\n", test, figures.c_str());
  std::fflush(stdout);
  ::testing::Test::RecordProperty("figures", figures);
}

}  // namespace stress
