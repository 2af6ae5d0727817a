// Record query over the simulated devices: the type mappings both ways, the 60-file limit, the
// "still searching" polling and its bound, one callback per started query, refusals.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "common/platform/localtime.h"
#include "hc_fixture.h"
#include "tests/common/recorded_file.h"

namespace {

using hctest::Journal;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Local wall-clock time in, UTC seconds out, so expected values follow the time zone of the
// machine running the tests. A failed conversion is recorded as a test failure and execution goes
// on. The 32-bit result holds dates until January 2038.
int32_t Local(int year, int month, int day, int hour, int minute, int second) {
  int64_t seconds = 0;
  EXPECT_TRUE(kvs::platform::LocalTimeToUtc({year, month, day, hour, minute, second}, seconds));
  return static_cast<int32_t>(seconds);
}

// What RecordQueryCallback receives.
struct Result {
  std::mutex mutex;
  std::condition_variable arrived;
  int calls = 0;
  // Starts at a value that the tests expect from no query, so it cannot pass for an empty result
  // (0) or a failed one (-1).
  int count = -2;
  std::vector<RecordFileInfo> files;
  void* user = nullptr;
  std::thread::id thread;

  static void KVS_CALLBACK OnResult(const RecordFileInfo* files, int count, void* user) {
    auto* self = static_cast<Result*>(user);
    // The callback comes on the query worker while the test thread may be inside Wait, so both
    // sides take this mutex.
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->calls;
    self->count = count;
    self->user = user;
    self->thread = std::this_thread::get_id();
    // A failed query reports -1, so the loop does not run and the files pointer is not touched.
    // Entries are copied to let the test inspect them after the callback has returned.
    for (int i = 0; i < count; ++i) self->files.push_back(files[i]);
    // Notifying under the lock keeps the waiter from seeing the call and leaving, which could
    // destroy this object, before the notification is done.
    self->arrived.notify_all();
  }
  // The predicate looks at the call counter, so a callback that came before the wait is not
  // missed. A limit of 0 merely checks whether it has already come.
  bool Wait(std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return calls > 0; });
  }
};

RecordQuery Request(int login, int channel, int32_t start, int32_t end, int type) {
  RecordQuery q;
  // Zeroes the whole structure first, so fields not set below have a defined value when the
  // adapter reads them.
  std::memset(&q, 0, sizeof q);
  q.loginHandle = login;
  // A non-zero tag lets a test tell an echoed value from a field that was left cleared.
  q.hostTag = 77;
  q.channel = channel;
  q.startTime = start;
  q.endTime = end;
  q.recordType = type;
  // Above the 60-file limit, so in the 61-file test it is not the request's own capacity that cuts
  // the list.
  q.capacity = 100;
  return q;
}

// Takes a fresh journal on each pass and hands it to the predicate, about every 2 ms. Tests use it
// to catch a worker in the middle of a search, where no callback has arrived to wait on.
bool WaitForJournal(const std::function<bool(const Lines&)>& done, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done(Journal())) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// Compares whole lines, so arguments and return value must match too, not just the function name.
size_t CountOf(const Lines& journal, const std::string& line) {
  return static_cast<size_t>(std::count(journal.begin(), journal.end(), line));
}

class Query : public hctest::Adapter {
 protected:
  void SetUp() override {
    hctest::Adapter::SetUp();
    ASSERT_EQ(Login(), 1000);
    // Drops the lines written by the login, so the first entry a test sees belongs to its query
    // and whole-journal comparisons hold.
    Sim_JournalClear();
  }
  // Until the worker of the last query has ended its work.
  static bool WaitIdle() {
    // The callback runs on the worker, which is therefore still busy when Result::Wait succeeds.
    // Waiting here before reading the journal or leaving the test lets the closing calls be logged
    // and keeps the Result alive long enough. 2500 rounds of 2 ms give up after at least 5
    // seconds.
    for (int i = 0; i < 2500 && Core()->QueryRunning(); ++i) std::this_thread::sleep_for(2ms);
    return !Core()->QueryRunning();
  }
  const int32_t dayStart = Local(2026, 12, 1, 0, 0, 0);
  const int32_t dayEnd = Local(2026, 12, 2, 0, 0, 0);
};

TEST(QueryTypes, HostRecordTypeToVendorFileType) {
  const struct {
    int32_t host;
    // 0xff is also the fallback: 5, 7, 10 and -1 have no mapping of their own and search for all
    // types instead of being refused.
    DWORD vendor;
  } cases[] = {{0, 0xff}, {1, 3}, {2, 1}, {3, 0}, {4, 6}, {5, 0xff}, {7, 0xff}, {10, 0xff}, {-1, 0xff}};
  for (const auto& c : cases) EXPECT_EQ(hcsdk::VendorFileTypeFor(c.host), c.vendor) << "host type " << c.host;
}

// This is not the inverse of the request mapping. A request for host type 3 searches vendor type
// 0, whose files come back as host type 0; request type 4 searches vendor type 6 and yields 3.
// Vendor types without a mapping become 255.
TEST(QueryTypes, VendorFileTypeToHostType) {
  const struct {
    BYTE vendor;
    uint8_t host;
  } cases[] = {{0, 0}, {1, 2}, {2, 255}, {3, 1}, {4, 255}, {5, 255}, {6, 3}, {7, 255}, {0xff, 255}};
  // The cast makes a failure print a number, since a BYTE would be streamed as a character.
  for (const auto& c : cases) EXPECT_EQ(hcsdk::HostFileTypeOf(c.vendor), c.host) << "vendor type " << int(c.vendor);
}

// The NVR's first IP channel (device channel 33) holds seven files on 2026-12-01. The search
// answers "still searching" twice before its files; the list comes on the worker thread.
TEST_F(Query, ADayOfOneChannelWithItsTypesTimesAndSizes) {
  Result result;
  // The range ends at the next midnight, yet the recording from 23:30 to 00:30 is expected with
  // its full end time: it is neither left out nor cut at the range's end.
  RecordQuery q = Request(1000, 0, dayStart, dayEnd, KVS_REC_ALL);
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &Result::OnResult, &result), KVS_QUERY_STARTED);
  ASSERT_TRUE(result.Wait());
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.user, &result);
  EXPECT_NE(result.thread, std::this_thread::get_id());
  const struct {
    const char* name;
    uint8_t type;
    int32_t start, end;
  } expected[] = {
      {"hcnvr_ch01_20261201080000.rec", 0, Local(2026, 12, 1, 8, 0, 0), Local(2026, 12, 1, 8, 59, 59)},
      {"hcnvr_ch01_20261201090000.rec", 0, Local(2026, 12, 1, 9, 0, 0), Local(2026, 12, 1, 9, 59, 59)},
      {"hcnvr_ch01_20261201100000.rec", 0, Local(2026, 12, 1, 10, 0, 0), Local(2026, 12, 1, 10, 59, 59)},
      {"hcnvr_ch01_20261201110000.rec", 0, Local(2026, 12, 1, 11, 0, 0), Local(2026, 12, 1, 11, 59, 59)},
      {"hcnvr_ch01_alarm_141000.rec", 1, Local(2026, 12, 1, 14, 10, 0), Local(2026, 12, 1, 14, 12, 30)},
      {"hcnvr_ch01_motion_180500.rec", 2, Local(2026, 12, 1, 18, 5, 0), Local(2026, 12, 1, 18, 6, 0)},
      {"hcnvr_ch01_20261201233000.rec", 0, Local(2026, 12, 1, 23, 30, 0), Local(2026, 12, 2, 0, 30, 0)},
  };
  // Must be fatal, because the loop below indexes seven entries.
  ASSERT_EQ(result.count, 7);
  for (size_t i = 0; i < 7; ++i) {
    const RecordFileInfo& f = result.files[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(f.fileName, expected[i].name);
    EXPECT_EQ(f.recordType, expected[i].type);
    EXPECT_EQ(f.startTime, expected[i].start);
    EXPECT_EQ(f.endTime, expected[i].end);
    // The recording's size: the main clip (704x576) looped for its length, in blocks.
    EXPECT_EQ(static_cast<uint64_t>(f.fileSize), kvstest::HcRecordingBytes(704, 576, expected[i].end - expected[i].start));
    EXPECT_EQ(f.hostTag, 77);
    EXPECT_EQ(f.channel, 0);
    EXPECT_EQ(f.highTypeFlag, 0);
    EXPECT_EQ(f.reserved4, 0);
  }
  Lines journal = Journal();
  // Host channel 0 appears as device channel 33 and the all-types request as 255. The full
  // sequence is one open, two "still searching" answers (1002), seven files (1000), the end of the
  // list (1003) and one close. Comparing the whole journal also catches any extra vendor call.
  Lines want{"NET_DVR_FindFile(0, 33, 255, {2026-12-01 00:00:00}, {2026-12-02 00:00:00}) -> 0",
             "NET_DVR_FindNextFile_V30(0, ptr) -> 1002", "NET_DVR_FindNextFile_V30(0, ptr) -> 1002"};
  for (int i = 0; i < 7; ++i) want.push_back("NET_DVR_FindNextFile_V30(0, ptr) -> 1000");
  want.push_back("NET_DVR_FindNextFile_V30(0, ptr) -> 1003");
  want.push_back("NET_DVR_FindClose_V30(0) -> 1");
  EXPECT_EQ(journal, want);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.find"), 0);
}

// The request's type picks the vendor's file type; the files come back typed per file.
TEST_F(Query, RequestTypesSelectTheFiles) {
  // An alarm request also returns the motion file, so the type in each entry must come from the
  // file and not from the request. The manual case finds nothing and expects a count of 0, which
  // is a successful empty result and differs from -1.
  const struct {
    int type;
    int vendorType;
    std::vector<uint8_t> types;  // record type bytes of the files found
  } cases[] = {
      {KVS_REC_ALL, 255, {0, 0, 0, 0, 1, 2, 0}}, {7, 255, {0, 0, 0, 0, 1, 2, 0}}, {KVS_REC_ALARM, 3, {1, 2}},
      {KVS_REC_MOTION, 1, {2}},                   {KVS_REC_SCHEDULED, 0, {0, 0, 0, 0, 0}}, {KVS_REC_MANUAL, 6, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    // Makes this round's search the first journal entry, which the prefix check at the end of the
    // loop relies on.
    Sim_JournalClear();
    Result result;
    RecordQuery q = Request(1000, 0, dayStart, dayEnd, c.type);
    ASSERT_EQ(Kvs_QueryRecrodFile(&q, &Result::OnResult, &result), KVS_QUERY_STARTED);
    ASSERT_TRUE(result.Wait());
    ASSERT_TRUE(WaitIdle());
    std::vector<uint8_t> types;
    for (const auto& f : result.files) types.push_back(f.recordType);
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(result.count, static_cast<int>(c.types.size()));
    // A match at position 0 means the line starts with this text. The comma after the type makes
    // the number match in full, so 1 could not pass for 10.
    EXPECT_EQ(Journal()[0].rfind("NET_DVR_FindFile(0, 33, " + std::to_string(c.vendorType) + ", ", 0), 0u);
  }
}

// Host channel index to device channel: IP channels from 33; beyond the device the index itself.
TEST_F(Query, ChannelNumbering) {
  // Index 7 maps to 33 + 7 = 40 and has no recordings, giving 0 files. Index 8 is passed on as 8
  // and the search fails, giving -1.
  const struct {
    int channel;
    const char* findFile;
    int count;
  } cases[] = {{0, "NET_DVR_FindFile(0, 33, ", 7}, {7, "NET_DVR_FindFile(0, 40, ", 0}, {8, "NET_DVR_FindFile(0, 8, ", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.findFile);
    Sim_JournalClear();
    Result result;
    RecordQuery q = Request(1000, c.channel, dayStart, dayEnd, KVS_REC_ALL);
    ASSERT_EQ(Kvs_QueryRecrodFile(&q, &Result::OnResult, &result), KVS_QUERY_STARTED);
    ASSERT_TRUE(result.Wait());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(result.count, c.count);
    EXPECT_EQ(Journal()[0].rfind(c.findFile, 0), 0u) << Journal()[0];
  }
}

TEST_F(Query, SixtyOneFilesDeliverTheFirstSixty) {
  for (int i = 0; i < 61; ++i) {
    // One-minute slots, each recording 59 seconds long. The last one starts 3600 seconds after
    // midnight, well inside the requested day, so only the file limit can keep it out.
    int32_t start = dayStart + i * 60;
    std::string recording = "2 0 " + std::to_string(start) + " " + std::to_string(start + 59) + " 4096 many_" +
                            std::to_string(i) + ".rec";
    ASSERT_EQ(Sim_DeviceSet(hctest::kNvr, "recording", recording.c_str()), 0);
  }
  Result result;
  RecordQuery q = Request(1000, 2, dayStart, dayEnd, KVS_REC_ALL);
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &Result::OnResult, &result), KVS_QUERY_STARTED);
  ASSERT_TRUE(result.Wait());
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(result.count, 60);
  EXPECT_STREQ(result.files[0].fileName, "many_0.rec");
  EXPECT_STREQ(result.files[59].fileName, "many_59.rec");
  EXPECT_EQ(result.files[59].channel, 2);
  Lines journal = Journal();
  EXPECT_EQ(CountOf(journal, "NET_DVR_FindNextFile_V30(0, ptr) -> 1000"), 60u);  // the 61st is never asked for
  // One open, two "still searching" answers, 60 files and one close, 64 lines in all. There is no
  // end-of-list answer because reading stops at the limit, but the search handle must still be
  // closed.
  EXPECT_EQ(journal.size(), 1u + 2u + 60u + 1u);
}

TEST_F(Query, UnboundLoginGivesOneCallbackWithMinusOneAndNoVendorCall) {
  // Only 1000 was logged in by SetUp. The request is still accepted as started, and the bad handle
  // shows up later through the callback.
  for (int login : {0, 1001, 2000}) {
    Result result;
    RecordQuery q = Request(login, 0, dayStart, dayEnd, KVS_REC_ALL);
    ASSERT_EQ(Kvs_QueryRecrodFile(&q, &Result::OnResult, &result), KVS_QUERY_STARTED);
    ASSERT_TRUE(result.Wait());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.count, KVS_QUERY_FAILED);
  }
  // The journal is not cleared between rounds, so this one check covers all three handles.
  EXPECT_EQ(Journal(), Lines{});
}

TEST_F(Query, ARefusedSearchGivesMinusOneAndIsNotClosed) {
  // Only the next open fails, and the error code set below is what the adapter then reads back.
  Sim_FaultNext("NET_DVR_FindFile", -1);
  Sim_FaultError("NET_DVR_FindFile", 23);
  Result result;
  RecordQuery q = Request(1000, 0, dayStart, dayEnd, KVS_REC_ALL);
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &Result::OnResult, &result), KVS_QUERY_STARTED);
  ASSERT_TRUE(result.Wait());
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.count, KVS_QUERY_FAILED);
  // With no search handle obtained there is nothing to poll or close, so the error lookup must be
  // the last vendor call.
  EXPECT_EQ(Journal(), (Lines{"NET_DVR_FindFile(0, 33, 255, {2026-12-01 00:00:00}, {2026-12-02 00:00:00}) -> -1",
                              "NET_DVR_GetLastError() -> 23"}));
}

// While a search keeps polling, a second request is refused and the first keeps its callback.
TEST_F(Query, BusyRefusesASecondQueryAndTheFirstOneIsUnaffected) {
  // Keeps the worker polling until the fault is cleared, which holds the query slot occupied for
  // as long as the test needs.
  Sim_FaultAlways("NET_DVR_FindNextFile_V30", NET_DVR_ISFINDING);
  Result first, second;
  RecordQuery q = Request(1000, 0, dayStart, dayEnd, KVS_REC_ALL);
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &Result::OnResult, &first), KVS_QUERY_STARTED);
  // Three lines are the open and two polls, which proves that the first search is under way before
  // the second request is made.
  ASSERT_TRUE(WaitForJournal([](const Lines& j) { return j.size() >= 3; }));
  // Another channel and type than the first request, so a search wrongly started for it would be
  // recognisable in the journal as channel 34, type 1.
  RecordQuery other = Request(1000, 1, dayStart, dayEnd, KVS_REC_MOTION);
  EXPECT_EQ(Kvs_QueryRecrodFile(&other, &Result::OnResult, &second), KVS_QUERY_BUSY);
  Sim_FaultClear();
  ASSERT_TRUE(first.Wait());
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(first.count, 7);
  EXPECT_EQ(first.user, &first);
  // Checked after the first query has ended: a refused request is not queued for later and gets no
  // callback.
  EXPECT_EQ(second.calls, 0);
  EXPECT_EQ(CountOf(Journal(), "NET_DVR_FindFile(0, 34, 1, {2026-12-01 00:00:00}, {2026-12-02 00:00:00}) -> 0"), 0u);
  // Idle again: the next query starts.
  ASSERT_TRUE(WaitIdle());
  Result third;
  EXPECT_EQ(Kvs_QueryRecrodFile(&other, &Result::OnResult, &third), KVS_QUERY_STARTED);
  ASSERT_TRUE(third.Wait());
  EXPECT_EQ(third.count, 1);
}

// A device that stops answering after three files: the poll is given up after its limit and the
// three files are delivered, then the search is closed.
TEST_F(Query, AStalledSearchIsBoundedAndDeliversWhatWasFound) {
  ASSERT_EQ(Sim_DeviceSet(hctest::kNvr, "search-stall-after", "3"), 0);
  // Set before the query starts, and short so that the test does not sit out the regular limit.
  Core()->SetQueryPollLimit(150ms);
  Result result;
  RecordQuery q = Request(1000, 0, dayStart, dayEnd, KVS_REC_ALL);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &Result::OnResult, &result), KVS_QUERY_STARTED);
  ASSERT_TRUE(result.Wait());
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(WaitIdle());
  // The lower bound shows that the adapter kept polling up to its limit; the upper one is generous
  // to allow for a loaded machine.
  EXPECT_GE(elapsed, 150ms);
  EXPECT_LT(elapsed, 3s);
  EXPECT_EQ(result.count, 3);
  EXPECT_STREQ(result.files[2].fileName, "hcnvr_ch01_20261201100000.rec");
  // Two such answers come before the first file, so more than three means that polling was
  // repeated after the stall.
  EXPECT_GT(CountOf(Journal(), "NET_DVR_FindNextFile_V30(0, ptr) -> 1002"), 3u);
}

// Kvs_UnInitSDK during a stalled search returns promptly; the host still gets its one callback.
TEST_F(Query, UnInitDuringAStalledSearchEndsTheWorkerPromptly) {
  ASSERT_EQ(Sim_DeviceSet(hctest::kNvr, "search-stall-after", "3"), 0);
  Result result;
  RecordQuery q = Request(1000, 0, dayStart, dayEnd, KVS_REC_ALL);
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &Result::OnResult, &result), KVS_QUERY_STARTED);
  // Waiting for the fourth such answer ensures that the three files have been collected and the
  // worker is in the stalled phase when the shutdown comes.
  ASSERT_TRUE(WaitForJournal([](const Lines& j) {
    return CountOf(j, "NET_DVR_FindNextFile_V30(0, ptr) -> 1002") >= 4;  // two at the start, then stalled
  }));
  auto started = std::chrono::steady_clock::now();
  Kvs_UnInitSDK();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  // No waiting time is granted: the callback must have been made by the time Kvs_UnInitSDK
  // returned.
  ASSERT_TRUE(result.Wait(0ms));
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.count, 3);
}

// A host that shuts the adapter down from within its record-query callback (on the query worker):
// Kvs_UnInitSDK returns, the worker leaves, and a fresh core serves the next start.
TEST_F(Query, UnInitFromTheQueryCallbackReturnsAndTheNextCoreWorks) {
  struct ShutDown {
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    static void KVS_CALLBACK OnResult(const RecordFileInfo*, int, void* user) {
      // This runs on the query worker itself, so the shutdown cannot wait for that thread to
      // finish without blocking forever. The flag is set only after the call, so the test sees it
      // only if the shutdown really returned.
      Kvs_UnInitSDK();
      auto* self = static_cast<ShutDown*>(user);
      std::lock_guard<std::mutex> lock(self->mutex);
      self->done = true;
      self->returned.notify_all();
    }
  } shutDown;
  RecordQuery q = Request(1000, 0, dayStart, dayEnd, KVS_REC_ALL);
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &ShutDown::OnResult, &shutDown), KVS_QUERY_STARTED);
  {
    std::unique_lock<std::mutex> lock(shutDown.mutex);
    ASSERT_TRUE(shutDown.returned.wait_for(lock, 5s, [&] { return shutDown.done; }));
  }
  ASSERT_TRUE(Kvs_InitSDK(4));
  // The new core has no logins from the old one. It hands out 1000 again, which is why the request
  // built earlier can be reused unchanged.
  ASSERT_EQ(Login(), 1000);
  Result next;
  ASSERT_EQ(Kvs_QueryRecrodFile(&q, &Result::OnResult, &next), KVS_QUERY_STARTED);
  ASSERT_TRUE(next.Wait());
  EXPECT_EQ(next.count, 7);
}

}  // namespace
