// kvsdk given host inputs that are not what the interface expects: configuration ids outside
// the table, channels, kinds and sub-modes outside what an id accepts, missing records and
// condition blocks, negative and huge waits, handles never handed out, over-long and invalid
// texts, unknown login types and callback kinds, null callbacks and user values. Each row gets
// its documented answer or a clean failure and makes the vendor calls the row says; values that
// kvsdk hands to the vendor unchanged must come back as the vendor's answer. Afterwards the
// registered callbacks are those the host registered, and nothing stays open in the stand-ins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "contract/kvs_exports.h"
#include "sim/core/sim_control.h"
#include "tests/faults/config_record_sizes.h"
#include "tests/stress/stress_support.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kNvr = "192.0.2.10";
constexpr int kPort = 6036;
constexpr uint8_t kFill = 0xC3;
constexpr int kErrorFill = 0x5A5A5A5A;
// The answer a row expects when the adapter hands the value to the vendor: the result of the
// last vendor call.
constexpr long long kVendorAnswer = LLONG_MIN;
// Any answer, for exports whose answer the vendor decides and whose result type the journal
// does not carry as the export returns it.
constexpr long long kAnyAnswer = LLONG_MIN + 1;

struct Row {
  std::string what;
  std::function<long long()> call;
  long long answer;
  int vendorCalls;  // -1: as the vendor library needs
};

std::atomic<int> s_queryCalls{0};
std::atomic<int> s_queryCount{-2};
void KVS_CALLBACK OnQuery(const RecordFileInfo*, int count, void*) {
  s_queryCount = count;
  ++s_queryCalls;
}

long long LastResult() {
  const int n = Sim_JournalCount();
  if (n == 0) return LLONG_MAX;
  std::string line(static_cast<size_t>(Sim_JournalLine(n - 1, nullptr, 0)) + 1, '\0');
  Sim_JournalLine(n - 1, line.data(), static_cast<int>(line.size()));
  return std::stoll(line.substr(line.rfind(" -> ") + 4));
}

// A host record of exactly its documented size, filled, that a refused call must leave alone.
struct Record {
  std::vector<uint8_t> bytes;
  explicit Record(size_t size) : bytes(size == 0 ? 1 : size, kFill) {}
  bool Untouched() const {
    for (uint8_t b : bytes)
      if (b != kFill) return false;
    return true;
  }
};

size_t SizeOf(int id, bool write, int channel = 0) {
  return kvs_test::ConfigRecordSize(id, write ? kvs_test::ConfigDirection::kSet : kvs_test::ConfigDirection::kGet,
                                    channel);
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  auto add = [&](std::string what, std::function<long long()> call, long long answer, int vendorCalls) {
    rows.push_back({std::move(what), std::move(call), answer, vendorCalls});
  };
  // Static: the rows keep pointers into them until the table has run.
  static const std::string longText(5000, 'x');
  static const std::string notUtf8 = "\xff\xfe\xc3\x28 \xed\xa0\x80";

  // Configuration ids outside the table: false, no vendor call, the record untouched.
  for (int id : {-1, 0, 3, 30, 60, 100, 151, 159, 170, 1000, INT_MAX, INT_MIN}) {
    const std::string n = std::to_string(id);
    add("GetDevConfig id " + n,
        [=] {
          Record r(4096);
          bool ok = Kvs_GetDevConfig(1, id, 0, nullptr, r.bytes.data(), 0, 0, 0);
          EXPECT_TRUE(r.Untouched());
          return ok;
        },
        false, 0);
    add("SetDevConfig id " + n,
        [=] {
          Record r(4096);
          return Kvs_SetDevConfig(1, id, 0, r.bytes.data(), 0, 0);
        },
        false, 0);
  }
  // The ids that place a single channel by its number take only -1 and 0..63.
  for (int id : {43, 44, 50, 61, 63, 64, 65, 101}) {
    for (int channel : {-2, 64, 65, 1000, INT_MAX, INT_MIN}) {
      const std::string what = "id " + std::to_string(id) + " channel " + std::to_string(channel);
      add("GetDevConfig " + what,
          [=] {
            Record r(SizeOf(id, false));
            bool ok = Kvs_GetDevConfig(1, id, channel, nullptr, r.bytes.data(), 0, 0, 0);
            EXPECT_TRUE(r.Untouched());
            return ok;
          },
          false, 0);
      add("SetDevConfig " + what,
          [=] {
            Record r(SizeOf(id, true));
            return Kvs_SetDevConfig(1, id, channel, r.bytes.data(), 0, 0);
          },
          false, 0);
    }
  }
  // Kinds: id 63 takes 0..2, ids 64 and 65 only 0.
  for (auto [id, kind] : std::vector<std::pair<int, int>>{
           {63, -1}, {63, 3}, {63, INT_MAX}, {63, INT_MIN}, {64, 1}, {64, -1}, {65, 1}, {65, INT_MAX}}) {
    const std::string what = "id " + std::to_string(id) + " kind " + std::to_string(kind);
    add("GetDevConfig " + what,
        [=] {
          Record r(SizeOf(id, false));
          bool ok = Kvs_GetDevConfig(1, id, 3, nullptr, r.bytes.data(), 0, kind, 0);
          EXPECT_TRUE(r.Untouched());
          return ok;
        },
        false, 0);
    add("SetDevConfig " + what,
        [=] {
          Record r(SizeOf(id, true));
          return Kvs_SetDevConfig(1, id, 3, r.bytes.data(), kind, 0);
        },
        false, 0);
  }
  for (int mode : {-1, 1, 3, INT_MAX}) {
    add("GetDevConfig id 110 sub-mode " + std::to_string(mode),
        [=] {
          Record r(SizeOf(110, false));
          bool ok = Kvs_GetDevConfig(1, 110, mode, nullptr, r.bytes.data(), 0, 0, 0);
          EXPECT_TRUE(r.Untouched());
          return ok;
        },
        false, 0);
  }
  add("SetDevConfig id 143 on one channel", [] {
        Record r(SizeOf(143, true));
        return Kvs_SetDevConfig(1, 143, 0, r.bytes.data(), 0, 0);
      },
      false, 0);
  // Missing records and condition blocks.
  for (int id : {1, 7, 31, 41, 49, 63, 81, 110, 134}) {
    add("GetDevConfig id " + std::to_string(id) + " without a record",
        [=] { return Kvs_GetDevConfig(1, id, 0, nullptr, nullptr, 0, 0, 0); }, false, 0);
  }
  for (int id : {41, 47, 49, 56, 63, 135}) {
    add("SetDevConfig id " + std::to_string(id) + " without a record",
        [=] { return Kvs_SetDevConfig(1, id, 0, nullptr, 0, 0); }, false, 0);
  }
  for (int id : {32, 116, 117, 148}) {
    add("GetDevConfig id " + std::to_string(id) + " without a condition",
        [=] {
          Record r(SizeOf(id, false));
          bool ok = Kvs_GetDevConfig(1, id, 0, nullptr, r.bytes.data(), 0, 0, 0);
          EXPECT_TRUE(r.Untouched());
          return ok;
        },
        false, 0);
  }
  // Waits, handles and raw blocks go to the vendor; a handle it never gave out makes it refuse.
  for (int wait : {-1, 1, INT_MAX, INT_MIN}) {
    for (int id : {7, 42, 53}) {
      add("GetDevConfig id " + std::to_string(id) + " wait " + std::to_string(wait) + " on an unknown login",
          [=] {
            Record r(SizeOf(id, false));
            bool ok = Kvs_GetDevConfig(12345, id, 0, nullptr, r.bytes.data(), wait, 0, 0);
            EXPECT_TRUE(ok || r.Untouched()) << "a failed read wrote to the host";
            return ok;
          },
          false, -1);
    }
  }
  for (int handle : {0, -1, INT_MAX, INT_MIN}) {
    add("GetDevConfig raw on login " + std::to_string(handle) + " without a buffer",
        [=] { return Kvs_GetDevConfig(handle, 200, -1, nullptr, nullptr, 0, 0, 1); }, false, 1);
    add("SetDevConfig raw on login " + std::to_string(handle) + " without a buffer",
        [=] { return Kvs_SetDevConfig(handle, 200, -1, nullptr, 0, 0xff); }, false, 1);
  }
  for (int size : {0, -1, INT_MIN}) {
    add("SetConfigOverNet without a record, size " + std::to_string(size),
        [=] { return KVS_SetConfigOverNet(1, 0, nullptr, size, 0); }, kVendorAnswer, 1);
  }

  // Logins that cannot work: every login type, texts too long, not UTF-8 or missing.
  for (int type : {-1, 2, 4, 9, 15, 0x13, 0xff, 0x1000, INT_MAX, INT_MIN, 3, 5, 6}) {
    add("LoginDevice type " + std::to_string(type) + " to an over-long address",
        [=] {
          DevLoginInfo info;
          std::memset(&info, kFill, sizeof info);
          int error = kErrorFill;
          return Kvs_LoginDevice(longText.c_str(), kPort, "admin", "123456", &info, &error, type);
        },
        0, -1);
  }
  struct LoginCase {
    std::string what;
    const char* address;
    const char* user;
    const char* password;
  };
  for (const LoginCase& c : std::vector<LoginCase>{{"address not UTF-8", notUtf8.c_str(), "admin", "123456"},
                                                   {"null address", nullptr, "admin", "123456"},
                                                   {"null user", kNvr, nullptr, "123456"},
                                                   {"null password", kNvr, "admin", nullptr},
                                                   {"over-long user", kNvr, longText.c_str(), "123456"},
                                                   {"password not UTF-8", kNvr, "admin", notUtf8.c_str()}}) {
    add("LoginDevice " + c.what,
        [=] {
          DevLoginInfo info{};
          int error = kErrorFill;
          return Kvs_LoginDevice(c.address, kPort, c.user, c.password, &info, &error, 0);
        },
        0, -1);
  }
  // Handles never handed out: kvsdk passes them on and the vendor refuses them.
  for (int bad : {0, -1, 12345, INT_MAX, INT_MIN}) {
    const std::string n = std::to_string(bad);
    add("Logout " + n, [=] { return Kvs_Logout(bad); }, false, -1);
    add("StopRealPlay " + n, [=] { return Kvs_StopRealPlay(bad, 0, 0); }, false, -1);
    add("StartRealPlay on login " + n,
        [=] {
          int error = kErrorFill;
          return Kvs_StartRealPlay(bad, INT_MIN, INT_MAX, 0, nullptr, nullptr, &error);
        },
        0, -1);
    add("StopTalk " + n, [=] { return Kvs_StopTalk(bad, 0); }, false, -1);
    add("SendTalkData " + n, [=] { return Kvs_SendTalkData(bad, nullptr, 0); }, false, -1);
    add("StopPlayback " + n, [=] { return Kvs_StopPlayback(bad, 0, 0); }, false, -1);
    add("StopDownLoad " + n, [=] { return Kvs_StopDownLoad(bad, 0, 0); }, false, -1);
    add("SynDeviceTime " + n, [=] { return Kvs_SynDeviceTime(bad); }, false, -1);
    add("SendPtzCtrl " + n,
        [=] {
          PtzParam p{};
          return Kvs_SendPtzCtrl(bad, INT_MIN, INT_MAX, &p, nullptr, 0, 0);
        },
        false, -1);
  }

  // Relay and pre-link texts: too long, not UTF-8, missing.
  for (const char* text : {longText.c_str(), notUtf8.c_str(), static_cast<const char*>(nullptr)}) {
    const std::string what = text == nullptr ? "null" : text == longText.c_str() ? "over-long" : "not UTF-8";
    add("InitP2PServerAddress secondary server, " + what + " texts",
        [=] { return KVS_InitP2PServerAddress(text, -1, text, text, KVS_P2P_SERVER_SECONDARY); }, true, -1);
    add("InitP2PServerAddress other type, " + what + " texts",
        [=] { return KVS_InitP2PServerAddress(text, INT_MAX, text, text, INT_MIN); }, true, 0);
    add("InitP2PServerAddress relay server, " + what + " texts",
        [=] { return KVS_InitP2PServerAddress(text, 0, text, text, KVS_P2P_SERVER_HS_RELAY); }, false, -1);
    add("AddPreLink " + what, [=] { return KVS_AddPreLink(text); }, kAnyAnswer, -1);
  }
  for (int count : {0, -1, INT_MIN}) {
    add("HS_GerDevState without entries, count " + std::to_string(count),
        [=] { return KVS_HS_GerDevState(nullptr, count); }, KVS_DEVSTATE_RELAY_UNREACHABLE, -1);
  }

  // Callback kinds the interface does not name, null callbacks and user values.
  for (int kind : {-1, 1, 2, 4, 1000, INT_MAX, INT_MIN}) {
    add("SetMessageCallback kind " + std::to_string(kind),
        [=] {
          Kvs_SetMessageCallback(kind, nullptr, nullptr);
          return 0;
        },
        0, 0);
  }
  add("SetDevStatusChangeCallback null", [] { return KVS_SetDevStatusChangeCallback(nullptr, nullptr); }, 0, -1);

  // Record queries the device cannot answer, with capacities, channels and times the host should
  // not give: started, and called back exactly once.
  for (int capacity : {0, -1, INT_MIN, 1}) {
    for (int login : {0, 12345}) {
      add("QueryRecrodFile on login " + std::to_string(login) + " capacity " + std::to_string(capacity),
          [=] {
            RecordQuery query{};
            query.loginHandle = login;
            query.capacity = capacity;
            query.channel = INT_MIN;
            query.startTime = INT_MAX;
            query.endTime = INT_MIN;
            query.recordType = INT_MAX;
            const int calls = s_queryCalls.load();
            const int started = Kvs_QueryRecrodFile(&query, &OnQuery, nullptr);
            for (int i = 0; i < 500 && s_queryCalls.load() == calls; ++i) std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(s_queryCalls.load(), calls + 1) << "not called back exactly once";
            EXPECT_LE(s_queryCount.load(), 0) << "files reported for a login that does not exist";
            return started;
          },
          KVS_QUERY_STARTED, -1);
    }
  }
  // Cloud exports: page sizes that are not a size, texts too long, invalid or missing.
  for (int pageSize : {0, -1, INT_MIN}) {
    add("GetKvDevList page size " + std::to_string(pageSize),
        [=] { return KVS_GetKvDevList(0, -1, pageSize, nullptr, nullptr); }, false, 0);
  }
  for (const char* text : {longText.c_str(), notUtf8.c_str()}) {
    add(std::string("LoginKvUser with ") + (text == longText.c_str() ? "over-long" : "invalid") + " texts",
        [=] { return KVS_LoginKvUser(text, text); }, false, -1);
  }
  add("Importend without a cloud login", [] { return KVS_Importend(); }, true, -1);
  return rows;
}

std::atomic<int> s_events{0};
void KVS_CALLBACK OnEvent(int, int, int, void* user) {
  if (user == &s_events) ++s_events;
}

class KvsdkBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    Kvs_UnInitSDK();
    Sim_Reset();
    ASSERT_TRUE(Kvs_InitSDK(4));
  }
  void TearDown() override {
    Kvs_UnInitSDK();
    Sim_Reset();
  }
};

TEST_F(KvsdkBadInput, EveryRowGetsItsAnswerAndNothingIsHarmed) {
  stress::Watchdog watchdog(60s, "the kvsdk bad input table");
  // The host's event callback, registered before the rows: kinds the interface does not name
  // must not replace it.
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, reinterpret_cast<KvsAnyCallback>(&OnEvent), &s_events);
  const std::vector<Row> rows = Rows();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Sim_JournalClear();
    const long long answer = row.call();
    if (row.answer == kVendorAnswer) {
      EXPECT_EQ(answer, LastResult()) << "not the vendor's answer";
    } else if (row.answer != kAnyAnswer) {
      EXPECT_EQ(answer, row.answer);
    }
    if (row.vendorCalls >= 0) {
      EXPECT_EQ(Sim_JournalCount(), row.vendorCalls) << "vendor calls";
    }
  }

  // The event callback the host registered still gets the library's events.
  ASSERT_EQ(Sim_RaiseEvent("kv", 1, 2, 3), 0);
  for (int i = 0; i < 300 && s_events.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(s_events.load(), 1);
  Kvs_UnInitSDK();
  EXPECT_EQ(Sim_OpenTotal(), 0);
  std::printf("bad input figures: kvsdk: rows=%zu\n", rows.size());
}

}  // namespace
