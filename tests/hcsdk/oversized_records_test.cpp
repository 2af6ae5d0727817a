// Vendor records larger than our declarations: with the stand-in filling every out-record to
// twice our size, nothing is written past the adapter's buffers (the sanitizer builds report
// any such write) and what the adapter reads from the records is what it reads at our size.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/platform/localtime.h"
#include "hc_fixture.h"

namespace {

using namespace std::chrono_literals;

struct QueryResult {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  int count = -2;
  std::vector<RecordFileInfo> files;
  static void KVS_CALLBACK OnResult(const RecordFileInfo* files, int count, void* user) {
    auto* self = static_cast<QueryResult*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->count = count;
    for (int i = 0; i < count; ++i) self->files.push_back(files[i]);
    self->done = true;
    self->arrived.notify_all();
  }
};

// What the host receives from the three records the adapter has filled: the device information
// of a login, the cruise routes of a channel and the files of a day.
struct Seen {
  DevLoginInfo login{};
  std::vector<CruiseRoute> routes = std::vector<CruiseRoute>(KVS_CRUISE_ROUTE_COUNT);
  int fileCount = -2;
  std::vector<RecordFileInfo> files;
};

class OversizedRecords : public hctest::Adapter {
 protected:
  // Logs in to the NVR, puts two cruise points on route 3 of its first channel, reads the routes
  // and queries a day of that channel.
  static Seen Observe(bool oversized) {
    Kvs_UnInitSDK();
    Sim_Reset();
    Sim_OversizeOutRecords(oversized ? 1 : 0);
    EXPECT_TRUE(Kvs_InitSDK(4));
    Seen seen;
    int error = 0;
    const int login = Kvs_LoginDevice(hctest::kNvr, hctest::kNvrPort, hctest::kUser, hctest::kPassword,
                                      &seen.login, &error, 0);
    EXPECT_EQ(login, 1000);
    EXPECT_EQ(Kvs_StartRealPlay(login, 0, 0, 0, nullptr, nullptr, &error), 1001);
    for (int point = 0; point < 2; ++point) {
      PtzParam param{};
      param.route = 3;
      param.speedOrPreset = 7 + point;
      param.dwellTime = 4;
      param.pointSpeed = 5;
      param.pointIndex = point;
      EXPECT_TRUE(Kvs_SendPtzCtrl(login, 0, KVS_PTZ_ADD_CRUISE_POINT, &param, nullptr, 0, 0));
    }
    PtzParam read{};
    EXPECT_TRUE(Kvs_SendPtzCtrl(login, 0, KVS_PTZ_READ_CRUISES, &read, seen.routes.data(), 0, 0));

    int64_t start = 0;
    int64_t end = 0;
    EXPECT_TRUE(kvs::platform::LocalTimeToUtc({2026, 12, 1, 0, 0, 0}, start));
    EXPECT_TRUE(kvs::platform::LocalTimeToUtc({2026, 12, 2, 0, 0, 0}, end));
    RecordQuery q;
    std::memset(&q, 0, sizeof q);
    q.loginHandle = login;
    q.channel = 0;
    q.startTime = static_cast<int32_t>(start);
    q.endTime = static_cast<int32_t>(end);
    q.recordType = KVS_REC_ALL;
    q.capacity = 100;
    QueryResult result;
    EXPECT_EQ(Kvs_QueryRecrodFile(&q, &QueryResult::OnResult, &result), KVS_QUERY_STARTED);
    {
      std::unique_lock<std::mutex> lock(result.mutex);
      EXPECT_TRUE(result.arrived.wait_for(lock, 5s, [&] { return result.done; }));
    }
    for (int i = 0; i < 2500 && Core()->QueryRunning(); ++i) std::this_thread::sleep_for(2ms);
    seen.fileCount = result.count;
    seen.files = result.files;
    EXPECT_EQ(Kvs_Logout(login), 1);
    return seen;
  }
};

TEST_F(OversizedRecords, FieldsReadFromRecordsTwiceOurSizeAreThoseOfOurSize) {
  const Seen plain = Observe(false);
  const Seen oversized = Observe(true);

  // The plain run read real values: the comparison below is not one of empty records.
  EXPECT_GT(plain.login.channelCount, 0);
  ASSERT_EQ(plain.routes[2].pointCount, 2);
  EXPECT_EQ(plain.routes[2].points[1].presetNumber, 8);
  ASSERT_GT(plain.fileCount, 0);

  EXPECT_EQ(std::memcmp(&oversized.login, &plain.login, sizeof plain.login), 0);
  for (size_t r = 0; r < plain.routes.size(); ++r)
    EXPECT_EQ(std::memcmp(&oversized.routes[r], &plain.routes[r], sizeof(CruiseRoute)), 0) << "route " << r + 1;
  ASSERT_EQ(oversized.fileCount, plain.fileCount);
  for (size_t i = 0; i < plain.files.size(); ++i)
    EXPECT_EQ(std::memcmp(&oversized.files[i], &plain.files[i], sizeof(RecordFileInfo)), 0) << "file " << i;
}

}  // namespace
