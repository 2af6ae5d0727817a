// Alarms from the simulated devices to the host's MessageCallback, the callback rules of
// Kvs_SetMessageCallback, and setting a device's clock.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "hc_fixture.h"
#include "tests/common/fake_clock.h"
#include "tests/common/portable_test.h"

namespace {

using hctest::Journal;
using Lines = std::vector<std::string>;

struct Message {
  int login;
  int code;
  std::array<uint8_t, KVS_MSG_CHANNEL_COUNT> states;
  int stateCount;
  void* user;
};

struct Messages {
  std::mutex mutex;
  std::vector<Message> received;

  static void KVS_CALLBACK OnMessage(int login, int code, const uint8_t* states, int stateCount, void* user) {
    auto* self = static_cast<Messages*>(user);
    Message m{login, code, {}, stateCount, user};
    std::copy(states, states + KVS_MSG_CHANNEL_COUNT, m.states.begin());
    std::lock_guard<std::mutex> lock(self->mutex);
    self->received.push_back(m);
  }
  std::vector<Message> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(received);
  }
};

void Register(Messages* messages) {
  Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, messages ? reinterpret_cast<KvsAnyCallback>(&Messages::OnMessage) : nullptr,
                         messages);
}

class Alarms : public hctest::Adapter {
 protected:
  void SetUp() override {
    hctest::Adapter::SetUp();
    ASSERT_EQ(Login(), 1000);
    Register(&messages);
    Sim_JournalClear();
  }
  // Raises an alarm from the NVR and waits until the library has delivered it.
  static int Raise(int kind, int channel, int type, int state, const char* address = hctest::kNvr) {
    int result = Sim_RaiseAlarmKind(address, kind, channel, type, state);
    Sim_WaitRaised();
    return result;
  }
  Messages messages;
};

TEST_F(Alarms, VendorAlarmsBecomeMessageCodesAndChannelStates) {
  const int kOtherCommand = 0x1234;
  const struct {
    const char* what;
    int kind, channel, type, state;
    int code;
    int setByte, setValue;  // -1: all 32 bytes 0
  } cases[] = {
      {"V30 motion on the second channel", COMM_ALARM_V30, 1, 3, 1, KVS_MSG_MOTION, 1, 1},
      {"V30 video loss on channel 32", COMM_ALARM_V30, 31, 2, 1, KVS_MSG_VIDEO_LOSS, 31, 1},
      {"V30 tampering", COMM_ALARM_V30, 4, 6, 1, KVS_MSG_VIDEO_TAMPER, 4, 1},
      {"V30 unknown alarm type", COMM_ALARM_V30, 0, 9, 1, KVS_MSG_ALARM_INPUT, 0, 1},
      {"V30 channel 41 is beyond the 32 bytes", COMM_ALARM_V30, 40, 3, 1, KVS_MSG_MOTION, -1, 0},
      {"disk full", COMM_ALARM, 0, 1, 1, KVS_MSG_ALARM_INPUT, 0, 1},
      {"disk error", COMM_ALARM, 2, 5, 1, KVS_MSG_ALARM_INPUT, 2, 1},
      {"dwChannel 300", COMM_ALARM, 0, 3, 300, KVS_MSG_MOTION, -1, 0},
      {"dwChannel 255 on channel 16", COMM_ALARM, 15, 0, 255, KVS_MSG_ALARM_INPUT, 15, 255},
      {"an unrelated command", kOtherCommand, 2, 3, 1, KVS_MSG_ALARM_INPUT, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Raise(c.kind, c.channel, c.type, c.state), 0);
    std::vector<Message> got = messages.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].login, 1000);
    EXPECT_EQ(got[0].code, c.code);
    EXPECT_EQ(got[0].stateCount, 32);
    EXPECT_EQ(got[0].user, &messages);
    std::array<uint8_t, KVS_MSG_CHANNEL_COUNT> want{};
    if (c.setByte >= 0) want[static_cast<size_t>(c.setByte)] = static_cast<uint8_t>(c.setValue);
    EXPECT_EQ(got[0].states, want);
  }
  EXPECT_EQ(Journal(), Lines{});  // the alarm path calls nothing in the library
}

// The vendor delivers to both alarm channels; both messages go to the lower login id.
TEST_F(Alarms, TwoLoginsToOneAddressReportUnderTheLowerLoginId) {
  ASSERT_EQ(Login(), 1001);
  ASSERT_EQ(Raise(COMM_ALARM_V30, 0, 3, 1), 0);
  std::vector<Message> got = messages.Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].login, 1000);
  EXPECT_EQ(got[1].login, 1000);
  ASSERT_TRUE(Kvs_Logout(1000));
  ASSERT_EQ(Raise(COMM_ALARM_V30, 0, 3, 1), 0);
  got = messages.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].login, 1001);
}

// Found by the chaos run (an alarm under a login number never given): a login's alarm channel
// is open, and its record known to the message path, before the login is done; a shut-down
// beginning then undoes it, after an alarm had reached the host under its number. Alarms of a
// login now reach the host only once the login has succeeded. Here the second login is held in
// its last vendor call while its device raises an alarm.
TEST_F(Alarms, NoAlarmReachesTheHostUnderALoginThatHasNotSucceeded) {
  constexpr const char* kIpc = "192.0.2.21";
  Sim_HoldNext("NET_DVR_SetDVRMessageCallBack");
  std::atomic<int> second{-1};
  std::thread login([&] { second = Login(kIpc); });
  ASSERT_EQ(Sim_WaitHeld(5000), 1);
  const int raised = Raise(COMM_ALARM_V30, 0, 3, 1, kIpc);
  Sim_ReleaseHeld();
  login.join();
  ASSERT_EQ(raised, 0);
  EXPECT_TRUE(messages.Take().empty()) << "an alarm under a login whose start had not succeeded";
  ASSERT_EQ(second.load(), 1001);
  ASSERT_EQ(Raise(COMM_ALARM_V30, 0, 3, 1, kIpc), 0);
  std::vector<Message> got = messages.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].login, 1001);
}

// A device the adapter did not log in to (here: logged in to the library directly).
TEST_F(Alarms, AlarmsFromAnAddressWithoutALoginAreDropped) {
  NET_DVR_DEVICEINFO_V30 info{};
  LONG direct = NET_DVR_Login_V30("192.0.2.21", 8000, "admin", "12345", &info);
  ASSERT_GE(direct, 0);
  ASSERT_GE(NET_DVR_SetupAlarmChan(direct), 0);
  ASSERT_EQ(Raise(COMM_ALARM_V30, 0, 3, 1, "192.0.2.21"), 0);  // delivered by the library
  EXPECT_TRUE(messages.Take().empty());
  ASSERT_EQ(Raise(COMM_ALARM_V30, 0, 3, 1), 0);
  EXPECT_EQ(messages.Take().size(), 1u);
}

TEST_F(Alarms, ANullCallbackStopsTheLibraryUntilTheNextLoginWhichHcsdkThenDrops) {
  Register(nullptr);
  EXPECT_EQ(Journal(), Lines{"NET_DVR_SetDVRMessageCallBack(null, null) -> 1"});
  EXPECT_EQ(Raise(COMM_ALARM_V30, 0, 3, 1), -1);  // the library has nobody to deliver to
  ASSERT_EQ(Login(), 1001);
  EXPECT_EQ(Raise(COMM_ALARM_V30, 0, 3, 1), 0);  // delivered again, and dropped by hcsdk
  EXPECT_TRUE(messages.Take().empty());
  Register(&messages);  // no vendor call for a callback that is set
  EXPECT_EQ(Raise(COMM_ALARM_V30, 0, 3, 1), 0);
  EXPECT_EQ(messages.Take().size(), 2u);  // both logins' alarm channels
}

TEST_F(Alarms, OtherKindsChangeNothingAndTheEventCallbackIsNeverCalled) {
  Messages other;
  Kvs_SetMessageCallback(1, reinterpret_cast<KvsAnyCallback>(&Messages::OnMessage), &other);
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, reinterpret_cast<KvsAnyCallback>(&Messages::OnMessage), &other);
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, nullptr, nullptr);
  EXPECT_EQ(Journal(), Lines{});
  ASSERT_EQ(Raise(COMM_ALARM_V30, 0, 3, 1), 0);
  EXPECT_EQ(messages.Take().size(), 1u);
  EXPECT_TRUE(other.Take().empty());
}

TEST_F(Alarms, SynDeviceTimeSetsTheDeviceClockToTheComputersTime) {
  ASSERT_EQ(Sim_DeviceSet(hctest::kNvr, "clock-offset", "-7200"), 0);
  EXPECT_TRUE(Kvs_SynDeviceTime(1000));
  char offset[32] = {};
  ASSERT_EQ(Sim_DeviceGet(hctest::kNvr, "clock-offset", offset, sizeof offset), 0);
  EXPECT_LE(std::abs(std::atol(offset)), 2L) << offset;
  Lines journal = Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].rfind("NET_DVR_SetDVRConfig(0, 119, 0, {20", 0), 0u) << journal[0];
  EXPECT_NE(journal[0].find("}, 24) -> 1"), std::string::npos) << journal[0];

  Sim_JournalClear();
  EXPECT_FALSE(Kvs_SynDeviceTime(1001));  // not bound
  EXPECT_FALSE(Kvs_SynDeviceTime(0));
  EXPECT_EQ(Journal(), Lines{});
  Sim_FaultNext("NET_DVR_SetDVRConfig", 0);
  EXPECT_FALSE(Kvs_SynDeviceTime(1000));
}

// The clock is read in 64 bits: past 2038-01-19 (where a 32-bit time_t ends) the device clock is
// still set to the computer's local time.
TEST_F(Alarms, SynDeviceTimeSetsTheComputersTimeAfter2038) {
  kvstest::SetTz(kvstest::TzValue("Asia/Shanghai"));
  for (const kvstest::ClockAfter2038& at : kvstest::kClocksAfter2038) {
    SCOPED_TRACE(at.shanghai);
    const kvstest::FakeClock clock(at.utc);
    Sim_JournalClear();
    EXPECT_TRUE(Kvs_SynDeviceTime(1000));
    EXPECT_EQ(Journal(), Lines{"NET_DVR_SetDVRConfig(0, 119, 0, {" + std::string(at.shanghai) + "}, 24) -> 1"});
    char offset[32] = {};
    ASSERT_EQ(Sim_DeviceGet(hctest::kNvr, "clock-offset", offset, sizeof offset), 0);
    EXPECT_LE(std::llabs(std::atoll(offset) - (at.utc - static_cast<long long>(std::time(nullptr)))), 2) << offset;
  }
}

}  // namespace
