// hcsdk given host inputs that are not what the interface expects: handles never handed out,
// handles already closed (one of them now the number of another kind of handle), negative, zero
// and huge channel numbers and command codes, over-long and invalid texts, null callbacks, user
// values and pointers where they are allowed. Each row gets its documented answer or a clean
// failure, makes the vendor calls the row says, and nothing of the adapter's state is harmed:
// afterwards the stream that was open still delivers, the handle pool hands out the next free
// number and nothing stays open in the stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "contract/kvs_exports.h"
#include "hcsdk/core.h"
#include "hcsdk/vendor/hcnetsdk.h"
#include "sim/core/sim_control.h"
#include "tests/stress/stress_support.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kNvr = "192.0.2.20";
constexpr const char* kIpc = "192.0.2.21";
constexpr int kPort = 8000;
constexpr int kErrorFill = 0x5A5A5A5A;

std::atomic<int> s_blocks{0};
void KVS_CALLBACK CountBlock(int, int, const uint8_t*, int, void*) { ++s_blocks; }

std::atomic<int> s_messages{0};
void KVS_CALLBACK CountMessage(int, int, const uint8_t*, int, void* user) {
  if (user == &s_messages) ++s_messages;
}

std::atomic<int> s_queryCalls{0};
std::atomic<int> s_queryCount{-2};
void KVS_CALLBACK OnQuery(const RecordFileInfo*, int count, void*) {
  s_queryCount = count;
  ++s_queryCalls;
}

// 2026-12-01 00:00 local time, the day of the built-in recordings.
int32_t LocalDay() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 1;
  t.tm_isdst = -1;
  return static_cast<int32_t>(std::mktime(&t));
}

int Login(const char* address, const char* user, const char* password, int port, int* error) {
  DevLoginInfo info{};
  return Kvs_LoginDevice(address, port, user, password, &info, error, 0);
}

// One bad input: the call, its answer, and the vendor calls it may make (-1: the vendor decides
// and the number does not matter). `undo` gives back what a row that succeeds opened.
struct Row {
  std::string what;
  std::function<long long()> call;
  long long answer;
  int vendorCalls;
  std::function<void(long long)> undo;
};

// The handles of the fixture.
struct Handles {
  int nvr = 0;           // logged in
  int closedLogin = 0;   // logged out; its number now names the open stream
  int stream = 0;        // open, delivering
  int closedStream = 0;  // stopped
};

std::vector<int> Unbound(const Handles& h) {
  return {0, -1, 999, 1500, 2000, INT_MAX, INT_MIN, h.closedStream};
}

std::vector<Row> Rows(const Handles& h) {
  std::vector<Row> rows;
  auto add = [&](std::string what, std::function<long long()> call, long long answer, int vendorCalls,
                 std::function<void(long long)> undo = nullptr) {
    rows.push_back({std::move(what), std::move(call), answer, vendorCalls, std::move(undo)});
  };
  // Static: the rows keep pointers into them until the table has run.
  static const std::string longText(5000, 'x');
  static const std::string notUtf8 = "\xff\xfe\xc3\x28 \xed\xa0\x80";

  // Handles the adapter does not know: refused without asking the vendor.
  for (int bad : Unbound(h)) {
    const std::string n = std::to_string(bad);
    add("Logout " + n, [=] { return Kvs_Logout(bad); }, false, 0);
    add("StopRealPlay " + n, [=] { return Kvs_StopRealPlay(bad, 0, 0); }, false, 0);
    add("StartRealPlay on login " + n,
        [=] {
          int error = kErrorFill;
          long long r = Kvs_StartRealPlay(bad, 0, 0, 0, &CountBlock, nullptr, &error);
          EXPECT_EQ(error, kErrorFill) << "error written for a login the adapter does not know";
          return r;
        },
        0, 0);
    add("MakeKeyFrame on login " + n, [=] { return Kvs_MakeKeyFrame(bad, 33, 0); }, false, 0);
    add("SendPtzCtrl on login " + n,
        [=] {
          PtzParam p{};
          return Kvs_SendPtzCtrl(bad, 0, KVS_PTZ_PAN_LEFT, &p, nullptr, 0, 0);
        },
        false, 0);
    add("StartTalk on login " + n, [=] { return Kvs_StartTalk(bad, 0, nullptr, nullptr); }, 0, 0);
  }
  // A login handle where a stream handle belongs and the other way round, and a closed login
  // whose number now names a stream: the kinds are kept apart.
  add("StopRealPlay of the login handle", [=] { return Kvs_StopRealPlay(h.nvr, 0, 0); }, false, 0);
  add("Logout of a closed login whose number is now a stream", [=] { return Kvs_Logout(h.closedLogin); }, false, 0);
  add("MakeKeyFrame on a stream handle", [=] { return Kvs_MakeKeyFrame(h.stream, 33, 0); }, false, 0);

  // Channels beyond the device, negative and huge: the live view asks the vendor for a channel
  // it does not have and reports the refusal.
  for (int channel : {-1, -1000, 8, 64, 1000, INT_MAX, INT_MIN}) {
    add("StartRealPlay channel " + std::to_string(channel),
        [=] {
          int error = kErrorFill;
          long long r = Kvs_StartRealPlay(h.nvr, channel, KVS_STREAM_SUB, 0, &CountBlock, nullptr, &error);
          EXPECT_EQ(error, KVS_ERR_LIVE_REFUSED);
          return r;
        },
        0, 1);
    add("MakeKeyFrame channel " + std::to_string(channel), [=] { return Kvs_MakeKeyFrame(h.nvr, channel, 2); },
        false, 1);
    add("SendPtzCtrl channel " + std::to_string(channel),
        [=] {
          PtzParam p{};
          return Kvs_SendPtzCtrl(h.nvr, channel, KVS_PTZ_TILT_UP, &p, nullptr, 0, 0);
        },
        false, 0);
  }
  // PTZ: codes outside the table, a channel without a live view, missing records.
  for (int code : {-1, 10, 15, 31, 39, 50, 55, 1000, INT_MAX, INT_MIN}) {
    add("SendPtzCtrl code " + std::to_string(code),
        [=] {
          PtzParam p{};
          return Kvs_SendPtzCtrl(h.nvr, 0, code, &p, nullptr, 0, 0);
        },
        false, 0);
  }
  add("SendPtzCtrl on a channel without a live view",
      [=] {
        PtzParam p{};
        return Kvs_SendPtzCtrl(h.nvr, 5, KVS_PTZ_TILT_UP, &p, nullptr, 0, 0);
      },
      false, 0);
  add("SendPtzCtrl without PtzParam", [=] { return Kvs_SendPtzCtrl(h.nvr, 0, KVS_PTZ_TILT_UP, nullptr, nullptr, 0, 0); },
      false, 0);
  add("SendPtzCtrl cruise read-out without the route array",
      [=] {
        PtzParam p{};
        return Kvs_SendPtzCtrl(h.nvr, 0, KVS_PTZ_READ_CRUISES, &p, nullptr, 0, 0);
      },
      false, 0);
  for (int speed : {INT_MIN, -1, INT_MAX}) {
    add("SendPtzCtrl speed " + std::to_string(speed),
        [=] {
          PtzParam p{};
          p.speedOrPreset = speed;
          p.stopFlag = KVS_PTZ_ACTION_STOP;
          return Kvs_SendPtzCtrl(h.nvr, 0, KVS_PTZ_PAN_LEFT, &p, nullptr, 0, 0);
        },
        true, 1);
  }

  // Talk handles go to the vendor as they are; it refuses those it never gave out.
  for (int talk : {0, -1, 1, 1000, INT_MAX, INT_MIN}) {
    add("StopTalk " + std::to_string(talk), [=] { return Kvs_StopTalk(talk, 0); }, false, 1);
    add("SendTalkData " + std::to_string(talk), [=] { return Kvs_SendTalkData(talk, nullptr, 0); }, false, 1);
  }

  // Login texts: too long, not UTF-8, missing; ports beyond 16 bits; no error slot.
  struct LoginCase {
    std::string what;
    const char* address;
    const char* user;
    const char* password;
    int port;
    int error;  // host code written, or 0 for a login that works
  };
  const std::vector<LoginCase> logins = {
      {"over-long address", longText.c_str(), "admin", "12345", kPort, KVS_ERR_CONNECT_FAILED},
      {"address not UTF-8", notUtf8.c_str(), "admin", "12345", kPort, KVS_ERR_CONNECT_FAILED},
      {"empty address", "", "admin", "12345", kPort, KVS_ERR_CONNECT_FAILED},
      {"null address", nullptr, "admin", "12345", kPort, 17},
      {"over-long user", kNvr, longText.c_str(), "12345", kPort, KVS_ERR_NO_SUCH_USER},
      {"user not UTF-8", kNvr, notUtf8.c_str(), "12345", kPort, KVS_ERR_NO_SUCH_USER},
      {"null user", kNvr, nullptr, "12345", kPort, 17},
      {"over-long password", kNvr, "admin", longText.c_str(), kPort, KVS_ERR_BAD_PASSWORD},
      {"password not UTF-8", kNvr, "admin", notUtf8.c_str(), kPort, KVS_ERR_BAD_PASSWORD},
      {"null password", kNvr, "admin", nullptr, kPort, 17},
      {"port 0x10000 + 8000 (low 16 bits used)", kNvr, "admin", "12345", 0x10000 + kPort, 0},
      {"port -1", kNvr, "admin", "12345", -1, KVS_ERR_CONNECT_FAILED},
  };
  for (const LoginCase& c : logins) {
    add("LoginDevice " + c.what,
        [=] {
          int error = kErrorFill;
          long long r = Login(c.address, c.user, c.password, c.port, &error);
          EXPECT_EQ(error, c.error == 0 ? kErrorFill : c.error);
          return r != 0;
        },
        c.error == 0, -1,
        [](long long) { Kvs_Logout(1002); });
  }
  add("LoginDevice refused without an error slot", [] { return Login(kNvr, "admin", "wrong", kPort, nullptr); }, 0,
      -1);

  // Null callbacks and user values where the interface allows them: a live view without a
  // callback is opened (its blocks go nowhere), one with a null user value delivers.
  add("StartRealPlay without a callback",
      [=] {
        int error = 0;
        return Kvs_StartRealPlay(h.nvr, 2, KVS_STREAM_MAIN, 0, nullptr, nullptr, &error);
      },
      1002, 1, [](long long handle) { EXPECT_TRUE(Kvs_StopRealPlay(static_cast<int>(handle), 0, 0)); });
  add("StartRealPlay with a null user value and no error slot",
      [=] { return Kvs_StartRealPlay(h.nvr, 3, KVS_STREAM_SUB, 0, &CountBlock, nullptr, nullptr); }, 1002, 1,
      [](long long handle) {
        const int before = s_blocks.load();
        for (int i = 0; i < 300 && s_blocks.load() == before; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_GT(s_blocks.load(), before) << "a live view with a null user value delivered nothing";
        EXPECT_TRUE(Kvs_StopRealPlay(static_cast<int>(handle), 0, 0));
      });
  // Kinds other than the message kind: no vendor call, and the message callback registered before
  // the table stays (checked after it). A null message callback has its own test (alarms_test).
  for (int kind : {-1, 1, 2, 4, 1000, INT_MAX, INT_MIN, int{KVS_CBKIND_EVENT}}) {
    add("SetMessageCallback kind " + std::to_string(kind) + " with null callback and user",
        [=] {
          Kvs_SetMessageCallback(kind, nullptr, nullptr);
          return 0;
        },
        0, 0);
  }

  // Record queries that cannot find anything: started, called back once with -1 (an unbound
  // login) or with the device's answer; capacities and channels the host should not give.
  struct QueryCase {
    std::string what;
    int login, channel, capacity, start, end, type;
    int count;  // the callback's count, or kAnyCount
  };
  constexpr int kAnyCount = INT_MIN;
  const int32_t day = LocalDay();
  for (const QueryCase& q : std::vector<QueryCase>{
           {"unbound login", 1500, 0, 60, day, day + 86400, 0, KVS_QUERY_FAILED},
           {"closed login", h.closedLogin, 0, 60, day, day + 86400, 0, KVS_QUERY_FAILED},
           {"channel -1", h.nvr, -1, 60, day, day + 86400, 0, kAnyCount},
           {"channel INT_MAX", h.nvr, INT_MAX, 60, day, day + 86400, 0, kAnyCount},
           {"capacity 0", h.nvr, 0, 0, day, day + 86400, 0, kAnyCount},
           {"capacity -1", h.nvr, 0, -1, day, day + 86400, 0, kAnyCount},
           {"end before start", h.nvr, 0, 60, day + 86400, day, 0, kAnyCount},
           {"times -1 and INT_MIN", h.nvr, 0, 60, -1, INT_MIN, 0, kAnyCount},
           {"record type INT_MIN", h.nvr, 0, 60, day, day + 86400, INT_MIN, kAnyCount},
       }) {
    add("QueryRecrodFile " + q.what,
        [=] {
          RecordQuery query{};
          query.loginHandle = q.login;
          query.channel = q.channel;
          query.capacity = q.capacity;
          query.startTime = q.start;
          query.endTime = q.end;
          query.recordType = q.type;
          const int calls = s_queryCalls.load();
          const int started = Kvs_QueryRecrodFile(&query, &OnQuery, nullptr);
          EXPECT_EQ(started, KVS_QUERY_STARTED);
          for (int i = 0; i < 500 && s_queryCalls.load() == calls; ++i) std::this_thread::sleep_for(5ms);
          std::this_thread::sleep_for(20ms);
          EXPECT_EQ(s_queryCalls.load(), calls + 1) << "not called back exactly once";
          if (q.count != kAnyCount) {
            EXPECT_EQ(s_queryCount.load(), q.count);
          }
          return s_queryCount.load() >= -1 && s_queryCount.load() <= 60;
        },
        true, -1);
  }
  add("QueryRecrodFile without a callback", [] {
        RecordQuery query{};
        query.loginHandle = 1000;
        return Kvs_QueryRecrodFile(&query, nullptr, nullptr);
      },
      KVS_QUERY_STARTED, -1);

  // Playback and download: handles the adapter does not know, files and paths that do not exist.
  for (int bad : Unbound(h)) {
    const std::string n = std::to_string(bad);
    add("StopPlayback " + n, [=] { return Kvs_StopPlayback(bad, 0, 0); }, false, 0);
    add("StopDownLoad " + n, [=] { return Kvs_StopDownLoad(bad, 0, 0); }, false, 0);
    add("PlaybackControl " + n, [=] { return Kvs_PlaybackControl(bad, INT_MAX, INT_MAX); }, false, 0);
    add("PausePlayback " + n, [=] { return Kvs_PausePlayback(bad, 0, 0, 0xff); }, false, 0);
    add("SeekPlayBack " + n, [=] { return Kvs_SeekPlayBack(bad, -1, -1, 0, 0); }, false, 0);
    add("SynDeviceTime " + n, [=] { return Kvs_SynDeviceTime(bad); }, false, 0);
    add("PlaybackByTime on login " + n,
        [=] { return Kvs_PlaybackByTime(bad, 0, day, day + 3600, 0, nullptr, nullptr, 0, 0); }, 0, 0);
  }
  add("StopPlayback of the stream handle", [=] { return Kvs_StopPlayback(h.stream, 0, 0); }, false, 0);
  add("StopDownLoad of the login handle", [=] { return Kvs_StopDownLoad(h.nvr, 0, 0); }, false, 0);
  static const RecordFileInfo kUnterminated = [] {
    RecordFileInfo f{};
    std::memset(f.fileName, 'x', sizeof f.fileName);
    return f;
  }();
  static const RecordFileInfo kNoName{};
  for (const RecordFileInfo* file : {&kUnterminated, &kNoName}) {
    const std::string what = file == &kNoName ? "an empty file name" : "an unterminated file name";
    add("PlaybackByRecordFile with " + what, [=] { return Kvs_PlaybackByRecordFile(h.nvr, 0, file, 0, nullptr, nullptr); },
        0, 1);
    add("DownLoadByRecordFile with " + what,
        [=] { return Kvs_DownLoadByRecordFile(h.nvr, 0, file, "/tmp/never-written.rec", nullptr, nullptr); }, 0, 1);
  }
  add("PlaybackByRecordFile without a file", [=] { return Kvs_PlaybackByRecordFile(h.nvr, 0, nullptr, 0, nullptr, nullptr); },
      0, 0);
  add("DownLoadByRecordFile without a file",
      [=] { return Kvs_DownLoadByRecordFile(h.nvr, 0, nullptr, "/tmp/x.rec", nullptr, nullptr); }, 0, 0);
  for (int channel : {-1, 64, INT_MAX, INT_MIN}) {
    add("PlaybackByTime channel " + std::to_string(channel),
        [=] { return Kvs_PlaybackByTime(h.nvr, channel, day, day + 3600, 0, &CountBlock, nullptr, 0, 0); }, 0, 1);
  }
  // Searches: waits that are not a time to wait end at once.
  for (int wait : {-1, INT_MIN, 0}) {
    add("SearchDevice wait " + std::to_string(wait),
        [=] {
          static DevSearchInfo devices[KVS_SEARCH_MAX_DEVICES];
          int count = -5;
          const auto before = std::chrono::steady_clock::now();
          Kvs_SearchDevice(devices, &count, wait);
          EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << "the search waited";
          return count >= 0 && count <= KVS_SEARCH_MAX_DEVICES;
        },
        true, -1);
  }

  // The exports hcsdk refuses, whatever they are given.
  add("GetDevConfig with junk", [] { return Kvs_GetDevConfig(INT_MIN, -1, INT_MAX, nullptr, nullptr, -1, -1, 0xff); },
      false, 0);
  add("SetDevConfig with junk", [] { return Kvs_SetDevConfig(-1, INT_MAX, -1, nullptr, INT_MIN, 1); }, false, 0);
  add("IoControl with junk", [] { return Kvs_IoControl(-1, INT_MIN, INT_MAX, 0); }, false, 0);
  add("InitP2PServerAddress with over-long texts",
      [=] { return KVS_InitP2PServerAddress(longText.c_str(), -1, longText.c_str(), notUtf8.c_str(), 3); }, false, 0);
  add("InitP2PServerAddress with null texts", [] { return KVS_InitP2PServerAddress(nullptr, 0, nullptr, nullptr, 2); },
      false, 0);
  return rows;
}

class HcsdkBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim_Reset();
    ASSERT_TRUE(Kvs_InitSDK(4));
    int error = 0;
    h.nvr = Login(kNvr, "admin", "12345", kPort, &error);
    ASSERT_EQ(h.nvr, 1000);
    h.closedLogin = Login(kIpc, "admin", "12345", kPort, &error);
    ASSERT_EQ(h.closedLogin, 1001);
    ASSERT_TRUE(Kvs_Logout(h.closedLogin));
    h.stream = Kvs_StartRealPlay(h.nvr, 0, KVS_STREAM_MAIN, 0, &CountBlock, &s_blocks, &error);
    ASSERT_EQ(h.stream, h.closedLogin) << "the stream takes the number the closed login gave back";
    h.closedStream = Kvs_StartRealPlay(h.nvr, 1, KVS_STREAM_MAIN, 0, &CountBlock, &s_blocks, &error);
    ASSERT_EQ(h.closedStream, 1002);
    ASSERT_TRUE(Kvs_StopRealPlay(h.closedStream, 0, 0));
  }
  void TearDown() override {
    Kvs_UnInitSDK();
    Sim_Reset();
  }
  Handles h;
};

TEST_F(HcsdkBadInput, EveryRowGetsItsAnswerAndNothingIsHarmed) {
  stress::Watchdog watchdog(60s, "the hcsdk bad input table");
  Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&CountMessage), &s_messages);
  const std::vector<Row> rows = Rows(h);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Sim_JournalClear();
    const long long answer = row.call();
    EXPECT_EQ(answer, row.answer);
    if (row.vendorCalls >= 0) {
      EXPECT_EQ(Sim_JournalCount(), row.vendorCalls) << "vendor calls";
    }
    if (row.undo) row.undo(answer);
  }

  // The message callback registered before the table still gets the device's alarms.
  const int messages = s_messages.load();
  ASSERT_EQ(Sim_RaiseAlarm(kNvr, 0, 3, 1), 0);
  Sim_WaitRaised();
  EXPECT_EQ(s_messages.load(), messages + 1) << "the message callback was replaced or dropped";

  // What was open still works, and the pool gives the lowest free number.
  const int before = s_blocks.load();
  for (int i = 0; i < 300 && s_blocks.load() < before + 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(s_blocks.load(), before + 2) << "the open stream stopped delivering";
  int error = 0;
  const int again = Login(kIpc, "admin", "12345", kPort, &error);
  EXPECT_EQ(again, 1002);
  EXPECT_TRUE(Kvs_Logout(again));
  EXPECT_TRUE(Kvs_StopRealPlay(h.stream, 0, 0));
  EXPECT_TRUE(Kvs_Logout(h.nvr));
  EXPECT_EQ(Sim_OpenTotal(), 0);
  std::printf("bad input figures: hcsdk: rows=%zu\n", rows.size());
}

}  // namespace
