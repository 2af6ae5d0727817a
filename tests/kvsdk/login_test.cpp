// Device login and logout through the exports: the login methods with their vendor flags,
// waits, addresses and bookkeeping, the relay error translations, the device-information
// rules, the alarm channel and device clock at login, and logout.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kvsdk_test_support.h"
#include "login_test_support.h"

namespace {

using kvsdk_test::DiagCapture;
using kvsdk_test::Journal;
using namespace kvsdk_login_test;

// One table over the login methods: what the vendor login receives and what is kept.
TEST_F(LoginTest, EveryLoginMethodHandsOnItsFlagsWaitAddressAndKeepsItsRecord) {
  // The expected line stops before the status because the handle is known only after the call; it
  // is appended when the journal is compared. The relay flag drives several checks at once: the 5
  // s wait, the mapped port, the link state and the deletion at logout.
  struct Case {
    int loginType;
    const char* address;
    std::string login;  // the vendor Login line up to the status
    bool keepsRecord;
    bool relay;
  };
  const std::string nvr = "\"192.0.2.10\", 6036, \"admin\", \"***\", ptr";
  const std::string byId = "\"KV000001NVR\", 6036, \"admin\", \"***\", ptr";
  // A relay login goes to the local end of the mapped port, not to the device id the host gave.
  // The id stays the key of the record.
  const std::string mapped = "\"127.0.0.1\", 40000, \"admin\", \"***\", ptr";
  // In these rows the low digit of the login type picks the method bit and the high digit is or-ed
  // with 1. So 0x20 gives 0x2 | 0x1 = 0x3, 0xF2 gives 0xf with no method bit, 0x01 gives 0x101 and
  // 0x05 gives 0x201. 0x13 is a relay login like 0x03, but its high digit leaves the flags at 0x1
  // and no record is kept.
  const Case cases[] = {
      {0x00, "192.0.2.10", "Login(" + nvr + ", 0x1, &0, 0, 0)", false, false},
      {0x20, "192.0.2.10", "Login(" + nvr + ", 0x3, &0, 0, 0)", false, false},
      {0xF2, "192.0.2.10", "Login(" + nvr + ", 0xf, &0, 0, 0)", false, false},
      {0x01, "192.0.2.10", "Login(" + nvr + ", 0x101, &0, 20000, 0)", false, false},
      {0x03, "KV000001NVR", "Login(" + mapped + ", 0x1, &0, 10000, 1)", true, true},
      {0x13, "KV000001NVR", "Login(" + mapped + ", 0x1, &0, 10000, 1)", false, true},
      {0x05, "KV000001NVR", "Login(" + byId + ", 0x201, &0, 0, 0)", true, false},
      {0x06, "KV000001NVR", "Login(" + byId + ", 0x401, &0, 0, 0)", true, false},
      {0x07, "KV000001NVR", "Login(" + byId + ", 0x801, &0, 0, 0)", false, false},
      {0x08, "KV000001NVR", "Login(" + byId + ", 0x1001, &0, 0, 0)", false, false},
  };
  for (const auto& c : cases) {
    // Several rows share the id KV000001NVR. Without a new adapter for each row, the record kept
    // by 0x03 would still be found in the 0x13 row, which expects none.
    Fresh();
    ConfigureRelay();
    // Method 1 returns no handle while the pre-link is missing; it just starts one and leaves the
    // retry to the host. Adding the pre-link first lets this row reach the vendor login.
    if (c.loginType == 0x01) {
      ASSERT_EQ(KVS_AddPreLink("192.0.2.10"), 0);
    }
    Sim_JournalClear();
    const auto start = std::chrono::steady_clock::now();
    DevLoginInfo info{};
    int error = kUntouched;
    const int handle = Kvs_LoginDevice(c.address, 6036, "admin", "123456", &info, &error, c.loginType);
    // Taken directly after the login, so that the checks below add nothing to the measured time.
    const auto took = std::chrono::steady_clock::now() - start;
    SCOPED_TRACE("login type " + std::to_string(c.loginType));
    ASSERT_NE(handle, 0);
    // Success is told by the handle alone. The sentinel shows that the error argument is not
    // written at all, not even with 0.
    EXPECT_EQ(error, kUntouched);
    EXPECT_EQ(LineOf("Login"), c.login + " -> " + std::to_string(handle));
    // Checked both ways: a relay row must take at least 5 s and every other row must stay below
    // it. The two relay rows therefore make this test run for ten seconds or more.
    EXPECT_EQ(took >= std::chrono::milliseconds(5000), c.relay) << "the relay login waits 5 s after mapping";

    GoolinkInfo record;
    // The lookup answers 0 when a record exists. It uses the address the host passed, so a relay
    // login is found by its device id and not by 127.0.0.1.
    const bool kept = Core()->FindGoolinkInfo(c.address, &record) == 0;
    EXPECT_EQ(kept, c.keepsRecord);
    if (kept) {
      EXPECT_EQ(record.loginHandle, handle);
      EXPECT_EQ(record.loginType, c.loginType);
      EXPECT_STREQ(record.deviceText, c.address);
      EXPECT_EQ(record.mappedPort, c.relay ? 40000 : 0);
      EXPECT_EQ(record.linkState, c.relay ? 0 : -24);
    }
    EXPECT_TRUE(Kvs_Logout(handle));
    // Every relay login's mapping is deleted by its logout, with or without a record (0x13).
    EXPECT_EQ(LineOf("NPC_F_MPI_MON_DNP_DelPort"), c.relay ? "NPC_F_MPI_MON_DNP_DelPort(1, 40000) -> 0" : "");
    // Nothing may stay open in the simulator after the logout, including resources that no check
    // above names.
    EXPECT_EQ(Sim_OpenTotal(), 0);
  }
}

// What the relay port mapping answers, and what the host's error argument shows for it.
TEST_F(LoginTest, RelayMappingFailuresAreTranslatedForTheHost) {
  // Each row prepares one failure and names the error the host then sees. The sentinel as expected
  // error means that the argument stays unwritten, so the host gets handle 0 and no reason.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* deviceId;
    int error;
  };
  // The inner lambda copies the answer, because it runs long after this call has returned. The
  // fault applies to the next mapping call.
  auto fault = [](int answer) { return [answer] { Sim_FaultNext("NPC_F_MPI_MON_DNP_AddPortByChNo", answer); }; };
  // Three answers have a translation: 63101 to no such user, 63102 to bad password and 63112 to
  // connect failed. The rows with an unknown id, a refused account and an offline device reach the
  // same three errors without an injected answer. Other positive answers leave the error alone,
  // while negative ones count as connect failed. INT32_MIN is included because it has no positive
  // counterpart in 32 bits, so negating it would overflow.
  const Case cases[] = {
      {"63101 on demand", fault(63101), "KV000001NVR", KVS_ERR_NO_SUCH_USER},
      {"63102 on demand", fault(63102), "KV000001NVR", KVS_ERR_BAD_PASSWORD},
      {"63112 on demand", fault(63112), "KV000001NVR", KVS_ERR_CONNECT_FAILED},
      {"another answer", fault(63199), "KV000001NVR", kUntouched},
      {"unknown device id", [] {}, "KV999999XXX", KVS_ERR_NO_SUCH_USER},
      {"relay account refused", [] { Sim_ServiceSet("relay", "users", "none"), Sim_ServiceSet("relay", "user", "x y"); },
       "KV000001NVR", KVS_ERR_BAD_PASSWORD},
      {"device offline", [] { Sim_DeviceSet("KV000001NVR", "reachable", "no"); }, "KV000001NVR",
       KVS_ERR_CONNECT_FAILED},
      {"service not created", [] { Sim_FaultNext("NPC_F_MPI_MON_DNP_CreateDevNetPortServer", 0); }, "KV000001NVR",
       kUntouched},
      // A negative answer mapped nothing: no wait, no login to port 0, no deletion of port 0.
      {"negative answer", fault(-1), "KV000001NVR", KVS_ERR_CONNECT_FAILED},
      {"most negative answer", fault(INT32_MIN), "KV000001NVR", KVS_ERR_CONNECT_FAILED},
  };
  for (const auto& c : cases) {
    Fresh();
    ConfigureRelay();
    // Runs after the fresh start and the relay configuration, so the prepared failure belongs to
    // the simulator this login will use.
    c.arrange();
    DiagCapture diag;
    int error = kUntouched;
    DevLoginInfo info{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Kvs_LoginDevice(c.deviceId, 6036, "admin", "123456", &info, &error, KVS_LOGIN_HS_P2P), 0) << c.what;
    // Two seconds leave room for the relay service to connect, yet lie well below the 5 s wait
    // that follows a successful mapping.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what << ": no wait";
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(LineOf("Login"), "") << c.what << ": no vendor login";
    EXPECT_EQ(LineOf("NPC_F_MPI_MON_DNP_DelPort"), "") << c.what << ": nothing was mapped";
    // The line is written for failures too. Just its start is compared, since the number after
    // "handle:" differs from row to row.
    EXPECT_TRUE(HasLineStartingWith(diag.Lines(), "GetHSP2PIPPort " + std::string(c.deviceId) + "--6036--handle:"))
        << c.what;
    EXPECT_EQ(Sim_OpenTotal(), 0) << c.what;
  }
}

// Here the mapping succeeds and the wrong password is refused by the vendor login. The host gets
// no handle and so cannot log out, which means the login itself must delete the mapping before it
// returns. A record that the method keeps survives the failure, marked with link state -1 and
// without port or handle.
TEST_F(LoginTest, VendorLoginFailureReportsTheStatusAndMarksTheRecord) {
  struct Case {
    int loginType;
    const char* address;
    bool keepsRecord;
    bool deletesMapping;
  };
  // Rows 3 and 0x13 differ in keeping a record, yet both must delete the mapping, so the deletion
  // may not depend on finding a record.
  const Case cases[] = {{0, "192.0.2.10", false, false},
                        {5, "KV000001NVR", true, false},
                        {3, "KV000001NVR", true, true},
                        {0x13, "KV000001NVR", false, true}};
  for (const auto& c : cases) {
    Fresh();
    ConfigureRelay();
    SCOPED_TRACE("login type " + std::to_string(c.loginType));
    int error = kUntouched;
    DevLoginInfo info{};
    EXPECT_EQ(Kvs_LoginDevice(c.address, 6036, "admin", "wrong", &info, &error, c.loginType), 0);
    EXPECT_EQ(error, -101) << "the vendor's status, unchanged";
    GoolinkInfo record;
    const bool kept = Core()->FindGoolinkInfo(c.address, &record) == 0;
    EXPECT_EQ(kept, c.keepsRecord);
    if (kept) {
      EXPECT_EQ(record.linkState, -1);
      EXPECT_EQ(record.mappedPort, 0);
      EXPECT_EQ(record.loginHandle, 0);
    }
    EXPECT_EQ(LineOf("NPC_F_MPI_MON_DNP_DelPort") == "NPC_F_MPI_MON_DNP_DelPort(1, 40000) -> 0", c.deletesMapping);
    EXPECT_EQ(Sim_OpenTotal(), 0);
  }
}

// A device reporting neither analog nor IP channels counts as one without information. The vendor
// login has succeeded by then, so the adapter has to log out again before it returns 0.
TEST_F(LoginTest, EmptyDeviceInformationUndoesTheLogin) {
  // The attributes are set by address while the login below uses the device id; both reach the
  // same simulated device.
  Sim_DeviceSet("192.0.2.12", "channels", "0");
  Sim_DeviceSet("192.0.2.12", "ip-channels", "0");
  DiagCapture diag;
  DevLoginInfo info{};
  // A non-zero fill makes any written byte visible, even one written as zero.
  std::memset(&info, 0x5A, sizeof info);
  DevLoginInfo before = info;
  int error = kUntouched;
  EXPECT_EQ(Kvs_LoginDevice("KV000003DVR", 0, "admin", "123456", &info, &error, 5), 0);
  // The vendor login did not fail, so there is no status to pass on: the host sees handle 0 with
  // its error argument unchanged.
  EXPECT_EQ(error, kUntouched);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "nothing of the device is reported";
  EXPECT_TRUE(HasLineStartingWith(diag.Lines(), "get devinfo error-------------\n"));
  EXPECT_EQ(LineOf("Logout"), "Logout(1) -> 1");
  // The information is judged before the alarm channel is opened, so undoing the login needs a
  // logout and no channel to close.
  EXPECT_EQ(LineOf("SetupAlarmChan"), "");
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.login"), 0);
  GoolinkInfo record;
  ASSERT_EQ(Core()->FindGoolinkInfo("KV000003DVR", &record), 0);
  // Method 5 keeps a record, and it carries the same mark as after a refused vendor login.
  EXPECT_EQ(record.linkState, -1);
}

// DevLoginInfo from the device information: counts reported as 255 leave their fields alone,
// the device type gives the kind, a model text with "ZT" makes it kind 3.
TEST_F(LoginTest, DeviceInformationFillsDevLoginInfoByTheRules) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> device;  // attributes of the DVR
    DevLoginInfo expected;                                     // kSentinel where left alone
  };
  // Filling the structure with 0x5A bytes turns each untouched 32-bit field into 0x5A5A5A5A, and
  // each untouched byte into 0x5A.
  const int32_t S = kSentinel;
  // The total is analog plus IP channels: the NVR row has 2 + 8 = 10. For type 1 the audio count
  // follows the IP channels, giving 8 there although the device reports 3, and 0 in the ZT row,
  // where the type still decides although the kind changes. With 255 analog channels both the
  // total and the IP count stay untouched. Types 4 and 5 are reported as DVR, and the model match
  // is case-sensitive. The status flag is written in the row with status 1 and left alone in the
  // others.
  const Case cases[] = {
      {"DVR", {}, {4, 4, 1, 1, 0, 1, S, KVS_DEVKIND_DVR, 0x5A, {0x5A, 0x5A, 0x5A}, 0, 0, 0}},
      {"255 analog channels", {{"channels", "255"}, {"ip-channels", "2"}},
       {S, 4, 1, 1, S, 1, S, KVS_DEVKIND_DVR, 0x5A, {0x5A, 0x5A, 0x5A}, 0, 0, 0}},
      {"255 alarms", {{"alarm-inputs", "255"}, {"alarm-outputs", "255"}},
       {4, S, S, 1, 0, 1, S, KVS_DEVKIND_DVR, 0x5A, {0x5A, 0x5A, 0x5A}, 0, 0, 0}},
      {"NVR", {{"type", "1"}, {"channels", "2"}, {"ip-channels", "8"}, {"audio-channels", "3"}},
       {10, 4, 1, 8, 8, 1, S, KVS_DEVKIND_NVR, 0x5A, {0x5A, 0x5A, 0x5A}, 0, 0, 0}},
      {"IP camera", {{"type", "2"}}, {4, 4, 1, 1, 0, 1, S, KVS_DEVKIND_IPC, 0x5A, {0x5A, 0x5A, 0x5A}, 0, 0, 0}},
      {"HVR", {{"type", "3"}}, {4, 4, 1, 1, 0, 1, S, KVS_DEVKIND_HVR, 0x5A, {0x5A, 0x5A, 0x5A}, 0, 0, 0}},
      {"IVR", {{"type", "4"}}, {4, 4, 1, 1, 0, 1, S, KVS_DEVKIND_DVR, 0x5A, {0x5A, 0x5A, 0x5A}, 0, 0, 0}},
      {"MVR", {{"type", "5"}}, {4, 4, 1, 1, 0, 1, S, KVS_DEVKIND_DVR, 0x5A, {0x5A, 0x5A, 0x5A}, 0, 0, 0}},
      {"ZT model on an NVR", {{"type", "1"}, {"model", "D-ZT04"}},
       {4, 4, 1, 0, 0, 1, S, KVS_DEVKIND_ZT, 0x5A, {0x5A, 0x5A, 0x5A}, 0, 0, 0}},
      {"lower-case zt", {{"model", "d-zt04"}}, {4, 4, 1, 1, 0, 1, S, KVS_DEVKIND_DVR, 0x5A, {0x5A, 0x5A, 0x5A}, 0, 0, 0}},
      {"status 1 and the further words",
       {{"login-status", "1"}, {"info-304", "6"}, {"info-400", "40"}, {"info-404", "44"}},
       {4, 4, 1, 1, 0, 6, S, KVS_DEVKIND_DVR, 1, {0x5A, 0x5A, 0x5A}, 0, 40, 44}},
  };
  for (const auto& c : cases) {
    Fresh();
    // Set before the login, which reads them. A refused attribute must stop the test, or the row
    // would check the device's default values instead.
    for (const auto& attribute : c.device) ASSERT_EQ(Sim_DeviceSet("192.0.2.12", attribute.first, attribute.second), 0);
    DevLoginInfo info;
    std::memset(&info, 0x5A, sizeof info);
    int error = kUntouched;
    const int handle = Kvs_LoginDevice("192.0.2.12", 6036, "admin", "123456", &info, &error, 0);
    ASSERT_NE(handle, 0) << c.what;
    // Compared as text, so a mismatch prints all fields by name and padding bytes play no part.
    EXPECT_EQ(DescribeLoginInfo(info), DescribeLoginInfo(c.expected)) << c.what;
    Kvs_Logout(handle);
  }
}

// The first attempt finds no pre-link (-10000), requests one and returns 0 without trying a vendor
// login. The same call made again then succeeds. Hosts must therefore treat 0 with an unchanged
// error as a reason to retry.
TEST_F(LoginTest, PreLinkStartsThePreLinkAndTheHostRetries) {
  int error = kUntouched;
  DevLoginInfo info{};
  EXPECT_EQ(Kvs_LoginDevice("KV000002IPC", 0, "admin", "123456", &info, &error, KVS_LOGIN_PRELINK), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"CheckPreLink(\"KV000002IPC\") -> -10000",
                                                 "AddPreLink(\"KV000002IPC\") -> 0"}));
  const int handle = Kvs_LoginDevice("KV000002IPC", 0, "admin", "123456", &info, &error, KVS_LOGIN_PRELINK);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(error, kUntouched);
  Kvs_Logout(handle);

  Sim_JournalClear();
  // Any pre-link state is not enough to request a new one: with -3 the journal ends after the
  // check, without a second AddPreLink.
  Sim_FaultNext("CheckPreLink", -3);
  EXPECT_EQ(Kvs_LoginDevice("KV000002IPC", 0, "admin", "123456", &info, &error, KVS_LOGIN_PRELINK), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"CheckPreLink(\"KV000002IPC\") -> -3"}));
  EXPECT_EQ(error, kUntouched);
}

TEST_F(LoginTest, AnAddressThatDoesNotFitTheCopyIsRefused) {
  // The adapter's copy holds 63 characters and the terminator, so 63 is the longest address
  // accepted and 64 the shortest one refused.
  const std::string longest(63, 'a'), tooLong(64, 'a');
  int error = kUntouched;
  DevLoginInfo info{};
  EXPECT_EQ(Kvs_LoginDevice(tooLong.c_str(), 6036, "admin", "123456", &info, &error, 0), 0);
  EXPECT_TRUE(Journal().empty()) << "no vendor call";
  EXPECT_EQ(error, kUntouched);
  // This login fails as well, but in the vendor library with status -104. The journal shows that
  // all 63 characters arrived there uncut.
  EXPECT_EQ(Kvs_LoginDevice(longest.c_str(), 6036, "admin", "123456", &info, &error, 0), 0);
  EXPECT_EQ(LineOf("Login"), "Login(\"" + longest + "\", 6036, \"admin\", \"***\", ptr, 0x1, &-104, 0, 0) -> 0");
}

// While a relay login of an id is held, another one of the same id returns 0 and maps no port. The
// diagnostic line then shows the handle of the existing login where a mapping answer would
// otherwise stand.
TEST_F(LoginTest, ARelayDeviceStillLoggedInGetsNoNewMapping) {
  ConfigureRelay();
  DevLoginInfo info{};
  int error = kUntouched;
  const int first = Kvs_LoginDevice("KV000002IPC", 0, "admin", "123456", &info, &error, KVS_LOGIN_HS_P2P);
  ASSERT_NE(first, 0);
  // The first login mapped a port too; without clearing, its journal line would be found by the
  // check for a new mapping.
  Sim_JournalClear();
  DiagCapture diag;
  EXPECT_EQ(Kvs_LoginDevice("KV000002IPC", 0, "admin", "123456", &info, &error, KVS_LOGIN_HS_P2P), 0);
  EXPECT_EQ(error, kUntouched);
  EXPECT_EQ(LineOf("NPC_F_MPI_MON_DNP_AddPortByChNo"), "");
  EXPECT_TRUE(HasLineStartingWith(diag.Lines(), "GetHSP2PIPPort KV000002IPC--0--handle:" + std::to_string(first)));
  // The refused attempt must leave the first login intact, including its mapping, which this
  // logout still has to delete.
  EXPECT_TRUE(Kvs_Logout(first));
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

// A device id logged in by method 5 or 6 and later by the relay: the relay login keeps its own
// method in the record, and its logout deletes the mapping.
TEST_F(LoginTest, ARelayLoginAfterAP2PLoginOfTheSameIdIsBookedAsARelayLogin) {
  for (int earlier : {KVS_LOGIN_TUTK_P2P, KVS_LOGIN_VENDOR_P2P}) {
    Fresh();
    ConfigureRelay();
    SCOPED_TRACE("first by method " + std::to_string(earlier));
    DevLoginInfo info{};
    int error = kUntouched;
    const int p2p = Kvs_LoginDevice("KV000002IPC", 0, "admin", "123456", &info, &error, earlier);
    ASSERT_NE(p2p, 0);
    // The record outlives this logout, so the relay login below meets an entry that still names
    // the earlier method.
    ASSERT_TRUE(Kvs_Logout(p2p));
    const int relay = Kvs_LoginDevice("KV000002IPC", 0, "admin", "123456", &info, &error, KVS_LOGIN_HS_P2P);
    ASSERT_NE(relay, 0);
    GoolinkInfo record;
    ASSERT_EQ(Core()->FindGoolinkInfo("KV000002IPC", &record), 0);
    // Logout chooses its path by the method in the record. If the earlier method stayed there, the
    // relay path would not be taken.
    EXPECT_EQ(record.loginType, KVS_LOGIN_HS_P2P);
    EXPECT_EQ(record.loginHandle, relay);
    // Capturing starts here, after the P2P logout, so the line found below comes from the relay
    // logout.
    DiagCapture diag;
    EXPECT_TRUE(Kvs_Logout(relay));
    EXPECT_TRUE(HasLineStartingWith(diag.Lines(), "DisconnectDevice ------------- Login_HSP2P----"));
    EXPECT_EQ(LineOf("NPC_F_MPI_MON_DNP_DelPort"), "NPC_F_MPI_MON_DNP_DelPort(1, 40000) -> 0");
    EXPECT_EQ(Sim_OpenTotal(), 0);
    // And back: a P2P login after the relay one is booked by its own method.
    const int again = Kvs_LoginDevice("KV000002IPC", 0, "admin", "123456", &info, &error, earlier);
    ASSERT_NE(again, 0);
    ASSERT_EQ(Core()->FindGoolinkInfo("KV000002IPC", &record), 0);
    EXPECT_EQ(record.loginType, earlier);
    EXPECT_TRUE(Kvs_Logout(again));
  }
}

// Two relay logins of one device id at once: both map a port (neither sees the other's login
// yet), and each logout deletes its own mapping, in either order.
TEST_F(LoginTest, ConcurrentRelayLoginsOfOneIdAreEachReleasedByTheirLogout) {
  for (bool firstStoredFirst : {true, false}) {
    Fresh();
    ConfigureRelay();
    int handles[2] = {0, 0};
    // Both logins spend at least 5 s between mapping and vendor login, which makes them overlap
    // reliably. Had one finished first, the other would have been refused as still logged in and
    // its handle would be 0.
    std::thread other([&] {
      DevLoginInfo info{};
      int error = 0;
      handles[1] = Kvs_LoginDevice("KV000001NVR", 0, "admin", "123456", &info, &error, KVS_LOGIN_HS_P2P);
    });
    DevLoginInfo info{};
    int error = 0;
    handles[0] = Kvs_LoginDevice("KV000001NVR", 0, "admin", "123456", &info, &error, KVS_LOGIN_HS_P2P);
    // The join also makes the other thread's write to its array element visible here.
    other.join();
    ASSERT_NE(handles[0], 0);
    ASSERT_NE(handles[1], 0);
    ASSERT_EQ(CountOf("NPC_F_MPI_MON_DNP_AddPortByChNo"), 2);
    ASSERT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 2);
    // The record holds the handle stored last; log out the other one first, or that one.
    GoolinkInfo record;
    ASSERT_EQ(Core()->FindGoolinkInfo("KV000001NVR", &record), 0);
    // Which login stores its handle last depends on timing, so the roles are worked out from the
    // record and not from the order of the calls.
    const int stored = record.loginHandle;
    const int overwritten = stored == handles[0] ? handles[1] : handles[0];
    const int first = firstStoredFirst ? stored : overwritten;
    const int second = firstStoredFirst ? overwritten : stored;
    EXPECT_TRUE(Kvs_Logout(first));
    // One record has room for one handle and one port. The login whose entry was overwritten must
    // still find its own port, so the release has to go by the handle being logged out.
    EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 1) << "the first logout released its own mapping";
    EXPECT_TRUE(Kvs_Logout(second));
    EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_DelPort"), 2);
    EXPECT_EQ(Sim_OpenTotal(), 0);
  }
}

TEST_F(LoginTest, LogoutClosesTheAlarmChannelAndKeepsTheBookkeeping) {
  ConfigureRelay();
  DevLoginInfo info{};
  int error = 0;
  // A direct login: no record; its alarm states go.
  int direct = Kvs_LoginDevice("192.0.2.10", 6036, "admin", "123456", &info, &error, 0);
  AlarmStateTable states;
  states.blocks[1][2] = 1;
  // Stored by hand, as no alarm arrives in this test; the logout must reset the entry to zero.
  Core()->StoreAlarmStates(direct, states);
  Sim_JournalClear();
  EXPECT_TRUE(Kvs_Logout(direct));
  // The order matters: the alarm channel belongs to the login, so it is closed while that login
  // still exists.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"CloseAlarmChan(" + std::to_string(direct) + ") -> 1",
                                                 "Logout(" + std::to_string(direct) + ") -> 1"}));
  EXPECT_EQ(Core()->ReadAlarmStates(direct).blocks[1][2], 0);

  // Method 5: the record keeps its login handle (no mapped port to release).
  DiagCapture diag;
  int tutk = Kvs_LoginDevice("KV000002IPC", 0, "admin", "123456", &info, &error, 5);
  EXPECT_TRUE(Kvs_Logout(tutk));
  GoolinkInfo record;
  ASSERT_EQ(Core()->FindGoolinkInfo("KV000002IPC", &record), 0);
  // A handle in a record is therefore no proof that the device is logged in; after method 5 it is
  // the handle of a login already ended.
  EXPECT_EQ(record.loginHandle, tutk);
  EXPECT_TRUE(HasLineStartingWith(diag.Lines(), "DisconnectDevice ------------- Login_TUTKP2P----"));

  // Method 3: the mapping is deleted, port and handle cleared.
  int relay = Kvs_LoginDevice("KV000001NVR", 0, "admin", "123456", &info, &error, 3);
  ASSERT_NE(relay, 0);
  EXPECT_TRUE(Kvs_Logout(relay));
  EXPECT_EQ(LineOf("NPC_F_MPI_MON_DNP_DelPort"), "NPC_F_MPI_MON_DNP_DelPort(1, 40000) -> 0");
  ASSERT_EQ(Core()->FindGoolinkInfo("KV000001NVR", &record), 0);
  EXPECT_EQ(record.loginHandle, 0);
  EXPECT_EQ(record.mappedPort, 0);
  EXPECT_EQ(record.linkState, 0);
  EXPECT_TRUE(HasLineStartingWith(diag.Lines(), "DisconnectDevice ------------- Login_HSP2P----"));

  // A closed alarm channel answers false, which is the result.
  EXPECT_FALSE(Kvs_Logout(relay));
  EXPECT_TRUE(HasLineStartingWith(diag.Lines(), "sdk_closeAlarmChan----0"));
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

// The simulated clock starts one day slow (-86400 s). The login must open the alarm channel, read
// configuration block 18 and then write the host's local time through block 45, in that order.
TEST_F(LoginTest, LoginOpensTheAlarmChannelAndSetsTheDeviceClock) {
  Sim_DeviceSet("192.0.2.10", "clock-offset", "-86400");
  DevLoginInfo info{};
  int error = 0;
  // The second may change during the login, so the times before and after it are both accepted as
  // the one sent.
  const std::time_t before = std::time(nullptr);
  const int handle = Kvs_LoginDevice("192.0.2.10", 6036, "admin", "123456", &info, &error, 0);
  const std::time_t after = std::time(nullptr);
  ASSERT_NE(handle, 0);
  const std::string h = std::to_string(handle);
  const auto lines = Journal();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "SetupAlarmChan(" + h + ") -> 1");
  EXPECT_EQ(lines[2], "GetConfig(" + h + ", 18, -1, ptr, 192, &192, 1000) -> 1");
  EXPECT_TRUE(lines[3] == "SetConfig(" + h + ", 45, -1, {time=\"" + LocalText(before) + "\"}, 192, 2000) -> 1" ||
              lines[3] == "SetConfig(" + h + ", 45, -1, {time=\"" + LocalText(after) + "\"}, 192, 2000) -> 1")
      << lines[3];
  char offset[32];
  ASSERT_EQ(Sim_DeviceGet("192.0.2.10", "clock-offset", offset, sizeof offset), 0);
  // The offset has gone from a day to nearly nothing; two seconds allow for whole-second rounding
  // and running time.
  EXPECT_LE(std::abs(std::atoi(offset)), 2);

  // A failed read of block 18 leaves the clock alone.
  Kvs_Logout(handle);
  // Drops the first login's SetConfig line, which would otherwise be found below.
  Sim_JournalClear();
  Sim_FaultNext("GetConfig", 0);
  const int again = Kvs_LoginDevice("192.0.2.10", 6036, "admin", "123456", &info, &error, 0);
  // The clock is a side task: failing to read the block does not fail the login.
  EXPECT_NE(again, 0);
  EXPECT_EQ(LineOf("SetConfig"), "");
}

// The diagnostic lines of a login: the method, the relay connection and mapping, the result.
TEST_F(LoginTest, LoginsWriteTheirDiagnosticLines) {
  // Matches an ordered subsequence: with A and B expected, the lines A, x, B move the position
  // from 0 to 2 and match, while B, A stops at 1.
  auto contains = [](const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    size_t at = 0;  // in this order, other lines between them allowed
    for (const auto& line : lines)
      if (at < expected.size() && line == expected[at]) ++at;
    return at == expected.size();
  };
  DevLoginInfo info{};
  int error = kUntouched;
  {
    DiagCapture diag;
    const int handle = Kvs_LoginDevice("192.0.2.11", 6036, "admin", "123456", &info, &error, 0x20);
    // Type 0x20 is logged as 0, so the line shows the method digit without the flag digit.
    EXPECT_TRUE(contains(diag.Lines(), {"---- nlogintype0", "lDevLoginID ---- " + std::to_string(handle) +
                                                                "--- nError0"}));
    Kvs_Logout(handle);
  }
  {
    ConfigureRelay();
    Sim_FaultNext("NPC_F_MPI_MON_DNP_AddPortByChNo", 63102);
    DiagCapture diag;
    EXPECT_EQ(Kvs_LoginDevice("KV000001NVR", 6036, "admin", "123456", &info, &error, 3), 0);
    // The answer 63102 is no port: the port line shows 0, while the last line carries the raw
    // answer. That line's text includes its own newline.
    EXPECT_TRUE(contains(diag.Lines(), {"---- nlogintype3", "IP__192.0.2.101", "GetError0", "nReturn error 63102",
                                        "the port is :0", "GetHSP2PIPPort KV000001NVR--6036--handle:63102\n"}));
  }
  {
    // Without a best server the login goes on with an empty address; the service never connects.
    Fresh();
    ConfigureRelay();
    // Failing to find the best server does not end the login at once. The service is created with
    // an empty address, never connects, and the mapping then answers 63112, which the host sees as
    // connect failed.
    Sim_FaultNext("NPC_F_MPI_MON_DNP_GetBestSrv", -7);
    DiagCapture diag;
    // Reset because the block above left its bad-password error in the shared variable.
    error = kUntouched;
    EXPECT_EQ(Kvs_LoginDevice("KV000001NVR", 0, "admin", "123456", &info, &error, 3), 0);
    EXPECT_EQ(error, KVS_ERR_CONNECT_FAILED);
    EXPECT_TRUE(contains(diag.Lines(), {"IP__", "GetError-7", "nReturn error 63112"}));
    EXPECT_EQ(LineOf("NPC_F_MPI_MON_DNP_CreateDevNetPortServer"),
              "NPC_F_MPI_MON_DNP_CreateDevNetPortServer(\"\", 0, \"relay\", \"***\", 1) -> 1");
  }
}

}  // namespace
