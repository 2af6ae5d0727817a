// Record query on the core's query thread: one search at a time, the library asked page by page,
// the host called once with the whole list.
#include "kvsdk/query.h"

#include <cstring>
#include <memory>
#include <new>
#include <tuple>

#include "common/checked_alloc.h"
#include "kvsdk/core.h"
#include "kvsdk/text_time.h"

namespace kvsdk {
namespace {

// The record's local date and time of day, for the midnight rule.
std::tuple<int32_t, int32_t, int32_t> DateOf(const NetFileTime& t) {
  return {t.year, t.month, t.day};
}
std::tuple<int32_t, int32_t, int32_t> TimeOfDayOf(const NetFileTime& t) {
  return {t.hour, t.minute, t.second};
}

// True when the query's range holds a local midnight strictly inside it: its last second falls on
// a later local date than its first (a range ending at the next midnight is one day).
bool SpansSeveralDays(uint32_t queryStart, uint32_t queryEnd) {
  if (queryEnd <= queryStart) return false;
  NetTime first{}, last{};
  TimeToNetTime(queryStart, first);
  TimeToNetTime(queryEnd - 1, last);
  return std::make_tuple(last.year, last.month, last.day) != std::make_tuple(first.year, first.month, first.day);
}

}  // namespace

int QueryCapacity(const RecordQuery& query) { return query.capacity > 0 ? query.capacity : 0; }

NetFileCondition FirstPageCondition(const RecordQuery& query) {
  NetFileCondition condition;
  std::memset(&condition, 0, sizeof condition);
  condition.channel = query.channel;
  condition.recordType = query.recordType;
  condition.extraSelector = query.extraSelector;
  TimeToNetTime(static_cast<uint32_t>(query.startTime), condition.start);
  TimeToNetTime(static_cast<uint32_t>(query.endTime), condition.end);
  return condition;
}

void FillRecordFileInfo(const RecordQuery& query, const NetRecordFile& file, uint32_t start,
                        uint32_t end, RecordFileInfo* record) {
  std::memset(record, 0, sizeof *record);
  record->hostTag = query.hostTag;
  record->highTypeFlag = query.recordType >= KVS_REC_HIGH_TYPES ? 1 : 0;
  record->recordType = static_cast<uint8_t>(query.recordType & 0xFF);
  record->channel = static_cast<uint8_t>(file.channel & 0xFF);
  record->startTime = static_cast<int32_t>(start);
  record->endTime = static_cast<int32_t>(end);
  std::memcpy(record->fileName, file.name, kNetFileNameSize);
  record->fileSize = file.size;
}

int ProcessRecordPage(const RecordQuery& query, const NetRecordFile* page, int entries,
                      RecordFileInfo* results, int capacity, int next, uint64_t* lastEnd) {
  const uint32_t queryStart = static_cast<uint32_t>(query.startTime);
  const uint32_t queryEnd = static_cast<uint32_t>(query.endTime);
  const bool severalDays = SpansSeveralDays(queryStart, queryEnd);
  for (int i = 0; i < entries && next < capacity; ++i) {
    const NetRecordFile& file = page[i];
    const uint32_t start = NetFileTimeToTime(file.start);
    const uint32_t end = NetFileTimeToTime(file.end);
    *lastEnd = end;
    if (TimeOfDayOf(file.end) >= TimeOfDayOf(file.start)) {
      if (end <= queryStart) continue;  // ended before the range
      FillRecordFileInfo(query, file, start, end, &results[next++]);
    } else if (DateOf(file.end) > DateOf(file.start)) {
      // Runs past midnight: reported up to the end of a one-day range (clipped to the day); over
      // several days up to its own end, or the range's end when that comes first.
      const uint32_t reportedEnd = severalDays && end < queryEnd ? end : queryEnd;
      FillRecordFileInfo(query, file, start, reportedEnd, &results[next++]);
    }
  }
  return next;
}

int RunRecordSearch(const RecordQuery& query, FindFileFn findFile, NetRecordFile* page,
                    RecordFileInfo* results, int capacity, StopRequestedFn stopRequested) {
  NetFileCondition condition = FirstPageCondition(query);
  const uint32_t queryEnd = static_cast<uint32_t>(query.endTime);
  uint32_t pageStart = static_cast<uint32_t>(query.startTime);
  int fill = -1;
  uint64_t lastEnd = 0;
  while (fill < capacity) {
    int entries = 0;
    std::memset(page, 0, static_cast<std::size_t>(kFindFilePageBytes));
    if (findFile(query.loginHandle, &condition, page, kFindFilePageBytes, &entries,
                 kFindFileWaitMs) <= 0)
      break;
    if (fill == -1) fill = 0;
    // A library that reports more entries than a page holds is taken at one page.
    const int taken = entries > kFindFilePageEntries ? kFindFilePageEntries : entries;
    fill = ProcessRecordPage(query, page, taken, results, capacity, fill, &lastEnd);
    if (entries < kFindFilePageEntries) break;
    if (lastEnd > queryEnd) break;
    // The next page starts one second after the last file's end. A start that does not move
    // forward would ask for the same page again without end.
    const uint64_t nextStart = lastEnd + 1;
    if (nextStart > UINT32_MAX || nextStart <= pageStart) break;
    pageStart = static_cast<uint32_t>(nextStart);
    TimeToNetTime(pageStart, condition.start);
    if (stopRequested != nullptr && stopRequested()) break;
  }
  return fill;
}

}  // namespace kvsdk

// ---- The query thread -----------------------------------------------------------------------

int SDKKvConnect::QueryRecordFile(const RecordQuery* query, RecordQueryCallback callback,
                                  void* user) {
  if (query == nullptr) return KVS_QUERY_BUSY;  // nothing to search for; no callback comes
  const RecordQuery copy = *query;  // the host may release its record when the call returns
  // Checking, storing and starting are one step, so that two racing starts cannot both run or
  // overwrite each other's callback.
  kvs::MutexLocker lock(&m_callbackLock);
  // Once the shut-down has begun no search starts: it has stopped, or is about to stop, the thread.
  if (m_queryActive || Closing()) return KVS_QUERY_BUSY;
  m_queryActive = true;
  m_queryPending = true;
  m_recordQueryCallback = callback;
  m_recordQueryUser = user;
  m_pendingQuery = copy;
  // Started from within the last search's callback, or while it runs: the query thread takes this
  // search when that callback has returned.
  if (m_queryThreadBusy) return KVS_QUERY_STARTED;
  // A routine that has ended may still be leaving its thread; that takes no time worth waiting for.
  m_queryThread.wait();
  m_queryThreadBusy = true;
  m_queryThread.SetWork(&SDKKvConnect::QueryRoutine, this);
  m_queryThread.Start();
  return KVS_QUERY_STARTED;
}

int KVS_STDCALL SDKKvConnect::QueryRoutine(void* argument) {
  if (argument == nullptr) return 0;
  auto* core = static_cast<SDKKvConnect*>(argument);
  // The core outlives this thread (its destruction waits for it), also when the host shut the
  // adapter down from within a callback.
  for (;;) {
    RecordQuery query;
    CallbackTarget<RecordQueryCallback> target;
    {
      kvs::MutexLocker lock(&core->m_callbackLock);
      if (!core->m_queryPending) {
        core->m_queryThreadBusy = false;
        return 0;
      }
      core->m_queryPending = false;
      query = core->m_pendingQuery;
      target = {core->m_recordQueryCallback, core->m_recordQueryUser};
    }
    core->RunQuery(query, target);
  }
}

bool SDKKvConnect::QueryRunning() const {
  kvs::MutexLocker lock(&m_callbackLock);
  return m_queryThreadBusy;
}

void SDKKvConnect::RunQuery(const RecordQuery& query, CallbackTarget<RecordQueryCallback> target) {
  if (target.callback == nullptr) {
    kvs::MutexLocker lock(&m_callbackLock);
    m_queryActive = false;
    return;
  }
  const int capacity = kvsdk::QueryCapacity(query);
  std::unique_ptr<NetRecordFile[]> page(new (std::nothrow) NetRecordFile[kvsdk::kFindFilePageEntries]());
  auto results = kvs::NewArrayOrNull<RecordFileInfo>(static_cast<std::size_t>(capacity));
  int count = KVS_QUERY_FAILED;
  // A search taken after the shut-down began (started within the last callback, or while it ran)
  // does not ask the library, which is stopping or stopped: it is answered with the failure.
  if (page != nullptr && results != nullptr && !Closing())
    count = kvsdk::RunRecordSearch(query, traced::NetSdk_FindFile, page.get(), results.get(), capacity,
                                   &CMyThread::IsStopRequested);
  // From here on the next search may start, also from within this callback.
  {
    kvs::MutexLocker lock(&m_callbackLock);
    m_queryActive = false;
  }
  // Nothing of the core but the end of the search is touched from here on: the host may shut
  // the adapter down from within its callback.
  target.callback(results.get(), count, target.user);
}
