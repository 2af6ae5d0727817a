// Record query: the paging and the entry rules over scripted FindFile pages, and the query
// thread through the export (one search at a time, exactly one callback per started search).
// Times are local times of Asia/Shanghai, pinned below.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

#include "kvsdk/query.h"
#include "kvsdk/text_time.h"
#include "kvsdk_test_support.h"
#include "tests/common/portable_test.h"

// The capacity test asks for a result array that cannot be allocated; the sanitizers' allocators
// must then answer null as the system's does instead of ending the program.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

using kvsdk_test::Journal;
using Lines = std::vector<std::string>;

// ---- Local times --------------------------------------------------------------------------

struct PinnedZone : ::testing::Environment {
  void SetUp() override {
    kvstest::SetTz(kvstest::TzValue("Asia/Shanghai"));
  }
};
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new PinnedZone);

struct Local {
  int year, month, day, hour, minute, second;
};

uint32_t At(const Local& t) {
  NetTime n{t.year, t.month, t.day, t.hour, t.minute, t.second};
  return kvsdk::NetTimeToTime(n);
}

NetFileTime FileTime(const Local& t) {
  NetFileTime f;
  std::memset(&f, 0, sizeof f);
  f.year = t.year;
  f.month = t.month;
  f.day = t.day;
  f.hour = t.hour;
  f.minute = t.minute;
  f.second = t.second;
  return f;
}

NetRecordFile File(int channel, const Local& start, const Local& end, const char* name = "f.rec",
                   int32_t size = 1000) {
  NetRecordFile f;
  std::memset(&f, 0, sizeof f);
  f.channel = channel;
  f.size = size;
  // The device's name field holds up to its full width, with no terminator when full.
  std::memcpy(f.name, name, std::min(std::strlen(name), sizeof f.name));
  f.start = FileTime(start);
  f.end = FileTime(end);
  return f;
}

// One file of hour h (h:00:00 to h:59:59) on 2026-12-01; i counts from 0.
NetRecordFile HourFile(int i) {
  const int h = i % 24, day = 1 + i / 24;
  return File(1, {2026, 12, day, h, 0, 0}, {2026, 12, day, h, 59, 59});
}

RecordQuery Query(const Local& start, const Local& end, int capacity, int recordType = 0) {
  RecordQuery q;
  std::memset(&q, 0xCC, sizeof q);  // the bytes the adapter does not read
  q.loginHandle = 7;
  q.hostTag = 0x1234;
  q.channel = 1;
  q.startTime = static_cast<int32_t>(At(start));
  q.endTime = static_cast<int32_t>(At(end));
  q.recordType = recordType;
  q.capacity = capacity;
  q.extraSelector = 5;
  return q;
}

// ---- Scripted FindFile ----------------------------------------------------------------------

struct Script {
  std::vector<std::vector<NetRecordFile>> pages;  // answered in order
  std::vector<int> results;                       // result per page (default 1)
  std::vector<NetFileCondition> conditions;       // what each call asked for
  std::vector<int> sizes, waits, logins;
};
Script g_script;

int KVS_STDCALL ScriptedFindFile(int login, const NetFileCondition* condition, NetRecordFile* files,
                                 int bufferSize, int* count, int waitMs) {
  const std::size_t call = g_script.conditions.size();
  g_script.conditions.push_back(*condition);
  g_script.sizes.push_back(bufferSize);
  g_script.waits.push_back(waitMs);
  g_script.logins.push_back(login);
  const int result = call < g_script.results.size() ? g_script.results[call] : 1;
  if (result <= 0) return result;
  const std::vector<NetRecordFile> page = call < g_script.pages.size() ? g_script.pages[call]
                                                                       : std::vector<NetRecordFile>{};
  for (std::size_t i = 0; i < page.size(); ++i) files[i] = page[i];
  *count = static_cast<int>(page.size());
  return result;
}

struct Result {
  int count = 0;
  std::vector<RecordFileInfo> results;
};

Result Search(const RecordQuery& q) {
  Result s;
  const int capacity = kvsdk::QueryCapacity(q);
  s.results.resize(static_cast<std::size_t>(capacity) + 1);
  std::memset(s.results.data(), 0xEE, s.results.size() * sizeof(RecordFileInfo));
  std::vector<NetRecordFile> page(kvsdk::kFindFilePageEntries);
  s.count = kvsdk::RunRecordSearch(q, &ScriptedFindFile, page.data(), s.results.data(), capacity, nullptr);
  return s;
}

class Paging : public ::testing::Test {
 protected:
  void SetUp() override { g_script = Script{}; }
};

bool SameNetTime(const NetTime& a, const NetTime& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(Paging, FirstPageAsksForTheQuerysRangeAndFields) {
  g_script.pages = {{}};
  const RecordQuery q = Query({2026, 12, 1, 8, 0, 0}, {2026, 12, 1, 20, 0, 0}, 10, 3);
  EXPECT_EQ(Search(q).count, 0);  // a first page of 0 entries reports 0
  ASSERT_EQ(g_script.conditions.size(), 1u);
  const NetFileCondition& c = g_script.conditions[0];
  EXPECT_EQ(c.channel, 1);
  EXPECT_EQ(c.recordType, 3);
  EXPECT_EQ(c.extraSelector, 5);
  EXPECT_TRUE(SameNetTime(c.start, NetTime{2026, 12, 1, 8, 0, 0}));
  EXPECT_TRUE(SameNetTime(c.end, NetTime{2026, 12, 1, 20, 0, 0}));
  for (uint8_t b : c.reserved60) EXPECT_EQ(b, 0);
  EXPECT_EQ(g_script.sizes[0], 11776);
  EXPECT_EQ(g_script.waits[0], 5000);
  EXPECT_EQ(g_script.logins[0], 7);
}

TEST_F(Paging, FailedFirstPageReportsMinusOneAndALaterFailureKeepsTheResults) {
  g_script.results = {0};
  EXPECT_EQ(Search(Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0}, 100)).count, -1);

  g_script = Script{};
  for (int i = 0; i < 64; ++i) g_script.pages.resize(1), g_script.pages[0].push_back(HourFile(i % 20));
  g_script.results = {1, -5};
  const Result s = Search(Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 9, 0, 0, 0}, 100));
  EXPECT_EQ(s.count, 64);
  EXPECT_EQ(g_script.conditions.size(), 2u);
}

// A full page whose last file ends before the query's end: the next page starts one second
// after that end; an empty second page leaves the 64 results of the first.
TEST_F(Paging, FullPageAsksForTheNextOneSecondAfterTheLastEnd) {
  std::vector<NetRecordFile> first;
  for (int i = 0; i < 64; ++i) first.push_back(HourFile(i));
  g_script.pages = {first, {}};
  const RecordQuery q = Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 10, 0, 0, 0}, 200);
  const Result s = Search(q);
  EXPECT_EQ(s.count, 64);
  ASSERT_EQ(g_script.conditions.size(), 2u);
  // File 63 is hour 15 of day 3, ending 15:59:59.
  EXPECT_TRUE(SameNetTime(g_script.conditions[1].start, NetTime{2026, 12, 3, 16, 0, 0}));
  EXPECT_TRUE(SameNetTime(g_script.conditions[1].end, g_script.conditions[0].end));
  EXPECT_EQ(s.results[63].endTime, static_cast<int32_t>(At({2026, 12, 3, 15, 59, 59})));
  EXPECT_EQ(s.results[64].hostTag, static_cast<int32_t>(0xEEEEEEEE));  // nothing beyond the count
}

// A full page reaching past the query's end is the last one; pages go on while they are full.
TEST_F(Paging, PagingEndsOnAShortPageOrAnEndBeyondTheRange) {
  std::vector<NetRecordFile> page1, page2;
  for (int i = 0; i < 64; ++i) page1.push_back(HourFile(i));
  for (int i = 64; i < 128; ++i) page2.push_back(HourFile(i));
  g_script.pages = {page1, page2, {HourFile(128)}};
  Result s = Search(Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 30, 0, 0, 0}, 1000));
  EXPECT_EQ(s.count, 129);
  EXPECT_EQ(g_script.conditions.size(), 3u);

  g_script = Script{};
  g_script.pages = {page1, page2};
  s = Search(Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 12, 0, 0}, 1000));  // page 1 ends on day 3
  EXPECT_EQ(s.count, 64);
  EXPECT_EQ(g_script.conditions.size(), 1u);
}

// Only an end later than the query's ends the paging: a full page whose last file ends exactly at
// the query's end asks for the next page.
TEST_F(Paging, FullPageEndingExactlyAtTheQuerysEndAsksForTheNext) {
  std::vector<NetRecordFile> first;
  for (int i = 0; i < 64; ++i) first.push_back(HourFile(i));  // the last one ends 2026-12-03 15:59:59
  g_script.pages = {first, {}};
  EXPECT_EQ(Search(Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 3, 15, 59, 59}, 200)).count, 64);
  ASSERT_EQ(g_script.conditions.size(), 2u);
  EXPECT_TRUE(SameNetTime(g_script.conditions[1].start, NetTime{2026, 12, 3, 16, 0, 0}));

  g_script = Script{};
  g_script.pages = {first, {}};
  EXPECT_EQ(Search(Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 3, 15, 59, 58}, 200)).count, 64);
  EXPECT_EQ(g_script.conditions.size(), 1u) << "an end one second later than the query's";
}

// A capacity of 0 (or less) asks for one page and stores nothing.
TEST_F(Paging, CapacityZeroAsksOnePageAndStoresNothing) {
  for (int capacity : {0, -1, INT_MIN}) {
    SCOPED_TRACE(capacity);
    g_script = Script{};
    std::vector<NetRecordFile> full;
    for (int i = 0; i < 64; ++i) full.push_back(HourFile(i));
    g_script.pages = {full, full};
    const Result s = Search(Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 10, 0, 0, 0}, capacity));
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(g_script.conditions.size(), 1u);
    EXPECT_EQ(s.results[0].hostTag, static_cast<int32_t>(0xEEEEEEEE));
  }
}

// The capacity bounds the results; entries beyond it are dropped without another page.
TEST_F(Paging, EntriesBeyondTheCapacityAreDropped) {
  std::vector<NetRecordFile> full;
  for (int i = 0; i < 64; ++i) full.push_back(HourFile(i));
  g_script.pages = {full, full};
  const Result s = Search(Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 10, 0, 0, 0}, 10));
  EXPECT_EQ(s.count, 10);
  EXPECT_EQ(s.results[9].startTime, static_cast<int32_t>(At({2026, 12, 1, 9, 0, 0})));
  EXPECT_EQ(s.results[10].hostTag, static_cast<int32_t>(0xEEEEEEEE));
  EXPECT_EQ(g_script.conditions.size(), 1u);
}

// The entry rules, each on a page of one file, for a query of 2026-12-01 10:00 to 20:00.
TEST_F(Paging, EntryRules) {
  const Local qs{2026, 12, 1, 10, 0, 0}, qe{2026, 12, 1, 20, 0, 0};
  struct Case {
    const char* what;
    NetRecordFile file;
    bool reported;
    uint32_t end;
  };
  const Case cases[] = {
      {"ends at the query's start", File(1, {2026, 12, 1, 9, 0, 0}, {2026, 12, 1, 10, 0, 0}), false, 0},
      {"ends before the query's start", File(1, {2026, 12, 1, 8, 0, 0}, {2026, 12, 1, 9, 0, 0}), false, 0},
      {"ends one second after the start", File(1, {2026, 12, 1, 9, 0, 0}, {2026, 12, 1, 10, 0, 1}), true,
       At({2026, 12, 1, 10, 0, 1})},
      {"inside the range", File(1, {2026, 12, 1, 11, 0, 0}, {2026, 12, 1, 11, 30, 0}), true,
       At({2026, 12, 1, 11, 30, 0})},
      {"starts and ends at the same second", File(1, {2026, 12, 1, 12, 0, 0}, {2026, 12, 1, 12, 0, 0}), true,
       At({2026, 12, 1, 12, 0, 0})},
      {"runs past midnight", File(1, {2026, 12, 1, 23, 30, 0}, {2026, 12, 2, 0, 30, 0}), true, At(qe)},
      {"ends earlier in the day on the same date", File(1, {2026, 12, 1, 15, 0, 0}, {2026, 12, 1, 14, 0, 0}),
       false, 0},
      {"ends earlier in the day on an earlier date", File(1, {2026, 12, 2, 15, 0, 0}, {2026, 12, 1, 14, 0, 0}),
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_script = Script{};
    g_script.pages = {{c.file}};
    const Result s = Search(Query(qs, qe, 5));
    ASSERT_EQ(s.count, c.reported ? 1 : 0);
    if (c.reported) {
      EXPECT_EQ(static_cast<uint32_t>(s.results[0].endTime), c.end);
      EXPECT_EQ(static_cast<uint32_t>(s.results[0].startTime), kvsdk::NetFileTimeToTime(c.file.start));
    }
  }
}

// The last end counts every entry, also skipped ones: a full page whose last (skipped) file ends
// after the query's end stops the paging.
TEST_F(Paging, SkippedEntriesStillMoveTheLastEnd) {
  std::vector<NetRecordFile> full;
  for (int i = 0; i < 63; ++i) full.push_back(HourFile(i));
  full.push_back(File(1, {2026, 12, 9, 15, 0, 0}, {2026, 12, 9, 14, 0, 0}));  // skipped, ends late
  g_script.pages = {full, {}};
  const Result s = Search(Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 5, 0, 0, 0}, 100));
  EXPECT_EQ(s.count, 63);
  EXPECT_EQ(g_script.conditions.size(), 1u);
}

// The host record: tag, marks, channel byte, times, the name's 108 bytes, the size; every other
// byte zero.
TEST_F(Paging, ResultRecordFields) {
  char name[108];
  std::memset(name, 'n', sizeof name);  // a name filling the whole field: no terminator
  NetRecordFile f = File(0x105, {2026, 12, 1, 11, 0, 0}, {2026, 12, 1, 11, 30, 0}, "", 987654);
  std::memcpy(f.name, name, sizeof name);
  f.reserved8 = 77;
  struct TypeCase {
    int type;
    uint8_t high, low;
  };
  for (const TypeCase& t : {TypeCase{0, 0, 0}, TypeCase{4, 0, 4}, TypeCase{9, 0, 9}, TypeCase{10, 1, 10},
                            TypeCase{12, 1, 12}, TypeCase{300, 1, 44}}) {
    SCOPED_TRACE(t.type);
    g_script = Script{};
    g_script.pages = {{f}};
    const Result s = Search(Query({2026, 12, 1, 10, 0, 0}, {2026, 12, 1, 20, 0, 0}, 3, t.type));
    ASSERT_EQ(s.count, 1);
    const RecordFileInfo& r = s.results[0];
    EXPECT_EQ(r.hostTag, 0x1234);
    EXPECT_EQ(r.highTypeFlag, t.high);
    EXPECT_EQ(r.recordType, t.low);
    EXPECT_EQ(r.channel, 5);
    EXPECT_EQ(r.reserved4, 0);
    for (uint8_t b : r.reserved8) EXPECT_EQ(b, 0);
    EXPECT_EQ(r.startTime, static_cast<int32_t>(At({2026, 12, 1, 11, 0, 0})));
    EXPECT_EQ(r.endTime, static_cast<int32_t>(At({2026, 12, 1, 11, 30, 0})));
    EXPECT_EQ(std::memcmp(r.fileName, name, 108), 0);
    for (std::size_t i = 108; i < sizeof r.fileName; ++i) ASSERT_EQ(r.fileName[i], 0) << i;
    EXPECT_EQ(r.fileSize, 987654);
    for (uint8_t b : r.reserved280) ASSERT_EQ(b, 0);
  }
}

// ---- The query thread, through the export ---------------------------------------------------

// What the host received.
struct QuerySink {
  std::mutex mutex;
  std::condition_variable changed;
  struct Call {
    int count;
    void* user;
    std::thread::id thread;
    std::vector<RecordFileInfo> files;
  };
  std::vector<Call> calls;
  bool hold = false;  // the callback waits while this is true
  bool inside = false;

  static void KVS_CALLBACK OnResult(const RecordFileInfo* files, int count, void* user) {
    auto* sink = static_cast<QuerySink*>(user);
    std::unique_lock<std::mutex> lock(sink->mutex);
    sink->inside = true;
    sink->changed.notify_all();
    sink->changed.wait(lock, [&] { return !sink->hold; });
    Call call{count, user, std::this_thread::get_id(), {}};
    for (int i = 0; i < count; ++i) call.files.push_back(files[i]);
    sink->calls.push_back(call);
    sink->inside = false;
    sink->changed.notify_all();
  }
  bool WaitCalls(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n; });
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    changed.notify_all();
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

class QueryThread : public kvsdk_test::KvsdkTest {
 public:
  // A search of the built-in NVR whose library call takes 300 ms: it runs while the test goes on.
  static RecordQuery SlowSearch() {
    DevLoginInfo info{};
    int error = 0;
    RecordQuery q = Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0}, 10);
    q.loginHandle = Kvs_LoginDevice("192.0.2.10", 6036, "admin", "123456", &info, &error, 0);
    EXPECT_NE(q.loginHandle, 0);
    EXPECT_EQ(Sim_DeviceSet("192.0.2.10", "find-file-ms", "300"), 0);
    q.channel = 0;
    return q;
  }
  // Waits until the query thread has ended its search.
  static void WaitIdle() {
    std::shared_ptr<SDKKvConnect> core = kvsdk::CurrentCore();
    ASSERT_NE(core, nullptr);
    for (int i = 0; i < 2000 && core->QueryRunning(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(core->QueryRunning());
  }
};

TEST_F(QueryThread, OneCallbackOnTheQueryThreadWithTheHostsUserValue) {
  QuerySink sink;
  Sim_FaultNext("FindFile", 1);  // succeeds with no entries
  const RecordQuery q = Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0}, 10);
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &QuerySink::OnResult, &sink), 0);
  ASSERT_TRUE(sink.WaitCalls(1));
  WaitIdle();
  const auto calls = sink.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].count, 0);
  EXPECT_EQ(calls[0].user, &sink);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(Journal(), Lines{"FindFile(7, {channel=1, type=0, extra=5, start=2026-12-01 00:00:00, "
                             "end=2026-12-02 00:00:00}, ptr, 11776, ptr, 5000) -> 1"});
}

TEST_F(QueryThread, RefusedFirstPageReportsMinusOne) {
  QuerySink sink;
  const RecordQuery q = Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0}, 10);
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &QuerySink::OnResult, &sink), 0);
  ASSERT_TRUE(sink.WaitCalls(1));
  EXPECT_EQ(sink.Calls()[0].count, -1);
}

// A search started while another runs answers -1 and changes nothing: the running search's
// callback still arrives once, with its own user value, and the second callback never comes.
TEST_F(QueryThread, SecondStartWhileRunningIsBusyAndTheFirstCallbackArrivesOnce) {
  QuerySink first, second;
  const RecordQuery q = SlowSearch();
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &QuerySink::OnResult, &first), 0);
  EXPECT_EQ(Kvs_QueryRecrodFile(&q, &QuerySink::OnResult, &second), -1);
  ASSERT_TRUE(first.WaitCalls(1));
  WaitIdle();
  EXPECT_EQ(first.Calls().size(), 1u);
  EXPECT_EQ(first.Calls()[0].user, &first);
  EXPECT_TRUE(second.Calls().empty());
}

// The next search may start as soon as the last one's callback has begun: from within it (on the
// query thread) or from another thread while it runs. It is accepted and called back once, after
// the callback it was started in has returned.
TEST_F(QueryThread, TheNextSearchStartsFromWithinTheLastCallbackOrWhileItRuns) {
  struct Next {
    QuerySink* last;
    QuerySink* next;
    std::atomic<int> answer{99};
    static void KVS_CALLBACK OnResult(const RecordFileInfo* files, int count, void* user) {
      auto* n = static_cast<Next*>(user);
      const RecordQuery q = Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0}, 10);
      n->answer = Kvs_QueryRecrodFile(&q, &QuerySink::OnResult, n->next);
      QuerySink::OnResult(files, count, n->last);
    }
  };
  Sim_FaultAlways("FindFile", 1);
  const RecordQuery q = Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0}, 10);
  {
    SCOPED_TRACE("from within the callback");
    QuerySink last, next;
    Next from{&last, &next};
    ASSERT_EQ(Kvs_QueryRecrodFile(&q, &Next::OnResult, &from), 0);
    ASSERT_TRUE(last.WaitCalls(1));
    EXPECT_EQ(from.answer.load(), 0);
    if (from.answer == 0) {
      EXPECT_TRUE(next.WaitCalls(1));
    }
    WaitIdle();
    EXPECT_EQ(next.Calls().size(), from.answer == 0 ? 1u : 0u);
  }
  {
    SCOPED_TRACE("from another thread while the callback runs");
    QuerySink last, next;
    last.hold = true;
    ASSERT_EQ(Kvs_QueryRecrodFile(&q, &QuerySink::OnResult, &last), 0);
    ASSERT_TRUE(last.WaitInside());
    const int answer = Kvs_QueryRecrodFile(&q, &QuerySink::OnResult, &next);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(next.Calls().empty());  // not before the running callback has returned
    last.Release();
    ASSERT_TRUE(last.WaitCalls(1));
    if (answer == 0) {
      EXPECT_TRUE(next.WaitCalls(1));
    }
    WaitIdle();
    EXPECT_EQ(last.Calls().size(), 1u);
    EXPECT_EQ(next.Calls().size(), answer == 0 ? 1u : 0u);
  }
}

// Racing starts: exactly one wins, and only the winner's callback is called.
TEST_F(QueryThread, RacingStartsLetExactlyOneRun) {
  constexpr int kThreads = 8;
  QuerySink sinks[kThreads];
  const RecordQuery q = SlowSearch();
  std::atomic<int> ready{0};
  int results[kThreads];
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      results[i] = Kvs_QueryRecrodFile(&q, &QuerySink::OnResult, &sinks[i]);
    });
  for (auto& t : threads) t.join();
  int winner = -1, winners = 0;
  for (int i = 0; i < kThreads; ++i)
    if (results[i] == 0) winner = i, ++winners;
    else EXPECT_EQ(results[i], -1);
  ASSERT_EQ(winners, 1);
  ASSERT_TRUE(sinks[winner].WaitCalls(1));
  WaitIdle();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(sinks[i].Calls().size(), i == winner ? 1u : 0u) << i;
}

// A capacity whose result array cannot be allocated ends the search with one callback of -1,
// before any library call; a capacity below 0 is 0.
TEST_F(QueryThread, UnallocatableCapacityReportsMinusOneAndNegativeCapacityIsZero) {
  QuerySink huge, negative;
  const RecordQuery big = Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0}, INT_MAX);
  ASSERT_EQ(Kvs_QueryRecrodFile(&big, &QuerySink::OnResult, &huge), 0);
  ASSERT_TRUE(huge.WaitCalls(1));
  EXPECT_EQ(huge.Calls()[0].count, -1);
  WaitIdle();
  EXPECT_EQ(Journal(), Lines{});

  Sim_FaultNext("FindFile", 1);
  const RecordQuery minus = Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0}, -20);
  ASSERT_EQ(Kvs_QueryRecrodFile(&minus, &QuerySink::OnResult, &negative), 0);
  ASSERT_TRUE(negative.WaitCalls(1));
  EXPECT_EQ(negative.Calls()[0].count, 0);
}

// Without a callback the search asks the library nothing.
TEST_F(QueryThread, NoCallbackNoLibraryCall) {
  const RecordQuery q = Query({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0}, 10);
  int user = 0;
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, nullptr, &user), 0);
  WaitIdle();
  EXPECT_EQ(Journal(), Lines{});
}

// ---- End to end over the stand-in's recordings ----------------------------------------------

namespace e2e {

// A device with `files` recordings of one hour (hh:00:00 to hh:59:59) on channel 0 from
// 2026-12-01 00:00, and the given further attributes.
std::string HourlyDevice(int files, const std::string& more = {}) {
  std::string text = "[device lab]\nfamily = kv\naddress = 192.0.2.99\nport = 7000\nuser = admin lab-pass\n"
                     "channels = 2\n" + more;
  for (int i = 0; i < files; ++i) {
    char line[160];
    const int day = 1 + i / 24, hour = i % 24;
    std::snprintf(line, sizeof line,
                  "recording = 0 0 2026-12-%02dT%02d:00:00 2026-12-%02dT%02d:59:59 %d lab_%04d.rec\n", day, hour,
                  day, hour, 1000 + i, i);
    text += line;
  }
  return text;
}

class Records : public kvsdk_test::LoggedInTest {
 protected:
  void UseDevice(const std::string& text) {
    // One file per test: CTest runs the tests of this program in parallel processes.
    const std::string path = ::testing::TempDir() + kvstest::OwnFileName(std::string("kvsdk_records_model_") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
    std::ofstream(path) << text;
    const int loaded = Sim_LoadDevicesFile(path.c_str());
    std::remove(path.c_str());
    ASSERT_EQ(loaded, 0);
    LogIn("192.0.2.99", 7000, "admin", "lab-pass");
  }
  RecordQuery Range(const Local& from, const Local& to, int capacity, int type = 0) {
    RecordQuery q = Query(from, to, capacity, type);
    q.loginHandle = login;
    q.channel = 0;
    q.extraSelector = 0;
    return q;
  }
  // Runs one search and answers what the callback got.
  QuerySink::Call Run(const RecordQuery& q) {
    QuerySink sink;
    EXPECT_EQ(Kvs_QueryRecrodFile(&q, &QuerySink::OnResult, &sink), 0);
    EXPECT_TRUE(sink.WaitCalls(1));
    QueryThread::WaitIdle();  // the search ends when its callback has returned
    auto calls = sink.Calls();
    return calls.empty() ? QuerySink::Call{-99, nullptr, {}, {}} : calls[0];
  }
  std::vector<std::string> FindFileLines() {
    std::vector<std::string> lines;
    for (const std::string& line : Journal())
      if (line.rfind("FindFile(", 0) == 0) lines.push_back(line);
    return lines;
  }
};

// The built-in NVR's channel 0 on 2026-12-01: four scheduled files, an alarm and a motion file,
// and the file running past midnight, reported up to the query's end.
TEST_F(Records, OneDayOfTheBuiltInRecorder) {
  const Local from{2026, 12, 1, 0, 0, 0}, to{2026, 12, 2, 0, 0, 0};
  const QuerySink::Call got = Run(Range(from, to, 100));
  ASSERT_EQ(got.count, 7);
  const char* names[] = {"kvnvr_ch01_20261201080000.rec", "kvnvr_ch01_20261201090000.rec",
                         "kvnvr_ch01_20261201100000.rec", "kvnvr_ch01_20261201110000.rec",
                         "kvnvr_ch01_alarm_141000.rec",   "kvnvr_ch01_motion_180500.rec",
                         "kvnvr_ch01_20261201233000.rec"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(std::string(got.files[static_cast<std::size_t>(i)].fileName), names[i]);
  EXPECT_EQ(got.files[0].startTime, static_cast<int32_t>(At({2026, 12, 1, 8, 0, 0})));
  EXPECT_EQ(got.files[0].endTime, static_cast<int32_t>(At({2026, 12, 1, 8, 59, 59})));
  EXPECT_EQ(got.files[6].startTime, static_cast<int32_t>(At({2026, 12, 1, 23, 30, 0})));
  EXPECT_EQ(got.files[6].endTime, static_cast<int32_t>(At(to)));  // the midnight rule
  for (const RecordFileInfo& f : got.files) {
    EXPECT_EQ(f.hostTag, 0x1234);
    EXPECT_EQ(f.channel, 0);
  }
  EXPECT_EQ(FindFileLines(),
            (Lines{"FindFile(" + std::to_string(login) +
                   ", {channel=0, type=0, extra=0, start=2026-12-01 00:00:00, end=2026-12-02 00:00:00}, ptr, 11776, "
                   "ptr, 5000) -> 1"}));
}

// Files that run past midnight: a query within one day (also one ending at the next midnight)
// reports them up to its own end, as ever; a query over several days reports the earlier of the
// file's end and the query's end, so that a playback of the entry asks for the file's own range.
TEST_F(Records, FilesPastMidnightEndAtTheirOwnEndInAQueryOverSeveralDays) {
  UseDevice("[device lab]\nfamily = kv\naddress = 192.0.2.99\nport = 7000\nuser = admin lab-pass\n"
            "recording = 0 0 2026-11-30T23:30:00 2026-12-01T00:30:00 1000 late_1130.rec\n"
            "recording = 0 0 2026-12-01T23:30:00 2026-12-02T00:30:00 1001 late_1201.rec\n"
            "recording = 0 0 2026-12-03T10:00:00 2026-12-03T11:00:00 1002 day_1203.rec\n");
  const struct {
    const char* what;
    Local from, to;
    std::vector<std::pair<std::string, Local>> ends;  // file name, end reported
  } cases[] = {
      {"one day", {2026, 12, 1, 0, 0, 0}, {2026, 12, 1, 23, 59, 59},
       {{"late_1130.rec", {2026, 12, 1, 23, 59, 59}}, {"late_1201.rec", {2026, 12, 1, 23, 59, 59}}}},
      {"one day to the next midnight", {2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0},
       {{"late_1130.rec", {2026, 12, 2, 0, 0, 0}}, {"late_1201.rec", {2026, 12, 2, 0, 0, 0}}}},
      {"four days", {2026, 12, 1, 0, 0, 0}, {2026, 12, 5, 0, 0, 0},
       {{"late_1130.rec", {2026, 12, 1, 0, 30, 0}},
        {"late_1201.rec", {2026, 12, 2, 0, 30, 0}},
        {"day_1203.rec", {2026, 12, 3, 11, 0, 0}}}},
      {"over one midnight, ending inside the file", {2026, 12, 1, 12, 0, 0}, {2026, 12, 2, 0, 10, 0},
       {{"late_1201.rec", {2026, 12, 2, 0, 10, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QuerySink::Call got = Run(Range(c.from, c.to, 10));
    ASSERT_EQ(got.count, static_cast<int>(c.ends.size()));
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      EXPECT_EQ(std::string(got.files[i].fileName), c.ends[i].first);
      EXPECT_EQ(got.files[i].endTime, static_cast<int32_t>(At(c.ends[i].second))) << c.ends[i].first;
    }
  }
}

// 70 files: a full first page, then the next starting one second after file 63's end.
TEST_F(Records, SeventyFilesComeInTwoPages) {
  UseDevice(HourlyDevice(70));
  const QuerySink::Call got = Run(Range({2026, 12, 1, 0, 0, 0}, {2026, 12, 10, 0, 0, 0}, 500));
  ASSERT_EQ(got.count, 70);
  for (int i = 0; i < 70; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "lab_%04d.rec", i);
    ASSERT_EQ(std::string(got.files[static_cast<std::size_t>(i)].fileName), name) << i;
    ASSERT_EQ(got.files[static_cast<std::size_t>(i)].fileSize, 1000 + i);
  }
  const Lines lines = FindFileLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("start=2026-12-03 16:00:00, end=2026-12-10 00:00:00"), std::string::npos) << lines[1];
}

// Exactly 64 files: a second page is asked for, holds nothing, and the 64 are reported.
TEST_F(Records, ExactlySixtyFourFilesAskForAnEmptySecondPage) {
  UseDevice(HourlyDevice(64));
  const QuerySink::Call got = Run(Range({2026, 12, 1, 0, 0, 0}, {2026, 12, 10, 0, 0, 0}, 500));
  EXPECT_EQ(got.count, 64);
  const Lines lines = FindFileLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("start=2026-12-03 16:00:00"), std::string::npos) << lines[1];
}

TEST_F(Records, RecordTypeTwelveMarksEveryResult) {
  const QuerySink::Call got = Run(Range({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0}, 100, 12));
  ASSERT_EQ(got.count, 7);  // the library takes 10 and above as every type
  for (const RecordFileInfo& f : got.files) {
    EXPECT_EQ(f.highTypeFlag, 1);
    EXPECT_EQ(f.recordType, 12);
  }
  const QuerySink::Call alarms = Run(Range({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0}, 100, 1));
  ASSERT_EQ(alarms.count, 1);
  EXPECT_EQ(alarms.files[0].highTypeFlag, 0);
  EXPECT_EQ(alarms.files[0].recordType, 1);
}

TEST_F(Records, CapacityBoundsTheResultsAndZeroAsksOnePage) {
  UseDevice(HourlyDevice(100));
  EXPECT_EQ(Run(Range({2026, 12, 1, 0, 0, 0}, {2026, 12, 10, 0, 0, 0}, 3)).count, 3);
  EXPECT_EQ(FindFileLines().size(), 1u);
  Sim_JournalClear();
  EXPECT_EQ(Run(Range({2026, 12, 1, 0, 0, 0}, {2026, 12, 10, 0, 0, 0}, 0)).count, 0);
  EXPECT_EQ(FindFileLines().size(), 1u);
}

// A search of many slow pages ends soon after the adapter is shut down, with its one callback.
TEST_F(Records, ShutDownEndsARunningSearchPromptly) {
  UseDevice(HourlyDevice(64 * 30, "find-file-ms = 100\n"));
  QuerySink sink;
  const RecordQuery q = Range({2026, 12, 1, 0, 0, 0}, {2027, 3, 1, 0, 0, 0}, 5000);
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &QuerySink::OnResult, &sink), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const auto started = std::chrono::steady_clock::now();
  Kvs_UnInitSDK();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  EXPECT_EQ(kvsdk::CoresAlive(), 0);
  const auto calls = sink.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_GE(calls[0].count, 64);
  EXPECT_LT(calls[0].count, 64 * 30);
}

// The host may shut the adapter down from within the query's callback.
TEST_F(Records, ShutDownFromWithinTheCallback) {
  struct Host {
    static void KVS_CALLBACK OnResult(const RecordFileInfo*, int count, void* user) {
      static_cast<std::atomic<int>*>(user)->store(count);
      Kvs_UnInitSDK();
    }
  };
  std::atomic<int> got{-99};
  const RecordQuery q = Range({2026, 12, 1, 0, 0, 0}, {2026, 12, 2, 0, 0, 0}, 10);
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &Host::OnResult, &got), 0);
  for (int i = 0; i < 400 && kvsdk::CoresAlive() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(got.load(), 7);
  EXPECT_EQ(kvsdk::CoresAlive(), 0);
}

}  // namespace e2e

}  // namespace
