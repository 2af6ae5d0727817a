// Alarms and events as the host receives them: every MessageCallback and EventCallback call,
// kept in arrival order (calls come on library threads; the log copies the channel states,
// which are valid only during the call).
#pragma once

#include <QJsonObject>
#include <QString>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "contract/kvs_contract.h"

namespace kvshost {

struct AlarmEntry {
  qint64 receivedMs = 0;  // local clock, milliseconds since 1970
  bool isEvent = false;
  int login = 0;
  int code = 0;
  int stateCount = 0;
  std::array<uint8_t, KVS_MSG_CHANNEL_COUNT> states{};
  int words[3] = {0, 0, 0};  // EventCallback

  QString ActiveChannels() const;  // "0, 3" or "none"
  QString Text() const;            // one line for people
  QJsonObject Json() const;
};

class AlarmLog {
 public:
  static void KVS_CALLBACK OnMessage(int login, int code, const uint8_t* states, int count, void* user);
  static void KVS_CALLBACK OnEvent(int word1, int word2, int word3, void* user);

  std::vector<AlarmEntry> Entries() const;
  // Entries from index `from` on (a command printing them as they come).
  std::vector<AlarmEntry> Since(size_t from) const;
  size_t Count() const;
  // Waits up to timeoutMs for a message with this code whose state byte of `channel` is set.
  bool WaitFor(int code, int channel, int timeoutMs, AlarmEntry* found = nullptr) const;

 private:
  void Add(const AlarmEntry& entry);

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_added;
  std::vector<AlarmEntry> m_entries;
};

}  // namespace kvshost
