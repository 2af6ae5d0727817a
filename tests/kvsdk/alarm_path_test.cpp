// The alarm path: vendor alarms handed to the alarm trampoline (as NetSdkModule hands them,
// with the core as user value) and what reaches the host's MessageCallback and the core's
// alarm-state table.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "kvsdk/vendor/netsdk_types.h"
#include "kvsdk_test_support.h"

namespace {

using States = std::array<uint8_t, 32>;

struct Message {
  int login;
  int code;
  States states;
  int count;
  void* user;
};

// The host side of alarms: every MessageCallback call, in order.
struct MessageSink {
  std::mutex mutex;
  std::vector<Message> messages;

  static void KVS_CALLBACK OnMessage(int login, int code, const uint8_t* states, int count, void* user) {
    auto* sink = static_cast<MessageSink*>(user);
    Message m{login, code, {}, count, user};
    std::copy(states, states + 32, m.states.begin());
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->messages.push_back(m);
  }
};

States StatesWith(std::initializer_list<int> activeChannels) {
  States s{};
  for (int c : activeChannels) s[static_cast<size_t>(c)] = 1;
  return s;
}

bool AllZero(const AlarmStateTable& table) {
  for (const auto& block : table.blocks)
    for (uint8_t b : block)
      if (b != 0) return false;
  return true;
}

class AlarmPath : public kvsdk_test::KvsdkTest {
 protected:
  void SetUp() override {
    KvsdkTest::SetUp();
    core = kvsdk::ObtainCore();
  }
  void TearDown() override {
    core.reset();
    KvsdkTest::TearDown();
  }

  void Listen() {
    Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&MessageSink::OnMessage), &sink);
  }

  // An alarm as the vendor reports it; answers the record after the trampoline returned.
  NetAlarmInfo Raise(int login, int channel, int type, int state) {
    NetAlarmInfo record{channel, type, state};
    EXPECT_EQ(SDKKvConnect::AlarmTrampoline(login, &record, static_cast<int>(sizeof record), core.get()), 1);
    return record;
  }

  std::shared_ptr<SDKKvConnect> core;
  MessageSink sink;
};

// Every vendor alarm type maps to one message code and one block of the state table; any other
// type is dropped.
TEST_F(AlarmPath, AlarmTypesMapToMessageCodeAndBlock) {
  struct Row {
    int type;
    int code;   // -1: dropped
    int block;
  };
  const Row rows[] = {
      {1, 0, 1},   {2, 0, 1},   {4, 1, 0},   {5, 3, 2},   {6, 2, 3},   {12, 4, 4},  {11, 5, 5},
      {15, 5, 5},  {16, 5, 5},  {25, 8, 6},  {29, 11, 7}, {30, 12, 8}, {39, 13, 9}, {0, -1, 0},
      {3, -1, 0},  {7, -1, 0},  {10, -1, 0}, {13, -1, 0}, {17, -1, 0}, {40, -1, 0}, {-1, -1, 0},
  };
  Listen();
  int login = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    ++login;
    sink.messages.clear();
    Raise(login, 5, row.type, 0);
    const AlarmStateTable table = core->ReadAlarmStates(login);
    if (row.code < 0) {
      EXPECT_TRUE(sink.messages.empty());
      EXPECT_TRUE(AllZero(table));
      continue;
    }
    ASSERT_EQ(sink.messages.size(), 1u);
    const Message& m = sink.messages[0];
    EXPECT_EQ(m.login, login);
    EXPECT_EQ(m.code, row.code);
    EXPECT_EQ(m.states, StatesWith({5}));
    EXPECT_EQ(m.count, 32);
    EXPECT_EQ(m.user, &sink);
    AlarmStateTable expected;
    expected.blocks[row.block][5] = 1;
    EXPECT_EQ(std::memcmp(&table, &expected, sizeof table), 0);
  }
}

TEST_F(AlarmPath, ChannelsOutsideZeroToThirtyOneAreDropped) {
  Listen();
  for (int channel : {-1, 32, 33, 1000, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(channel);
    const NetAlarmInfo record = Raise(7, channel, 4, 0);
    EXPECT_EQ(record.state, 1);  // the active flag was written back before the channel check
  }
  EXPECT_TRUE(sink.messages.empty());
  EXPECT_TRUE(AllZero(core->ReadAlarmStates(7)));

  Raise(7, 0, 4, 0);
  Raise(7, 31, 4, 0);
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[1].states, StatesWith({0, 31}));
}

// Without a message callback the path stops at once: no report, no state kept, the vendor's
// record as it was.
TEST_F(AlarmPath, WithoutMessageCallbackNothingIsKeptOrWritten) {
  NetAlarmInfo record = Raise(7, 3, 4, 0);
  EXPECT_EQ(record.state, 0);
  EXPECT_TRUE(AllZero(core->ReadAlarmStates(7)));

  Listen();
  record = {3, 4, 0};
  EXPECT_EQ(SDKKvConnect::AlarmTrampoline(7, &record, 12, nullptr), 1);  // no core: nothing
  EXPECT_EQ(SDKKvConnect::AlarmTrampoline(7, nullptr, 12, core.get()), 1);
  EXPECT_EQ(record.state, 0);
  EXPECT_TRUE(sink.messages.empty());
}

// State word 0 means active: the flag (1 for 0, else 0) is reported and written back.
TEST_F(AlarmPath, StateWordIsReplacedByTheActiveFlag) {
  Listen();
  const struct {
    int state;
    int flag;
  } cases[] = {{0, 1}, {1, 0}, {7, 0}, {-1, 0}, {INT_MIN, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    sink.messages.clear();
    EXPECT_EQ(Raise(9, 2, 6, c.state).state, c.flag);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].states[2], c.flag);
  }
}

// States persist per login and per class: each report carries its own block only; other
// blocks keep their bytes for later reports.
TEST_F(AlarmPath, StatesPersistAcrossAlarmsPerClassAndLogin) {
  Listen();
  Raise(7, 1, 4, 0);   // motion on 1
  Raise(7, 2, 5, 0);   // video loss on 2
  Raise(7, 3, 4, 0);   // motion on 3
  Raise(8, 4, 4, 0);   // another login
  Raise(7, 1, 4, 1);   // motion on 1 ends
  ASSERT_EQ(sink.messages.size(), 5u);
  EXPECT_EQ(sink.messages[1].code, 3);
  EXPECT_EQ(sink.messages[1].states, StatesWith({2}));
  EXPECT_EQ(sink.messages[2].states, StatesWith({1, 3}));
  EXPECT_EQ(sink.messages[3].states, StatesWith({4}));
  EXPECT_EQ(sink.messages[4].states, StatesWith({3}));
  EXPECT_EQ(core->ReadAlarmStates(7).blocks[2][2], 1);
}

// Types 2 and 1 share code 0 and block 1.
TEST_F(AlarmPath, AlarmInputTypesShareOneBlock) {
  Listen();
  Raise(7, 6, 2, 0);
  Raise(7, 6, 1, 1);
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[0].code, 0);
  EXPECT_EQ(sink.messages[0].states, StatesWith({6}));
  EXPECT_EQ(sink.messages[1].code, 0);
  EXPECT_EQ(sink.messages[1].states, StatesWith({}));
}

// Once a login's states are removed (its logout), its next alarm starts from all zero.
TEST_F(AlarmPath, RemovedStatesStartAgainFromZero) {
  Listen();
  Raise(7, 1, 4, 0);
  core->RemoveAlarmStates(7);
  EXPECT_TRUE(AllZero(core->ReadAlarmStates(7)));
  Raise(7, 2, 4, 0);
  EXPECT_EQ(sink.messages.back().states, StatesWith({2}));
}

// Alarms of one login arriving on several vendor threads at once lose no update.
TEST_F(AlarmPath, ConcurrentAlarmsOfOneLoginLoseNoState) {
  Listen();
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int round = 0; round < 200; ++round) {
        NetAlarmInfo record{t * 4 + round % 4, 4, round % 8 == 3 ? 1 : 0};
        SDKKvConnect::AlarmTrampoline(7, &record, 12, core.get());
      }
    });
  for (auto& thread : threads) thread.join();
  // Each channel's last alarm (one of rounds 196 to 199) reported it active.
  const AlarmStateTable table = core->ReadAlarmStates(7);
  for (int channel = 0; channel < kThreads * 4; ++channel) EXPECT_EQ(table.blocks[0][channel], 1) << channel;
  EXPECT_EQ(sink.messages.size(), static_cast<size_t>(kThreads * 200));
}

// The host's callback runs outside every lock of the core: it may call back into the adapter.
TEST_F(AlarmPath, MessageCallbackMayCallIntoTheAdapter) {
  struct Host {
    std::shared_ptr<SDKKvConnect> core;
    int seenBlockByte = -1;
    static void KVS_CALLBACK OnMessage(int login, int, const uint8_t*, int, void* user) {
      auto* host = static_cast<Host*>(user);
      host->seenBlockByte = host->core->ReadAlarmStates(login).blocks[0][3];
      Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&Host::OnMessage), user);
    }
  } host{core};
  Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&Host::OnMessage), &host);
  Raise(7, 3, 4, 0);
  EXPECT_EQ(host.seenBlockByte, 1);
}

}  // namespace
