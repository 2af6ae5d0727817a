// The core's tables, each under its own lock: live streams, alarm states per login, the P2P
// device records, and the relay port mappings per login.
#include "common/sync.h"

#include <cstring>
#include <string_view>

#include "common/diag.h"
#include "kvsdk/core.h"

namespace {

// A null text and an empty one give the same key, so both lead to the same device record.
std::string_view TextKey(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

}  // namespace

// ---- Stream table ---------------------------------------------------------------------------

// Written under the stream lock; read by the trampoline without it (FindStream).
void SDKKvConnect::StoreStream(int streamHandle, const RealDataSink& sink) {
  kvs::MutexLocker lock(&m_streamLock);
  m_streams.Store(streamHandle, sink);
}

void SDKKvConnect::RemoveStream(int streamHandle) {
  kvs::MutexLocker lock(&m_streamLock);
  m_streams.Remove(streamHandle);
}

bool SDKKvConnect::TakeStream(int streamHandle) {
  kvs::MutexLocker lock(&m_streamLock);
  // Passes on the answer of Remove, which RemoveStream drops, so that the caller learns the
  // outcome from the same locked step as the removal.
  return m_streams.Remove(streamHandle);
}

// ---- Alarm-state table ----------------------------------------------------------------------

AlarmStateTable SDKKvConnect::ReadAlarmStates(int loginHandle) const {
  kvs::MutexLocker lock(&m_alarmLock);
  auto it = m_alarmStates.find(loginHandle);
  // A login without an entry reads as a default table and gets no entry by being read. The result
  // is a copy, which the caller can use without the lock.
  return it == m_alarmStates.end() ? AlarmStateTable{} : it->second;
}

void SDKKvConnect::StoreAlarmStates(int loginHandle, const AlarmStateTable& table) {
  kvs::MutexLocker lock(&m_alarmLock);
  m_alarmStates[loginHandle] = table;
}

void SDKKvConnect::RemoveAlarmStates(int loginHandle) {
  kvs::MutexLocker lock(&m_alarmLock);
  m_alarmStates.erase(loginHandle);
}

// block and channel index the table unchecked, so the caller must keep both in range.
void SDKKvConnect::UpdateAlarmState(int loginHandle, int block, int channel, uint8_t state,
                                    uint8_t blockOut[AlarmStateTable::kChannels]) {
  kvs::MutexLocker lock(&m_alarmLock);
  // Unlike ReadAlarmStates, this adds a default table for a login that has none, also when
  // RemoveAlarmStates erased it just before.
  AlarmStateTable& table = m_alarmStates[loginHandle];
  table.blocks[block][channel] = state;
  // Copied under the same lock as the change, so the caller gets the block as this update left it,
  // without later updates from other threads mixed in.
  std::memcpy(blockOut, table.blocks[block], AlarmStateTable::kChannels);
}

// ---- Device-record table --------------------------------------------------------------------

int SDKKvConnect::FindGoolinkInfo(const char* deviceText, GoolinkInfo* record) const {
  kvs::diag::Line("---FindGoolinkInfo-bystring---before lock----");
  bool found = false;
  {
    kvs::MutexLocker lock(&m_recordLock);
    auto it = m_deviceRecords.find(TextKey(deviceText));
    if (it != m_deviceRecords.end()) {
      *record = it->second;
      found = true;
    }
  }
  // Written once the lock was taken; the sink is not called under the table's lock.
  kvs::diag::Line("---FindGoolinkInfo bystring ++++++ lock-in---");
  return found ? 0 : -1;
}

int SDKKvConnect::FindGoolinkInfoByLogin(int loginHandle, GoolinkInfo* record) const {
  kvs::MutexLocker lock(&m_recordLock);
  // The table is keyed by device text, so a login is found by walking it; the first match ends the
  // walk. Without a match *record stays unchanged.
  for (const auto& entry : m_deviceRecords)
    if (entry.second.loginHandle == loginHandle) {
      *record = entry.second;
      return 0;
    }
  return -1;
}

void SDKKvConnect::StoreGoolinkInfo(const char* deviceText, const GoolinkInfo& record) {
  kvs::MutexLocker lock(&m_recordLock);
  auto key = TextKey(deviceText);
  auto it = m_deviceRecords.find(key);
  // A known device has its whole record overwritten in place; the owning string for the key is
  // built only when a device is new.
  if (it != m_deviceRecords.end())
    it->second = record;
  else
    m_deviceRecords.emplace(std::string(key), record);
}

// ---- Relay-mapping table --------------------------------------------------------------------

bool SDKKvConnect::StoreRelayMapping(int loginHandle, const RelayMapping& mapping) {
  kvs::MutexLocker lock(&m_mappingLock);
  // Once CloseRelayMappings has run, nothing may be added, or the shut-down could miss it. False
  // means that the table did not take the mapping, so deleting it stays with the caller.
  if (m_mappingsReleased) return false;
  m_relayMappings[loginHandle] = mapping;
  return true;
}

// Finding and erasing under one lock hands a stored mapping to a single caller, so two threads
// ending the same login do not both delete its port.
bool SDKKvConnect::TakeRelayMapping(int loginHandle, RelayMapping* mapping) {
  kvs::MutexLocker lock(&m_mappingLock);
  auto it = m_relayMappings.find(loginHandle);
  if (it == m_relayMappings.end()) return false;
  *mapping = it->second;
  m_relayMappings.erase(it);
  return true;
}

bool SDKKvConnect::KeepRefusedDeletion(const RefusedDeletion& refused) {
  kvs::MutexLocker lock(&m_mappingLock);
  if (m_mappingsReleased) return false;
  try {
    // push_back may throw when memory runs out; the caller then gets the same false as after the
    // shut-down and logs the deletion as given up.
    m_refusedDeletions.push_back(refused);
  } catch (...) {
    return false;  // no room for another try: given up
  }
  return true;
}

std::vector<RefusedDeletion> SDKKvConnect::TakeRefusedDeletions() {
  kvs::MutexLocker lock(&m_mappingLock);
  std::vector<RefusedDeletion> taken;
  // The swap empties the list in one step, so DeleteRelayMapping can make its relay calls without
  // this lock. Entries refused again come back through KeepRefusedDeletion with one try less.
  taken.swap(m_refusedDeletions);
  return taken;
}

std::vector<RefusedDeletion> SDKKvConnect::CloseRelayMappings() {
  kvs::MutexLocker lock(&m_mappingLock);
  // Set under the same lock as the swap below: a refused deletion is either in the taken list or
  // turned away by KeepRefusedDeletion, never left behind. The mappings themselves stay in the
  // table for TakeAnyRelayMapping, and since no new ones get in, the loop in ReleaseRelayMappings
  // comes to an end.
  m_mappingsReleased = true;
  std::vector<RefusedDeletion> taken;
  taken.swap(m_refusedDeletions);
  return taken;
}

bool SDKKvConnect::TakeAnyRelayMapping(RelayMapping* mapping) {
  kvs::MutexLocker lock(&m_mappingLock);
  if (m_relayMappings.empty()) return false;
  *mapping = m_relayMappings.begin()->second;
  // Taking one mapping per call leaves the lock free while the caller deletes it on the relay.
  m_relayMappings.erase(m_relayMappings.begin());
  return true;
}
