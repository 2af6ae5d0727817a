// The stream tables of both adapters' data paths: stream handle -> what a data block needs (the
// host's callback, user value, host number), read by every vendor thread for every block and
// written by host threads when a stream starts or stops.
//
// Readers take no lock and write nothing: a vendor thread reads the table's version, looks the
// handle up, and reads the version again; when a writer changed the table in between (the version
// moved, or was odd because a change was in progress) it looks up again. Host threads change the
// table one at a time under the owner's table lock (the one lock of that table, which also guards
// whatever else the owner keeps beside it), marking the version odd for the few stores of a change.
// Readers on any number of cores therefore share the table's cache lines without taking any of
// them away from each other, and a block costs two loads of the version beside the lookup itself.
//
// Memory that a reader may still be reading is never freed while the directory lives: a table
// outgrown by more streams is kept (every table is twice the previous one, so all of them
// together take less than twice the current one) and freed with the directory. The directory is
// an open-addressed hash table with linear probing; removal shifts the entries behind the
// removed one back, so the table never fills up with removed entries however long streams churn.
//
// A reader that found an entry calls the host after Find has returned, outside every lock. That
// no block of a stream reaches the host after its stop returned is the vendor library's promise
// (after its stop call returns, no callback for that handle runs or will come), which the
// adapters' stops wait for before they remove the entry.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/sync.h"  // kCacheLineSize

namespace kvs {

template <class Value>
class StreamDirectory {
  static_assert(std::is_trivially_copyable<Value>::value, "entries are copied word by word");
  static constexpr std::size_t kWords = (sizeof(Value) + sizeof(std::uintptr_t) - 1) / sizeof(std::uintptr_t);

 public:
  // noKey: a handle value no stream ever has (0 for kvsdk, whose library answers 0 for failure;
  // a negative value for hcsdk's, which answers negative handles for failure).
  explicit StreamDirectory(int32_t noKey, std::size_t initialCapacity = kInitialCapacity) : m_noKey(noKey) {
    std::size_t capacity = kInitialCapacity;
    while (capacity < initialCapacity) capacity *= 2;
    m_tables.push_back(std::make_unique<Table>(capacity, noKey));
    m_table.store(m_tables.back().get(), std::memory_order_release);
  }
  StreamDirectory(const StreamDirectory&) = delete;
  StreamDirectory& operator=(const StreamDirectory&) = delete;

  // The data path, on vendor threads: copies the entry of key to *value; false when there is none
  // (*value is then unspecified). No lock, no allocation, no store to shared memory.
  bool Find(int32_t key, Value* value) const {
    if (key == m_noKey) return false;
    bool found = false;
    if (TryFind(key, value, &found)) return found;
    return FindWhileChanging(key, value);
  }

  // The writers, on host threads, with the owner's table lock held.

  // Inserts or replaces the entry of key (noKey is never stored).
  void Store(int32_t key, const Value& value) {
    if (key == m_noKey) return;
    if ((m_size + 1) * 2 > m_table.load(std::memory_order_relaxed)->Capacity()) Grow();
    std::uintptr_t words[kWords] = {};
    std::memcpy(words, &value, sizeof(Value));
    BeginChange();
    if (m_table.load(std::memory_order_relaxed)->Put(key, m_noKey, words)) ++m_size;
    EndChange();
  }

  // Removes the entry of key; false when there was none.
  bool Remove(int32_t key) {
    return RemoveIf(key, [](const Value&) { return true; });
  }

  // Removes the entry of key if matches(entry) is true; false when there was no such entry. (A
  // stop removes its own stream's entry, not that of a stream that has since got the same handle.)
  template <class Matches>
  bool RemoveIf(int32_t key, Matches matches) {
    if (key == m_noKey) return false;
    Table* table = m_table.load(std::memory_order_relaxed);
    std::size_t index = 0;
    if (!table->Locate(key, m_noKey, &index)) return false;
    Value current;
    table->Copy(index, &current);
    if (!matches(current)) return false;
    BeginChange();
    table->Erase(index, m_noKey);
    EndChange();
    --m_size;
    return true;
  }

  // The handles in the table, in no particular order.
  std::vector<int32_t> Keys() const {
    std::vector<int32_t> keys;
    keys.reserve(m_size);
    m_table.load(std::memory_order_relaxed)->CollectKeys(m_noKey, &keys);
    return keys;
  }

  std::size_t Size() const { return m_size; }

 private:
  static constexpr std::size_t kInitialCapacity = 64;
  static constexpr unsigned kSpinsBeforeYield = 64;

  // One look-up; false when a change of the table overlapped it (then nothing was copied).
  bool TryFind(int32_t key, Value* value, bool* found) const {
    const uint32_t before = m_version.load(std::memory_order_acquire);
    if ((before & 1u) != 0) return false;
    const bool present = m_table.load(std::memory_order_acquire)->Read(key, m_noKey, value);
    // The loads above are acquire loads: this one cannot move ahead of them.
    if (m_version.load(std::memory_order_acquire) != before) return false;
    *found = present;
    return true;
  }

  // Out of line, so that the first look-up keeps few registers: a change is in progress; it takes
  // a few stores, unless its thread was preempted.
#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  bool FindWhileChanging(int32_t key, Value* value) const {
    for (unsigned attempt = 0;; ++attempt) {
      bool found = false;
      if (TryFind(key, value, &found)) return found;
      if (attempt >= kSpinsBeforeYield) std::this_thread::yield();
    }
  }

  struct Slot {
    std::atomic<int32_t> key;
    std::atomic<std::uintptr_t> words[kWords];
  };

  // One array of slots; at most half of them in use.
  class Table {
   public:
    Table(std::size_t capacity, int32_t noKey) : m_mask(capacity - 1), m_slots(new Slot[capacity]) {
      for (std::size_t i = 0; i < capacity; ++i) {
        m_slots[i].key.store(noKey, std::memory_order_relaxed);
        for (auto& word : m_slots[i].words) word.store(0, std::memory_order_relaxed);
      }
    }
    std::size_t Capacity() const { return m_mask + 1; }

    // Reader side. Bounded by the capacity even when a change in progress leaves no empty slot
    // on the way (the version check then discards what was read).
    // Each word goes straight to its place in *value (a copy through a word array would be read
    // back with wider loads than it was written with, which stalls).
    bool Read(int32_t key, int32_t noKey, Value* value) const {
      const std::size_t mask = m_mask;  // never change: read once, not after every acquire load
      const Slot* cells = m_slots.get();
      std::size_t i = Home(key);
      for (std::size_t probes = 0; probes <= mask; ++probes, i = (i + 1) & mask) {
        const int32_t found = cells[i].key.load(std::memory_order_acquire);
        if (found == key) {
          auto* bytes = reinterpret_cast<unsigned char*>(value);
          for (std::size_t w = 0; w < kWords; ++w) {
            const std::uintptr_t word = cells[i].words[w].load(std::memory_order_acquire);
            const std::size_t offset = w * sizeof word;
            std::memcpy(bytes + offset, &word, std::min(sizeof word, sizeof(Value) - offset));
          }
          return true;
        }
        if (found == noKey) return false;
      }
      return false;
    }

    // Writer side (writer lock held; the stores of Put and Erase between BeginChange and
    // EndChange are release stores, so no reader sees them before the odd version).
    bool Locate(int32_t key, int32_t noKey, std::size_t* index) const {
      for (std::size_t i = Home(key);; i = (i + 1) & m_mask) {
        const int32_t found = m_slots[i].key.load(std::memory_order_relaxed);
        if (found == key) {
          *index = i;
          return true;
        }
        if (found == noKey) {
          *index = i;
          return false;
        }
      }
    }
    // True when the key is new.
    bool Put(int32_t key, int32_t noKey, const std::uintptr_t* words) {
      std::size_t i = 0;
      const bool present = Locate(key, noKey, &i);
      for (std::size_t w = 0; w < kWords; ++w) m_slots[i].words[w].store(words[w], std::memory_order_release);
      m_slots[i].key.store(key, std::memory_order_release);
      return !present;
    }
    // Backward-shift deletion: every entry behind the hole that may move into it does.
    void Erase(std::size_t hole, int32_t noKey) {
      for (std::size_t next = (hole + 1) & m_mask;; next = (next + 1) & m_mask) {
        const int32_t key = m_slots[next].key.load(std::memory_order_relaxed);
        if (key == noKey) break;
        const std::size_t home = Home(key);
        // The entry at next stays when its home lies cyclically in (hole, next].
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays) continue;
        Move(next, hole);
        hole = next;
      }
      m_slots[hole].key.store(noKey, std::memory_order_release);
    }
    void Copy(std::size_t i, Value* value) const {
      std::uintptr_t words[kWords];
      for (std::size_t w = 0; w < kWords; ++w) words[w] = m_slots[i].words[w].load(std::memory_order_relaxed);
      std::memcpy(value, words, sizeof(Value));
    }
    void CopyInto(Table* other, int32_t noKey) const {
      std::uintptr_t words[kWords];
      for (std::size_t i = 0; i <= m_mask; ++i) {
        const int32_t key = m_slots[i].key.load(std::memory_order_relaxed);
        if (key == noKey) continue;
        for (std::size_t w = 0; w < kWords; ++w) words[w] = m_slots[i].words[w].load(std::memory_order_relaxed);
        other->Put(key, noKey, words);
      }
    }
    void CollectKeys(int32_t noKey, std::vector<int32_t>* keys) const {
      for (std::size_t i = 0; i <= m_mask; ++i) {
        const int32_t key = m_slots[i].key.load(std::memory_order_relaxed);
        if (key != noKey) keys->push_back(key);
      }
    }

   private:
    // Fibonacci hashing: handles that a library hands out in steps (1001, 1002, ... or 0, 1, ...)
    // spread over the whole table.
    std::size_t Home(int32_t key) const {
      return static_cast<std::size_t>(static_cast<uint32_t>(key) * 2654435769u) & m_mask;
    }
    void Move(std::size_t from, std::size_t to) {
      for (std::size_t w = 0; w < kWords; ++w)
        m_slots[to].words[w].store(m_slots[from].words[w].load(std::memory_order_relaxed), std::memory_order_release);
      m_slots[to].key.store(m_slots[from].key.load(std::memory_order_relaxed), std::memory_order_release);
    }

    std::size_t m_mask;
    std::unique_ptr<Slot[]> m_slots;
  };

  void BeginChange() { m_version.store(m_version.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  void EndChange() { m_version.store(m_version.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // A table twice the size, filled before it is published; the old one stays for readers that
  // may still be in it.
  void Grow() {
    Table* current = m_table.load(std::memory_order_relaxed);
    auto larger = std::make_unique<Table>(current->Capacity() * 2, m_noKey);
    current->CopyInto(larger.get(), m_noKey);
    BeginChange();
    m_table.store(larger.get(), std::memory_order_release);
    EndChange();
    m_tables.push_back(std::move(larger));
  }

  // What the readers read: on a cache line of its own, written only when the table changes.
  alignas(kCacheLineSize) std::atomic<uint32_t> m_version{0};
  std::atomic<Table*> m_table{nullptr};
  int32_t m_noKey;
  // The writers' side, on another line.
  alignas(kCacheLineSize) std::size_t m_size = 0;
  std::vector<std::unique_ptr<Table>> m_tables;  // every table used so far; the current one last
};

}  // namespace kvs
