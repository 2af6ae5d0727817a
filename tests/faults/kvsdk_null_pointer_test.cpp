// Every pointer parameter of every kvsdk export, null, on a started adapter with a logged-in
// device, a relay server and a cloud login: the adapter must not crash. Where the export needs the
// pointer (a record, an array, a count, a text it reads or writes) it answers its failure value
// and makes no vendor call; where it can do without (an error code, a user value, a callback that
// may be absent) the row only has to survive. Afterwards the adapter still works.
#include <gtest/gtest.h>

#include <QtGlobal>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "contract/kvs_contract.h"
#include "contract/kvs_exports.h"
#include "sim/core/sim_control.h"

namespace {

constexpr const char* kNvr = "192.0.2.10";
constexpr int kPort = 6036;
// The marker for rows with no fixed answer. It must differ from the failure values the table uses
// (0, false, -1 and two contract constants), which the smallest long long does.
constexpr long long kSurvives = LLONG_MIN;  // the pointer is optional: any answer

// One null-pointer case: a label for the trace, a closure that makes the call, and the answer due.
// Bool, int and contract constants all widen to long long, so false is stored and compared as 0
// while -1 stays -1.
struct Row {
  std::string what;
  std::function<long long()> call;
  long long failure;  // kSurvives, or the answer due with no vendor call
};

void KVS_CALLBACK OnData(int, int, const uint8_t*, int, void*) {}

// Builds the table for a live login. The closures run after this function has returned, so they
// capture by value and own copies of login, info, error, file and record; capturing by reference
// would leave them pointing at dead locals. Some are mutable because the export takes a non-const
// pointer into such a copy, and captured copies are const otherwise.
std::vector<Row> Rows(int login) {
  DevLoginInfo info{};
  int error = 0;
  RecordFileInfo file{};
  file.channel = 0;
  // The range is 3600 seconds long, and the playback-by-time row asks for the same one.
  file.startTime = 1764576000;
  file.endTime = 1764579600;
  std::snprintf(file.fileName, sizeof file.fileName, "%s", "kvnvr_ch01_0800.rec");
  // Stands in as a non-null condition, so that the "GetDevConfig record" row leaves the record as
  // the only null pointer.
  uint8_t record[8192] = {};
  return {
      {"LoginDevice address", [=]() mutable { return Kvs_LoginDevice(nullptr, kPort, "admin", "123456", &info, &error, 0); }, 0},
      {"LoginDevice user", [=]() mutable { return Kvs_LoginDevice(kNvr, kPort, nullptr, "123456", &info, &error, 0); }, 0},
      {"LoginDevice password", [=]() mutable { return Kvs_LoginDevice(kNvr, kPort, "admin", nullptr, &info, &error, 0); }, 0},
      {"LoginDevice info and error",
       [] {
         const int other = Kvs_LoginDevice(kNvr, kPort, "admin", "123456", nullptr, nullptr, 0);
         // A login may succeed without the two optional pointers. It is ended here so that it
         // doesn't stay open beside the one the other rows use.
         if (other != 0) Kvs_Logout(other);
         return other;
       },
       kSurvives},
      {"StartRealPlay callback, user, error",
       [=] {
         const int stream = Kvs_StartRealPlay(login, 0, 0, 0, nullptr, nullptr, nullptr);
         // Zero means no stream was started, so there is nothing to stop; the stream number
         // returned is already closed.
         if (stream != 0) Kvs_StopRealPlay(stream, 0, 0);
         return stream;
       },
       kSurvives},
      {"StartTalk callback and user",
       [=] {
         const int talk = Kvs_StartTalk(login, 0, nullptr, nullptr);
         if (talk != 0) Kvs_StopTalk(talk, 0);
         return talk;
       },
       kSurvives},
      {"SendTalkData data", [=] { return Kvs_SendTalkData(1, nullptr, 320); }, false},
      {"GetDevConfig condition and record", [=] { return Kvs_GetDevConfig(login, 17, 0, nullptr, nullptr, 0, 0, 0); }, false},
      {"GetDevConfig record", [=]() mutable { return Kvs_GetDevConfig(login, 17, 0, record, nullptr, 0, 0, 0); }, false},
      {"SetDevConfig record", [=] { return Kvs_SetDevConfig(login, 17, 0, nullptr, 0, 0); }, false},
      {"SetConfigOverNet record", [] { return KVS_SetConfigOverNet(20, 0, nullptr, 64, 0); }, -1},
      {"SendPtzCtrl parameters", [=] { return Kvs_SendPtzCtrl(login, 0, KVS_PTZ_TILT_UP, nullptr, nullptr, 0, 0); }, false},
      {"QueryRecrodFile query", [] { return Kvs_QueryRecrodFile(nullptr, nullptr, nullptr); }, KVS_QUERY_BUSY},
      {"PlaybackByRecordFile record", [=] { return Kvs_PlaybackByRecordFile(login, 0, nullptr, 0, nullptr, nullptr); }, 0},
      {"PlaybackByRecordFile callback and user",
       [=] {
         // The record is valid here, so only the callback and user pointers are being tried.
         const int playback = Kvs_PlaybackByRecordFile(login, 0, &file, 0, nullptr, nullptr);
         if (playback != 0) Kvs_StopPlayback(playback, 0, 0);
         return playback;
       },
       kSurvives},
      {"DownLoadByRecordFile record", [=] { return Kvs_DownLoadByRecordFile(login, 0, nullptr, "/tmp/x.rec", nullptr, nullptr); }, 0},
      {"DownLoadByRecordFile path", [=] { return Kvs_DownLoadByRecordFile(login, 0, &file, nullptr, nullptr, nullptr); }, 0},
      {"PlaybackByTime callback and user",
       [=] {
         const int playback = Kvs_PlaybackByTime(login, 0, 1764576000, 1764579600, 0, nullptr, nullptr, 0, 0);
         if (playback != 0) Kvs_StopPlayback(playback, 0, 0);
         return playback;
       },
       kSurvives},
      {"SearchDevice array", [] {
         // A preset no search would report: if it is still -7 afterwards, the refused call did not
         // write the count.
         int count = -7;
         const bool found = Kvs_SearchDevice(nullptr, &count, 10);
         EXPECT_EQ(count, -7);
         return found;
       }, false},
      {"SearchDevice count", [] {
         static DevSearchInfo devices[KVS_SEARCH_MAX_DEVICES];
         return Kvs_SearchDevice(devices, nullptr, 10);
       }, false},
      {"SetMessageCallback callback and user", [] {
         Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, nullptr, nullptr);
         Kvs_SetMessageCallback(KVS_CBKIND_EVENT, nullptr, nullptr);
         // A placeholder result; the row is marked kSurvives, so it is never compared.
         return 0;
       }, kSurvives},
      {"SetDevStatusChangeCallback callback and user", [] { return KVS_SetDevStatusChangeCallback(nullptr, nullptr); }, kSurvives},
      {"MouseClick record", [=] { return KVS_MouseClick(login, nullptr); }, false},
      {"Upgrade path", [=] { return KVS_Upgrade(login, nullptr, 0, 0, 0); }, -1},
      {"InitP2PServerAddress secondary texts", [] { return KVS_InitP2PServerAddress(nullptr, 1, nullptr, nullptr, KVS_P2P_SERVER_SECONDARY); }, kSurvives},
      {"InitP2PServerAddress relay texts", [] { return KVS_InitP2PServerAddress(nullptr, 0, nullptr, nullptr, KVS_P2P_SERVER_HS_RELAY); }, false},
      {"HS_GerDevState entries", [] { return KVS_HS_GerDevState(nullptr, 3); }, KVS_DEVSTATE_RELAY_UNREACHABLE},
      {"AddPreLink device id", [] { return KVS_AddPreLink(nullptr); }, -1},
      {"LoginKvUser user", [] { return KVS_LoginKvUser(nullptr, "demo-pass"); }, false},
      {"LoginKvUser password", [] { return KVS_LoginKvUser("demo", nullptr); }, false},
      {"GetKvDevList records", [] {
         int count = -7;
         const bool listed = KVS_GetKvDevList(0, 0, 10, nullptr, &count);
         EXPECT_EQ(count, -7);
         return listed;
       }, false},
      {"GetKvDevList count", [] {
         static CloudDevInfo devices[10];
         return KVS_GetKvDevList(0, 0, 10, devices, nullptr);
       }, false},
  };
}

TEST(KvsdkNullPointers, NoExportCrashesAndRequiredOnesRefuseWithoutAVendorCall) {
  // Ends whatever an earlier test in the same process left running before the simulator is reset,
  // so the rows start from a known state.
  Kvs_UnInitSDK();
  Sim_Reset();
  ASSERT_TRUE(Kvs_InitSDK(1));
  KVS_InitP2PServerAddress("192.0.2.100", 0, "relay", "relay-pass", KVS_P2P_SERVER_HS_RELAY);  // false by design
  ASSERT_TRUE(KVS_LoginKvUser("demo", "demo-pass"));
  DevLoginInfo info{};
  int error = 0;
  const int login = Kvs_LoginDevice(kNvr, kPort, "admin", "123456", &info, &error, 0);
  // Stops the test when the login fails. With login 0, rows could get their failure value for the
  // bad login instead of the null pointer, and pass for the wrong reason.
  ASSERT_NE(login, 0);

  // The rows share one adapter and run in table order, so what one changes, such as the message
  // callbacks set to null, is still in force for those after it.
  for (const Row& row : Rows(login)) {
    // Names the row in any failure below, including those from expectations inside the closure.
    SCOPED_TRACE(row.what);
    // Cleared before each call, so the count checked afterwards covers this row alone.
    Sim_JournalClear();
    const long long answer = row.call();
    // Optional pointers may lead to real vendor calls, so neither the answer nor the journal is
    // checked.
    if (row.failure == kSurvives) continue;
    EXPECT_EQ(answer, row.failure);
    EXPECT_EQ(Sim_JournalCount(), 0) << "a vendor call for a pointer the export needs";
  }

  // The adapter still works.
  int streamError = 0;
  // A complete start, stop and logout on the original login shows that the rows did not damage it.
  // Any non-null user value would do, since OnData ignores its arguments.
  const int stream = Kvs_StartRealPlay(login, 0, 0, 0, &OnData, &info, &streamError);
  EXPECT_NE(stream, 0);
  EXPECT_TRUE(Kvs_StopRealPlay(stream, 0, 0));
  EXPECT_TRUE(Kvs_Logout(login));
  Kvs_UnInitSDK();
  // Read only after the adapter has shut down, so anything still open in the simulator, from the
  // rows or from the last stream, fails the test.
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

}  // namespace
