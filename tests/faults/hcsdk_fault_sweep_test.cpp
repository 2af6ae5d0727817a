// The fault sweep of hcsdk's multi-step operations over the HCNetSDK stand-in: start-up,
// login (with every vendor error code the login table names), logout, live view start and
// stop, and the PTZ cruise operations. One row per operation; one rule per vendor call.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "contract/kvs_exports.h"
#include "fault_sweep.h"
#include "hcsdk/vendor/hcnetsdk.h"

namespace {

using namespace std::chrono_literals;
using sweep::Effect;
using sweep::Injection;
using sweep::Operation;
using sweep::Outcome;
using sweep::Rule;
using sweep::Step;

constexpr const char* kNvr = "192.0.2.20";  // 8 IP channels from device channel 33
constexpr int kPort = 8000;
constexpr int kFirstLogin = 1000;
constexpr int kFirstStream = 1001;
constexpr uint8_t kHostFill = 0xA5;
constexpr int kErrorFill = 0x5A5A5A5A;

// A host receiver that only counts; the sweep needs to know that a stream still delivers.
std::atomic<int> s_blocks{0};
void KVS_CALLBACK CountBlock(int, int, const uint8_t*, int, void*) { ++s_blocks; }

bool WaitForBlocks(int more) {
  const int target = s_blocks.load() + more;
  for (int i = 0; i < 500 && s_blocks.load() < target; ++i) std::this_thread::sleep_for(10ms);
  return s_blocks.load() >= target;
}

int Login(const char* password = "12345") {
  DevLoginInfo info{};
  int error = 0;
  return Kvs_LoginDevice(kNvr, kPort, "admin", password, &info, &error, 0);
}

int StartStream(int channel) {
  int error = 0;
  return Kvs_StartRealPlay(kFirstLogin, channel, KVS_STREAM_MAIN, 0, &CountBlock, &s_blocks, &error);
}

void Init() { ASSERT_TRUE(Kvs_InitSDK(4)); }
void InitAndLogin() {
  Init();
  ASSERT_EQ(Login(), kFirstLogin);
}
void InitLoginAndStream() {
  InitAndLogin();
  ASSERT_EQ(StartStream(0), kFirstStream);
}

void Nothing(const Outcome&) {}
void Logout(const Outcome&) { Kvs_Logout(kFirstLogin); }
void StopAndLogout(const Outcome&) {
  Kvs_StopRealPlay(kFirstStream, 0, 0);
  Kvs_Logout(kFirstLogin);
}

PtzParam CruisePoint(int route, int preset, int dwell, int speed, int index) {
  PtzParam p{};
  p.route = route;
  p.speedOrPreset = preset;
  p.dwellTime = dwell;
  p.pointSpeed = speed;
  p.pointIndex = index;
  return p;
}

// ---- The operations -------------------------------------------------------------------------

Outcome RunInit() {
  Outcome o;
  o.answer = Kvs_InitSDK(7);
  return o;
}

// Login with a filled DevLoginInfo and error slot: what the adapter writes shows in hostAfter.
Outcome RunLogin(const char* password) {
  DevLoginInfo info;
  std::memset(&info, kHostFill, sizeof info);
  int error = kErrorFill;
  Outcome o;
  sweep::Append(o.hostBefore, info);
  sweep::Append(o.hostBefore, error);
  o.answer = Kvs_LoginDevice(kNvr, kPort, "admin", password, &info, &error, 0);
  sweep::Append(o.hostAfter, info);
  sweep::Append(o.hostAfter, error);
  return o;
}

int ErrorOf(const Outcome& o) {
  int error = 0;
  std::memcpy(&error, o.hostAfter.data() + sizeof(DevLoginInfo), sizeof error);
  return error;
}

// A refused login: 0, the host code of the vendor's error in the error slot, DevLoginInfo as
// the host left it, nothing open.
void ExpectRefusedLogin(const Step&, const Injection& injection, const Outcome&, const Outcome& faulted) {
  EXPECT_EQ(faulted.answer, 0);
  EXPECT_EQ(ErrorOf(faulted), injection.expected);
  EXPECT_TRUE(std::equal(faulted.hostBefore.begin(), faulted.hostBefore.begin() + sizeof(DevLoginInfo),
                         faulted.hostAfter.begin()))
      << "DevLoginInfo written by a refused login";
  EXPECT_EQ(Sim_OpenTotal(), 0) << "a refused login left something open";
}

// The vendor codes of the login table and one it does not name, with the host code each gives.
const std::vector<Injection> kLoginRefusals = {
    {-1, NET_DVR_PASSWORD_ERROR, KVS_ERR_BAD_PASSWORD},     {-1, NET_DVR_NETWORK_FAIL_CONNECT, KVS_ERR_CONNECT_FAILED},
    {-1, NET_DVR_NETWORK_RECV_TIMEOUT, KVS_ERR_TIMEOUT},    {-1, NET_DVR_DEVICE_BUSY, KVS_ERR_DEVICE_BUSY},
    {-1, NET_DVR_USER_NOT_EXIST, KVS_ERR_NO_SUCH_USER},     {-1, NET_DVR_USER_LOCKED, KVS_ERR_USER_LOCKED},
    {-1, 99, 99},
};

// NET_DVR_GetLastError of a refused login answering each code itself.
const std::vector<Injection> kLastErrors = {
    {NET_DVR_NETWORK_FAIL_CONNECT, 0, KVS_ERR_CONNECT_FAILED},
    {NET_DVR_DEVICE_BUSY, 0, KVS_ERR_DEVICE_BUSY},
    {NET_DVR_USER_LOCKED, 0, KVS_ERR_USER_LOCKED},
    {12345, 0, 12345},
};

// Logout, then a second logout of the same handle: false without a vendor call whatever the
// first answered, because the handle is no longer bound.
Outcome RunLogout() {
  Outcome o;
  o.answer = Kvs_Logout(kFirstLogin);
  const int calls = Sim_JournalCount();
  const bool again = Kvs_Logout(kFirstLogin);
  sweep::Append(o.hostAfter, again);
  sweep::Append(o.hostAfter, Sim_JournalCount() - calls);
  o.hostBefore = o.hostAfter;
  return o;
}

void ExpectFailedLogout(const Step&, const Injection&, const Outcome& clean, const Outcome& faulted) {
  EXPECT_EQ(faulted.answer, 0);
  EXPECT_EQ(faulted.hostAfter, clean.hostAfter) << "the handle must be gone after a failed logout too";
}

Outcome RunStartStream() {
  int error = kErrorFill;
  Outcome o;
  sweep::Append(o.hostBefore, error);
  o.answer = Kvs_StartRealPlay(kFirstLogin, 2, KVS_STREAM_SUB, 0, &CountBlock, &s_blocks, &error);
  sweep::Append(o.hostAfter, error);
  return o;
}

void ExpectRefusedStream(const Step&, const Injection&, const Outcome&, const Outcome& faulted) {
  EXPECT_EQ(faulted.answer, 0);
  int error = 0;
  std::memcpy(&error, faulted.hostAfter.data(), sizeof error);
  EXPECT_EQ(error, KVS_ERR_LIVE_REFUSED);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.stream"), 0) << "a refused live view left a stream open";
}

void UndoStart(const Outcome& o) {
  if (o.answer != 0) Kvs_StopRealPlay(static_cast<int>(o.answer), 0, 0);
  Kvs_Logout(kFirstLogin);
}

Outcome RunStopStream() {
  EXPECT_TRUE(WaitForBlocks(1));
  Outcome o;
  o.answer = Kvs_StopRealPlay(kFirstStream, 0, 0);
  return o;
}

// A stop the vendor refused leaves the view as it was: it still delivers, and the next stop
// closes it.
void ExpectFailedStop(const Step&, const Injection&, const Outcome&, const Outcome& faulted) {
  EXPECT_EQ(faulted.answer, 0);
  EXPECT_TRUE(WaitForBlocks(2)) << "the view stopped delivering after a refused stop";
  EXPECT_TRUE(Kvs_StopRealPlay(kFirstStream, 0, 0)) << "the view could not be stopped again";
}

Outcome RunAddCruisePoint() {
  PtzParam param = CruisePoint(2, 5, 10, 20, 1);
  Outcome o;
  sweep::Append(o.hostBefore, param);
  o.answer = Kvs_SendPtzCtrl(kFirstLogin, 0, KVS_PTZ_ADD_CRUISE_POINT, &param, nullptr, 0, 0);
  sweep::Append(o.hostAfter, param);
  return o;
}

// Three points on route 1 and one on route 3 of host channel 0, then the read-out.
void SetUpCruises() {
  InitLoginAndStream();
  for (const PtzParam& p : {CruisePoint(1, 4, 5, 6, 0), CruisePoint(1, 7, 8, 9, 1), CruisePoint(1, 10, 11, 12, 2),
                            CruisePoint(3, 2, 3, 4, 0)}) {
    PtzParam copy = p;
    ASSERT_TRUE(Kvs_SendPtzCtrl(kFirstLogin, 0, KVS_PTZ_ADD_CRUISE_POINT, &copy, nullptr, 0, 0));
  }
}

constexpr uint8_t kRouteFill = 0x5C;

Outcome RunReadCruises() {
  std::vector<CruiseRoute> routes(KVS_CRUISE_ROUTE_COUNT);
  std::memset(routes.data(), kRouteFill, routes.size() * sizeof(CruiseRoute));
  PtzParam param{};
  Outcome o;
  o.hostBefore.assign(reinterpret_cast<uint8_t*>(routes.data()),
                      reinterpret_cast<uint8_t*>(routes.data() + routes.size()));
  o.answer = Kvs_SendPtzCtrl(kFirstLogin, 0, KVS_PTZ_READ_CRUISES, &param, routes.data(), 0, 0);
  o.hostAfter.assign(reinterpret_cast<uint8_t*>(routes.data()),
                     reinterpret_cast<uint8_t*>(routes.data() + routes.size()));
  return o;
}

// A route whose query failed: the read-out answers false, that route's entry keeps what the
// host put there and every other route is filled as in the clean run.
void ExpectFailedRoute(const Step& step, const Injection&, const Outcome& clean, const Outcome& faulted) {
  EXPECT_EQ(faulted.answer, 0) << "a read-out with a route that did not answer reported success";
  const size_t size = sizeof(CruiseRoute);
  for (int r = 1; r <= KVS_CRUISE_ROUTE_COUNT; ++r) {
    const size_t at = static_cast<size_t>(r - 1) * size;
    const auto& expected = r == step.nth ? faulted.hostBefore : clean.hostAfter;
    EXPECT_TRUE(std::equal(expected.begin() + static_cast<std::ptrdiff_t>(at),
                           expected.begin() + static_cast<std::ptrdiff_t>(at + size),
                           faulted.hostAfter.begin() + static_cast<std::ptrdiff_t>(at)))
        << "route " << r;
  }
}

// ---- Playback, download and record query ------------------------------------------------------

// 2026-12-01 08:00 local time: the first recorded hour of the built-in devices, channel 0.
int32_t RecordedFrom() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 1;
  t.tm_hour = 8;
  t.tm_isdst = -1;
  return static_cast<int32_t>(std::mktime(&t));
}

RecordFileInfo RecordedFile() {
  RecordFileInfo file{};
  std::snprintf(file.fileName, sizeof file.fileName, "%s", "hcnvr_ch01_20261201080000.rec");
  file.fileSize = 64 * 1024 * 1024 + 8 * 4096;
  return file;
}

std::atomic<int> s_playBlocks{0};
void KVS_CALLBACK CountPlayBlock(int, int, const uint8_t*, int, void*) { ++s_playBlocks; }
std::atomic<int> s_progress{0};
void KVS_CALLBACK CountProgress(int, int, int, void*) { ++s_progress; }

const std::string& DownloadPath() {
  static const std::string path = [] {
    char templ[] = "/tmp/hcsdk-sweep-XXXXXX";
    const char* made = mkdtemp(templ);
    return std::string(made != nullptr ? made : "/tmp") + "/download.rec";
  }();
  return path;
}

// A started playback or download delivers; one that answered 0 left nothing open.
Outcome RunPlayback(bool byTime) {
  const int before = s_playBlocks.load();
  Outcome o;
  if (byTime) {
    const int32_t from = RecordedFrom();
    o.answer = Kvs_PlaybackByTime(kFirstLogin, 0, from, from + 3600, 0, &CountPlayBlock, nullptr, 0, 0);
  } else {
    RecordFileInfo file = RecordedFile();
    o.answer = Kvs_PlaybackByRecordFile(kFirstLogin, 0, &file, 0, &CountPlayBlock, nullptr);
  }
  if (o.answer != 0) {
    for (int i = 0; i < 300 && s_playBlocks.load() < before + 2; ++i) std::this_thread::sleep_for(10ms);
    sweep::Append(o.hostAfter, s_playBlocks.load() >= before + 2);
  }
  o.hostBefore = o.hostAfter;
  return o;
}

Outcome RunDownload() {
  const int before = s_progress.load();
  RecordFileInfo file = RecordedFile();
  Outcome o;
  o.answer = Kvs_DownLoadByRecordFile(kFirstLogin, 0, &file, DownloadPath().c_str(), &CountProgress, nullptr);
  if (o.answer != 0) {
    for (int i = 0; i < 300 && s_progress.load() < before + 2; ++i) std::this_thread::sleep_for(10ms);
    sweep::Append(o.hostAfter, s_progress.load() >= before + 2);
  }
  o.hostBefore = o.hostAfter;
  return o;
}

void UndoPlayback(const Outcome& o) {
  if (o.answer != 0) Kvs_StopPlayback(static_cast<int>(o.answer), 0, 0);
  Kvs_Logout(kFirstLogin);
}
void UndoDownload(const Outcome& o) {
  if (o.answer != 0) Kvs_StopDownLoad(static_cast<int>(o.answer), 0, 0);
  Kvs_Logout(kFirstLogin);
  std::remove(DownloadPath().c_str());
}

// A playback or download whose transfer could not be started would never deliver: refused,
// and nothing of it left open.
void ExpectRefusedTransfer(const Step&, const Injection&, const Outcome&, const Outcome& faulted) {
  EXPECT_EQ(faulted.answer, 0) << "a transfer that does not run was reported started";
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.playback") + Sim_OpenCount("HCNetSDK.download"), 0);
}

// A record query: started, then called back once on the query worker.
struct QueryResult {
  std::mutex mutex;
  int calls = 0;
  int count = -2;
};
QueryResult s_query;
void KVS_CALLBACK OnQuery(const RecordFileInfo*, int count, void*) {
  std::lock_guard<std::mutex> lock(s_query.mutex);
  ++s_query.calls;
  s_query.count = count;
}

Outcome RunQuery() {
  {
    std::lock_guard<std::mutex> lock(s_query.mutex);
    s_query.calls = 0;
    s_query.count = -2;
  }
  RecordQuery query{};
  query.loginHandle = kFirstLogin;
  query.hostTag = 7;
  query.channel = 0;
  query.startTime = RecordedFrom() - 8 * 3600;
  query.endTime = RecordedFrom() + 16 * 3600;
  query.capacity = 60;
  Outcome o;
  const int started = Kvs_QueryRecrodFile(&query, &OnQuery, nullptr);
  int calls = 0, count = -2;
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(s_query.mutex);
      calls = s_query.calls;
      count = s_query.count;
    }
    if (calls > 0) break;
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(20ms);  // a second callback would come now
  {
    std::lock_guard<std::mutex> lock(s_query.mutex);
    calls = s_query.calls;
  }
  o.answer = count;
  sweep::Append(o.hostAfter, started);
  sweep::Append(o.hostAfter, calls);
  o.hostBefore = o.hostAfter;
  return o;
}

// A query the device refused: started, called back once with -1.
void ExpectFailedQuery(const Step&, const Injection&, const Outcome& clean, const Outcome& faulted) {
  EXPECT_EQ(faulted.answer, KVS_QUERY_FAILED) << "a failed search was reported as a list";
  EXPECT_EQ(faulted.hostAfter, clean.hostAfter) << "started once, called back once";
}

// A search that ended early: what was found before is delivered (a failure before the first
// file is a failed query).
void ExpectEarlyEnd(const Step& step, const Injection& injection, const Outcome& clean, const Outcome& faulted) {
  EXPECT_EQ(faulted.hostAfter, clean.hostAfter) << "started once, called back once";
  int filesBefore = 0;
  for (int i = 0; i < step.index; ++i)
    filesBefore += sweep::OperationOf(clean.journal[static_cast<size_t>(i)]) == "NET_DVR_FindNextFile_V30" &&
                           clean.journal[static_cast<size_t>(i)].size() >= 7 &&
                           clean.journal[static_cast<size_t>(i)].compare(clean.journal[static_cast<size_t>(i)].size() - 7,
                                                                         7, "-> 1000") == 0
                       ? 1
                       : 0;
  const bool failure = injection.expected == 1;
  EXPECT_EQ(faulted.answer, failure && filesBefore == 0 ? KVS_QUERY_FAILED : filesBefore);
}

std::vector<Operation> Operations() {
  const auto shutDown = [] { Kvs_UnInitSDK(); };
  return {
      {"InitSDK", [] {}, RunInit, Nothing, shutDown, 0,
       {sweep::Fails("NET_DVR_Init", {{0}}),
        sweep::Ignored("NET_DVR_SetConnectTime", {{0}}),
        sweep::Ignored("NET_DVR_SetReconnect", {{0}})}},

      {"LoginDevice", Init, [] { return RunLogin("12345"); },
       [](const Outcome& o) {
         if (o.answer != 0) Kvs_Logout(static_cast<int>(o.answer));
       },
       shutDown, 0,
       {sweep::Custom("NET_DVR_Login_V30", kLoginRefusals, ExpectRefusedLogin),
        sweep::Ignored("NET_DVR_SetupAlarmChan", {{-1}}),
        sweep::Ignored("NET_DVR_SetDVRMessageCallBack", {{0}})}},

      {"LoginDevice refused", Init, [] { return RunLogin("wrong"); }, Nothing, shutDown, 0,
       {sweep::Custom("NET_DVR_Login_V30", kLoginRefusals, ExpectRefusedLogin),
        sweep::Custom("NET_DVR_GetLastError", kLastErrors, ExpectRefusedLogin)}},

      // A logout the vendor refuses still gives the handle up (the host cannot name it again);
      // the vendor's session then stays until Kvs_UnInitSDK.
      {"Logout", InitAndLogin, RunLogout, Nothing, shutDown, 0,
       {sweep::Ignored("NET_DVR_CloseAlarmChan", {{0}}),
        sweep::Custom("NET_DVR_Logout", {{0}}, ExpectFailedLogout, 1)}},

      {"StartRealPlay", InitAndLogin, RunStartStream, UndoStart, shutDown, 0,
       {sweep::Custom("NET_DVR_RealPlay_V30", {{-1}}, ExpectRefusedStream)}},

      {"StopRealPlay", InitLoginAndStream, RunStopStream, Logout, shutDown, 0,
       {sweep::Custom("NET_DVR_StopRealPlay", {{0}}, ExpectFailedStop)}},

      // Adding a cruise point is three vendor steps: the point, its dwell, its speed.
      {"PTZ add cruise point", InitLoginAndStream, RunAddCruisePoint, StopAndLogout, shutDown, 0,
       {sweep::Fails("NET_DVR_PTZCruise", {{0}})}},

      {"PTZ cruise read-out", SetUpCruises, RunReadCruises, StopAndLogout, shutDown, 0,
       {sweep::Custom("NET_DVR_GetPTZCruise", {{0}}, ExpectFailedRoute)}},

      {"playback by file", InitAndLogin, [] { return RunPlayback(false); }, UndoPlayback, shutDown, 0,
       {sweep::Fails("NET_DVR_PlayBackByName", {{-1}}),
        sweep::Custom("NET_DVR_SetPlayDataCallBack_V40", {{0}}, ExpectRefusedTransfer),
        sweep::Custom("NET_DVR_PlayBackControl_V40", {{0}}, ExpectRefusedTransfer)}},
      {"playback by time", InitAndLogin, [] { return RunPlayback(true); }, UndoPlayback, shutDown, 0,
       {sweep::Fails("NET_DVR_PlayBackByTime", {{-1}}),
        sweep::Custom("NET_DVR_SetPlayDataCallBack_V40", {{0}}, ExpectRefusedTransfer),
        sweep::Custom("NET_DVR_PlayBackControl_V40", {{0}}, ExpectRefusedTransfer)}},
      // The progress polls are the download worker's; their number depends on timing.
      {"download by file", InitAndLogin, RunDownload, UndoDownload, shutDown, 0,
       {sweep::Fails("NET_DVR_GetFileByName", {{-1}}),
        sweep::Custom("NET_DVR_PlayBackControl", {{0}}, ExpectRefusedTransfer)},
       {"NET_DVR_GetDownloadPos"}},
      {"record query", InitAndLogin, RunQuery, Logout, shutDown, 0,
       {sweep::Custom("NET_DVR_FindFile", {{-1}}, ExpectFailedQuery),
        sweep::Ignored("NET_DVR_GetLastError", {{0}}),
        // expected 1: the answer is a failure of the search, 0: the end of the list.
        sweep::Custom("NET_DVR_FindNextFile_V30", {{-1, 0, 1}, {NET_DVR_FILE_EXCEPTION, 0, 1}, {NET_DVR_NOMOREFILE, 0, 0}},
                      ExpectEarlyEnd),
        // A search the library refuses to close stays open there until Kvs_UnInitSDK.
        sweep::Custom("NET_DVR_FindClose_V30", {{0}},
                      [](const Step&, const Injection&, const Outcome& clean, const Outcome& faulted) {
                        EXPECT_EQ(faulted.answer, clean.answer);
                        EXPECT_EQ(faulted.hostAfter, clean.hostAfter);
                      },
                      1)}},
  };
}

class HcsdkFaultSweep : public ::testing::TestWithParam<Operation> {};

TEST_P(HcsdkFaultSweep, EveryVendorCallFailingInTurn) { sweep::Sweep(GetParam()); }

std::string NameOf(const ::testing::TestParamInfo<Operation>& info) {
  std::string name;
  for (char c : info.param.name)
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Operations, HcsdkFaultSweep, ::testing::ValuesIn(Operations()), NameOf);

// Prints the figures of the whole program once every sweep has run.
class FiguresPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("sweep figures: hcsdk: operations=%ld runs=%ld faults=%ld\n", sweep::Totals().operations.load(),
                sweep::Totals().runs.load(), sweep::Totals().faults.load());
  }
};
const auto* const s_figures = ::testing::AddGlobalTestEnvironment(new FiguresPrinter);

}  // namespace
