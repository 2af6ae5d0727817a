// The lock-free stream directory of the data paths: the same answers as an ordered map over any
// sequence of stores and removals (collisions, clusters that wrap around the table's end, growth),
// and, while host threads change it, readers that never see a torn entry and never miss a
// stream that stays open.
#include "common/stream_directory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

// An entry whose halves must always belong together: a torn read shows as a mismatch.
struct Pair {
  std::uintptr_t a;
  std::uintptr_t b;
  int32_t c;
};
Pair PairFor(int32_t key, uint32_t generation) {
  return Pair{static_cast<std::uintptr_t>(key) ^ generation, ~(static_cast<std::uintptr_t>(key) ^ generation), key};
}
bool Consistent(int32_t key, const Pair& p) { return p.b == ~p.a && p.c == key; }

void ExpectSameAs(const kvs::StreamDirectory<Pair>& directory, const std::map<int32_t, Pair>& model,
                  const std::vector<int32_t>& probes) {
  for (int32_t key : probes) {
    Pair found{};
    auto it = model.find(key);
    ASSERT_EQ(directory.Find(key, &found), it != model.end()) << "key " << key;
    if (it != model.end()) {
      EXPECT_EQ(found.a, it->second.a) << "key " << key;
    }
  }
  EXPECT_EQ(directory.Size(), model.size());
  EXPECT_EQ(directory.Keys().size(), model.size());
}

// Random stores, replacements and removals over a small key range (long probe clusters, removals
// inside them and across the table's end) and a large one (growth), compared with std::map after
// every step.
TEST(StreamDirectory, AnswersLikeAMapOverRandomChurn) {
  struct Case {
    const char* name;
    int32_t noKey;
    int32_t low, high;
    int steps;
  };
  const Case cases[] = {
      {"dense handles from 0, clusters", -1, 0, 40, 4000},
      {"handles as kvsdk's library gives them", 0, 1001, 1300, 4000},
      {"negative and large handles", 0, -5000, 5000, 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvs::StreamDirectory<Pair> directory(c.noKey);
    std::map<int32_t, Pair> model;
    std::mt19937 random(1234);
    std::uniform_int_distribution<int32_t> keys(c.low, c.high);
    std::vector<int32_t> probes;
    for (int32_t k = c.low; k <= c.high; k += (c.high - c.low) / 200 + 1) probes.push_back(k);
    for (int step = 0; step < c.steps; ++step) {
      int32_t key = keys(random);
      if (key == c.noKey) continue;
      // Stores outnumber removals early (the table grows), then they balance.
      if (random() % 3 != 0 || step < c.steps / 4) {
        Pair p = PairFor(key, static_cast<uint32_t>(step));
        directory.Store(key, p);
        model[key] = p;
      } else {
        EXPECT_EQ(directory.Remove(key), model.erase(key) == 1);
      }
      probes.push_back(key);
      if (step % 97 == 0) ExpectSameAs(directory, model, probes);
      if (probes.size() > 400) probes.resize(200);
    }
    ExpectSameAs(directory, model, probes);
    for (const auto& [key, p] : model) {
      Pair found{};
      ASSERT_TRUE(directory.Find(key, &found));
      EXPECT_EQ(found.b, p.b);
    }
  }
}

// A stop removes its own stream's entry only: the vendor may already have given the handle to a
// stream started since.
TEST(StreamDirectory, ARemovalThatDoesNotMatchKeepsTheEntry) {
  kvs::StreamDirectory<Pair> directory(-1);
  directory.Store(5, PairFor(5, 2));
  EXPECT_FALSE(directory.RemoveIf(5, [](const Pair& p) { return p.a == PairFor(5, 1).a; }));
  Pair found{};
  ASSERT_TRUE(directory.Find(5, &found));
  EXPECT_EQ(found.a, PairFor(5, 2).a);
  EXPECT_TRUE(directory.RemoveIf(5, [](const Pair& p) { return p.a == PairFor(5, 2).a; }));
  EXPECT_FALSE(directory.Find(5, &found));
}

TEST(StreamDirectory, TheHandleThatMeansNoneIsNeverAnEntry) {
  kvs::StreamDirectory<Pair> directory(0);
  directory.Store(0, PairFor(0, 1));
  Pair found{};
  EXPECT_FALSE(directory.Find(0, &found));
  EXPECT_FALSE(directory.Remove(0));
  EXPECT_EQ(directory.Size(), 0u);
}

// Vendor threads look up streams that stay open for the whole test while host threads open and
// close others around them (each change moves entries of the stable streams' clusters, and the
// table grows several times). A reader may never miss a stable stream nor see a torn entry.
TEST(StreamDirectory, ReadersNeverMissAnOpenStreamNorSeeATornEntryWhileOthersChurn) {
  kvs::StreamDirectory<Pair> directory(-1);
  constexpr int32_t kStable = 24;
  for (int32_t k = 0; k < kStable; ++k) directory.Store(k * 3, PairFor(k * 3, 0));

  std::atomic<bool> stop{false};
  std::atomic<long> misses{0}, torn{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&, r] {
      long n = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        int32_t key = static_cast<int32_t>((n + r) % kStable) * 3;
        Pair found{};
        if (!directory.Find(key, &found))
          misses.fetch_add(1);
        else if (!Consistent(key, found))
          torn.fetch_add(1);
        ++n;
      }
      reads.fetch_add(n);
    });

  // Two host threads (serialised by the owner's table lock, as the adapters' writers are): churned keys share clusters with the stable ones (1, 2 modulo 3), plus a
  // rising range that makes the table grow.
  std::mutex tableLock;
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w)
    writers.emplace_back([&, w] {
      std::mt19937 random(77 + w);
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      uint32_t generation = 1;
      int32_t rising = 1000 + w * 100000;
      while (std::chrono::steady_clock::now() < until) {
        int32_t key = static_cast<int32_t>(random() % (kStable * 3));
        if (key % 3 == 0) ++key;
        std::lock_guard<std::mutex> lock(tableLock);
        directory.Store(key, PairFor(key, generation++));
        int32_t gone = static_cast<int32_t>(random() % (kStable * 3));
        if (gone % 3 == 0) ++gone;
        directory.Remove(gone);
        // Replacing a stable stream's entry (a restart under the same handle) is no gap either.
        int32_t stable = static_cast<int32_t>(random() % kStable) * 3;
        directory.Store(stable, PairFor(stable, generation++));
        if (rising < 1000 + w * 100000 + 600) {
          directory.Store(rising, PairFor(rising, 0));
          ++rising;
        }
      }
    });
  for (auto& t : writers) t.join();
  stop = true;
  for (auto& t : readers) t.join();

  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  for (int32_t k = 0; k < kStable; ++k) {
    Pair found{};
    EXPECT_TRUE(directory.Find(k * 3, &found));
  }
}

}  // namespace
