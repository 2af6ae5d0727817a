// The NetSdkModule stand-in's logins, live streams, talk, device clock, configuration store, pre-link,
// upgrade and mouse click: what a host of the library sees of each.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvsdk/vendor/netsdk_devinfo.h"
#include "kvsdk/vendor/netsdk_module.h"
#include "kvsdk/vendor/netsdk_types.h"
#include "kvsdk/vendor/npcmpimon_tsp.h"
#include "sim/core/sim.h"
#include "tests/common/portable_test.h"
#include "sim/netsdk/errors.h"
#include "sim/netsdk/stream_block.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace info = netsdk_devinfo;
namespace block = netsdk::block;

// Walks the journal from the newest entry back, so the result is the latest call of that
// operation, or an empty string when there is none. The '(' test keeps an operation from matching
// a longer name that merely begins with it. It has to come after strncmp, which proves that the
// line is long enough for that index.
std::string LastJournalLine(const char* operation) {
  char line[1024];
  for (int i = Sim_JournalCount() - 1; i >= 0; --i)
    if (Sim_JournalLine(i, line, sizeof line) >= 0 && std::strncmp(line, operation, std::strlen(operation)) == 0 &&
        line[std::strlen(operation)] == '(')
      return line;
  return {};
}

// Each test starts from a reset simulator and must leave nothing open after the reset that follows
// it. The tests are written against the default devices that Sim_Reset brings back, so a setting
// made in one test does not reach the next.
class NetSdkDeviceOps : public ::testing::Test {
 protected:
  void SetUp() override { Sim_Reset(); }
  // The reset comes first because some tests end with a login still open. The check then proves
  // that the reset itself releases whatever a test left behind.
  void TearDown() override {
    Sim_Reset();
    EXPECT_EQ(Sim_OpenTotal(), 0);
  }

  // The defaults form a login that succeeds on a freshly reset simulator, so a test names just the
  // argument it varies. Each call passes the same m_info, so a later login may replace what an
  // earlier one put there.
  int Login(const char* address = "192.0.2.10", int port = 6036, const char* user = "admin",
            const char* password = "123456", int flags = 1, int* status = nullptr) {
    // Gives the call a valid place for its status when the test does not ask for one.
    int ignored = 0;
    return NetSdk_Login(address, static_cast<unsigned short>(port), user, password, m_info, flags,
                        status != nullptr ? status : &ignored, 0, 0);
  }

  std::uint8_t m_info[info::kSize] = {};
};

TEST_F(NetSdkDeviceOps, LoginStatusesTellTheFailuresApart) {
  struct Case {
    const char* what;
    const char* address;
    int port;
    const char* user;
    const char* password;
    int flags;
    // Runs after the reset and before the login of its row, so a device setting made here is gone
    // again for the next row.
    std::function<void()> arrange;
    bool succeeds;
    // For a login that succeeds this is the status beside a non-zero handle. For one that fails it
    // is also what NetSdk_GetLastError must return.
    int status;
  };
  // Several rows differ from a neighbour in one thing only. The device id is refused with flags
  // 0x1 but accepted with 0x201 or 0x1001, even with port 0. Flags 0x101 fail until the same
  // address has been added as a pre-link. In the second row the handle is valid although the
  // status is 1, so a non-zero status alone does not mean failure.
  const Case cases[] = {
      {"direct", "192.0.2.10", 6036, "admin", "123456", 0x1, [] {}, true, 0},
      {"status from the device", "192.0.2.10", 6036, "admin", "123456", 0x3,
       [] { Sim_DeviceSet("192.0.2.10", "login-status", "1"); }, true, 1},
      {"wrong password", "192.0.2.10", 6036, "admin", "654321", 0x1, [] {}, false, netsdk::error::kPassword},
      {"unknown user", "192.0.2.10", 6036, "guest", "123456", 0x1, [] {}, false, netsdk::error::kNoSuchUser},
      {"locked user", "192.0.2.10", 6036, "guest", "guest", 0x1,
       [] { Sim_DeviceSet("192.0.2.10", "user", "guest guest locked"); }, false, netsdk::error::kUserLocked},
      {"unreachable", "192.0.2.10", 6036, "admin", "123456", 0x1,
       [] { Sim_DeviceSet("192.0.2.10", "reachable", "no"); }, false, netsdk::error::kConnect},
      {"wrong port", "192.0.2.10", 6037, "admin", "123456", 0x1, [] {}, false, netsdk::error::kConnect},
      {"id without a P2P flag", "KV000001NVR", 6036, "admin", "123456", 0x1, [] {}, false, netsdk::error::kConnect},
      {"id with the TUTK flag", "KV000001NVR", 0, "admin", "123456", 0x201, [] {}, true, 0},
      {"id with flag 0x1001", "KV000001NVR", 0, "admin", "123456", 0x1001, [] {}, true, 0},
      {"pre-link flag, not pre-linked", "192.0.2.10", 6036, "admin", "123456", 0x101, [] {}, false,
       netsdk::error::kNotPreLinked},
      {"pre-link flag, pre-linked", "192.0.2.10", 6036, "admin", "123456", 0x101,
       [] { NetSdk_AddPreLink("192.0.2.10"); }, true, 0},
      {"unmapped local port", "127.0.0.1", 40000, "admin", "123456", 0x1, [] {}, false, netsdk::error::kConnect},
  };
  for (const auto& c : cases) {
    Sim_Reset();
    c.arrange();
    // Not 0, so that a row expecting status 0 fails if the call leaves the variable untouched.
    int status = -999;
    int handle = Login(c.address, c.port, c.user, c.password, c.flags, &status);
    EXPECT_EQ(handle != 0, c.succeeds) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    // The last error is compared only after a failure; a successful login with status 1 says
    // nothing about it.
    if (handle == 0) {
      EXPECT_EQ(NetSdk_GetLastError(), c.status) << c.what;
    }
    if (handle != 0) {
      EXPECT_TRUE(NetSdk_Logout(handle)) << c.what;
    }
  }
  // The journal must show the password as *** and not its text. The &-101 is the status the call
  // wrote back, since the variable held 0 on entry.
  Login("192.0.2.10", 6036, "admin", "secret-pw", 0x1);
  EXPECT_EQ(LastJournalLine("Login"), "Login(\"192.0.2.10\", 6036, \"admin\", \"***\", ptr, 0x1, &-101, 0, 0) -> 0");
}

TEST_F(NetSdkDeviceOps, LoginFillsTheDeviceInformationBlock) {
  // Set before the login, because the block is filled during the login.
  Sim_DeviceSet("192.0.2.10", "info-404", "77");
  // Fills the block with a non-zero pattern, so that the expected 0 analog channels can only come
  // from the login writing that field.
  std::memset(m_info, 0xEE, sizeof m_info);
  int handle = Login();
  ASSERT_NE(handle, 0);
  EXPECT_EQ(info::ReadI32(m_info, info::kAnalogChannels), 0);
  EXPECT_EQ(info::ReadI32(m_info, info::kIpChannels), 16);
  EXPECT_EQ(info::ReadI32(m_info, info::kDeviceType), info::kNvr);
  EXPECT_EQ(info::ReadI32(m_info, info::kAlarmInputs), 4);
  EXPECT_EQ(info::ReadI32(m_info, info::kWord404), 77);
  EXPECT_STREQ(reinterpret_cast<const char*>(m_info + info::kModel), "N9000-16");
  EXPECT_STREQ(reinterpret_cast<const char*>(m_info + info::kFirmwareVersion), "V3.0.2.R07");
  EXPECT_EQ(info::ReadI32(m_info, info::kBuildTime + 4), 11);  // 20181120: month
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.login"), 1);
  EXPECT_TRUE(NetSdk_Logout(handle));
  // The first logout used up the handle, so a second one with the same value must fail.
  EXPECT_FALSE(NetSdk_Logout(handle));
}

TEST_F(NetSdkDeviceOps, ARelayMappedPortLeadsToItsDevice) {
  NpcDnpService relay = NPC_F_MPI_MON_DNP_CreateDevNetPortServer("192.0.2.101", 8888, "relay", "relay-pass", 1);
  uint16_t port = 0;
  ASSERT_EQ(NPC_F_MPI_MON_DNP_AddPortByChNo(relay, "KV000002IPC", 1, &port, 20000), 0);
  // The login goes to the loopback address with the port the relay handed out. The block then
  // describes an IP camera with one analog channel, not the 16-channel recorder of the other
  // tests, which shows that the port alone chose the device.
  int handle = Login("127.0.0.1", port);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(info::ReadI32(m_info, info::kDeviceType), info::kIpc);
  EXPECT_EQ(info::ReadI32(m_info, info::kAnalogChannels), 1);
  NetSdk_Logout(handle);
  NPC_F_MPI_MON_DNP_DelPort(relay, port);
  int status = 0;
  // The same port again, now that its mapping is deleted: the login must fail as it does for a
  // port that was not mapped at all.
  EXPECT_EQ(Login("127.0.0.1", port, "admin", "123456", 1, &status), 0);
  EXPECT_EQ(status, netsdk::error::kConnect);
}

TEST_F(NetSdkDeviceOps, PreLinkAnswersMinus10000UntilAdded) {
  EXPECT_EQ(NetSdk_CheckPreLink("KV000003DVR"), -10000);
  // A refused add must leave no entry behind, which the next check confirms.
  EXPECT_EQ(NetSdk_AddPreLink("NO-SUCH-ID"), -1);
  EXPECT_EQ(NetSdk_CheckPreLink("NO-SUCH-ID"), -10000);
  EXPECT_EQ(NetSdk_AddPreLink("KV000003DVR"), 0);
  EXPECT_EQ(NetSdk_CheckPreLink("KV000003DVR"), 0);
  EXPECT_EQ(NetSdk_CheckPreLink("192.0.2.12"), -10000) << "pre-linked by the text it was added with";
  Sim_Reset();
  // The pre-link list belongs to the simulator's state, so a reset empties it.
  EXPECT_EQ(NetSdk_CheckPreLink("KV000003DVR"), -10000);
}

// What a host receives of a stream: blocks with their header, in order, with the data type of
// their key-frame mark, at about 25 a second, each carrying its frame of the clip byte for byte.
struct Received {
  // Guards the three vectors and patternOk, which the delivery thread writes while a test may read
  // them. The atomics below are polled without it.
  std::mutex mutex;
  std::vector<block::Header> headers;
  std::vector<int> types;
  std::vector<int> lengths;
  bool patternOk = true;
  // Raised near the end of a callback, after its block was stored. Whoever reads N here finds at
  // least N entries in the vectors.
  std::atomic<int> count{0};
  // Above 0 while a callback runs. It is the last member the callback touches, so a count above 0
  // with inside back at 0 means a delivery has finished with this object.
  std::atomic<int> inside{0};
  // Has no lock of its own, so it must be set before the callback is registered.
  std::function<void()> during;  // run inside every callback

  static int KVS_STDCALL OnData(int stream, NetRealData* data, void* user) {
    auto* self = static_cast<Received*>(user);
    ++self->inside;
    block::Header h = block::ReadHeader(data->data);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->headers.push_back(h);
      self->types.push_back(data->dataType);
      self->lengths.push_back(data->length);
      // One bad block clears patternOk for good. The payload starts behind the header, so both the
      // pointer and the length are moved by the header's size before the comparison with the clip.
      if (h.stream != stream || Sim_ClipFrameMatches(h.width, h.height, static_cast<int>(h.frame), data->data + sizeof h,
                                                     data->length - static_cast<int>(sizeof h)) != 1)
        self->patternOk = false;
    }
    // Called after the lock is released, so a slow hook, or one that calls back into the library,
    // does not hold the mutex.
    if (self->during) self->during();
    ++self->count;
    --self->inside;
    return 1;
  }
};

TEST_F(NetSdkDeviceOps, StreamDeliversOrderedBlocksAtARealisticRate) {
  int login = Login();
  NetLiveRequest request{3, kNetStreamMain, {0, 0}};
  int stream = NetSdk_RealPlay(login, &request, 0);
  ASSERT_NE(stream, 0);
  EXPECT_EQ(LastJournalLine("RealPlay"), "RealPlay(" + std::to_string(login) + ", {channel=3, stream=0}, 0) -> " +
                                             std::to_string(stream));
  // Lives on this stack while another thread writes to it, so the stream has to be stopped before
  // the function returns.
  Received got;
  ASSERT_TRUE(NetSdk_SetRealDataCallback(stream, &Received::OnData, &got));
  while (got.count < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto start = Clock::now();
  // Timing starts once two blocks have arrived, which keeps the start of the stream out of the
  // measured rate.
  int first = got.count;
  while (got.count < first + 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(NetSdk_StopRealPlay(stream));

  std::lock_guard<std::mutex> lock(got.mutex);
  // 50 blocks at 25 a second take 2 seconds. The tolerance accepts 20 to 30 a second, so between
  // about 1.7 and 2.5 seconds.
  EXPECT_NEAR(50 / seconds, 25.0, 5.0);
  int keys = 0;
  for (size_t i = 0; i < got.headers.size(); ++i) {
    const auto& h = got.headers[i];
    EXPECT_EQ(h.magic, block::kMagic);
    if (i > 0) {
      EXPECT_EQ(h.sequence, got.headers[i - 1].sequence + 1) << "no loss, no duplicate, in order";
    }
    EXPECT_EQ(h.channel, 3);
    EXPECT_EQ(h.selector, kNetStreamMain);
    EXPECT_EQ(static_cast<int>(h.length), got.lengths[i]);
    bool key = (h.flags & block::kFlagKeyFrame) != 0;
    EXPECT_EQ(got.types[i], key ? block::kTypeKeyFrame : block::kTypeFrame);
    EXPECT_EQ(key, h.sequence % 25 == 0) << h.sequence;  // the clip's own key frames, no request
    // The clip repeats: the frame number starts again at 0 when the sequence reaches a multiple of
    // the clip's length.
    EXPECT_EQ(h.frame, h.sequence % static_cast<uint32_t>(Sim_ClipFrames(704, 576)));
    EXPECT_EQ(h.width, 704);
    EXPECT_EQ(h.height, 576);
    keys += key;
  }
  EXPECT_TRUE(got.patternOk);
  // At least 52 consecutive blocks were received, so some sequence number among them is a multiple
  // of 25 and must be a key frame. This keeps the checks in the loop from passing without one.
  EXPECT_GE(keys, 1);
}

TEST_F(NetSdkDeviceOps, NoCallbackRunsOrComesAfterRemoveOrStopReturns) {
  int login = Login();
  NetLiveRequest request{0, kNetStreamSub, {0, 0}};
  // Both ways of ending delivery have to give the same guarantee: first removing the callback,
  // then stopping the stream.
  for (const bool stop : {false, true}) {
    int stream = NetSdk_RealPlay(login, &request, 0);
    Received got;
    // Keeps each callback busy for 15 ms, so that the call below arrives while a delivery is still
    // in progress.
    got.during = [] { std::this_thread::sleep_for(std::chrono::milliseconds(15)); };  // a slow host
    NetSdk_SetRealDataCallback(stream, &Received::OnData, &got);
    while (got.inside == 0) std::this_thread::yield();  // a block is being delivered right now
    ASSERT_TRUE(stop ? NetSdk_StopRealPlay(stream) : NetSdk_RemoveRealDataCallback(stream, &Received::OnData, &got));
    EXPECT_EQ(got.inside, 0) << "the delivery in progress ended before the call returned";
    int after = got.count;
    // 120 ms is the time of about three blocks at 25 a second, so a stream that still delivered
    // would raise the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(got.count, after);
    // Removing the callback leaves the stream itself open, so it still has to be stopped for the
    // count of open streams to reach 0.
    if (!stop) {
      EXPECT_TRUE(NetSdk_StopRealPlay(stream));
    }
  }
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.stream"), 0);
  NetSdk_Logout(login);
}

TEST_F(NetSdkDeviceOps, StopFromWithinTheCallbackEndsTheStream) {
  int login = Login();
  NetLiveRequest request{0, kNetStreamMain, {0, 0}};
  int stream = NetSdk_RealPlay(login, &request, 0);
  Received got;
  std::atomic<bool> stopped{false};
  // The stop is called on the thread that delivers, so it cannot wait for the running callback
  // without blocking itself. The exchange lets only the first callback stop the stream; a later
  // one would still be counted and fail the check for exactly one.
  got.during = [&] {
    if (!stopped.exchange(true)) {
      EXPECT_TRUE(NetSdk_StopRealPlay(stream));
    }
  };
  NetSdk_SetRealDataCallback(stream, &Received::OnData, &got);
  // The callback that stopped the stream has returned once it left `got` (inside back to 0).
  while (got.count == 0 || got.inside != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(got.count, 1);
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.stream"), 0);
  NetSdk_Logout(login);
}

TEST_F(NetSdkDeviceOps, KeyFrameOnRequestAndStreamsEndWithTheirLogin) {
  int login = Login();
  NetLiveRequest request{1, kNetStreamSub, {0, 0}};
  int stream = NetSdk_RealPlay(login, &request, 0);
  Received got;
  NetSdk_SetRealDataCallback(stream, &Received::OnData, &got);
  while (got.count < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Doubles as an index: the blocks stored from here on arrived around or after the request.
  int before = got.count;
  EXPECT_EQ(NetSdk_MakeKeyFrame(login, 1, kNetStreamSub), 1);
  EXPECT_EQ(NetSdk_MakeKeyFrame(login, 99, kNetStreamSub), 0);
  while (got.count < before + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::lock_guard<std::mutex> lock(got.mutex);
    bool requestedKey = false;
    // Looks at the two blocks after the count taken before the request; with 3 counted these are
    // entries 3 and 4. Sequence numbers divisible by 25 are left out, because those are key frames
    // without any request. The wait for three more blocks ensures that both entries exist.
    for (size_t i = static_cast<size_t>(before); i < static_cast<size_t>(before) + 2; ++i)
      requestedKey |= (got.headers[i].flags & block::kFlagKeyFrame) != 0 && got.headers[i].sequence % 25 != 0;
    EXPECT_TRUE(requestedKey);
  }
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.stream"), 1);
  // The stream is left open on purpose: the logout must close it, end its callbacks and make its
  // handle useless for the later stop.
  EXPECT_TRUE(NetSdk_Logout(login));
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.stream"), 0);
  int after = got.count;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(got.count, after);
  EXPECT_FALSE(NetSdk_StopRealPlay(stream));
}

TEST_F(NetSdkDeviceOps, LiveViewFailuresLeaveTheirError) {
  int login = Login();
  struct Case {
    const char* what;
    int login;
    int channel;
    int selector;
    int error;
  };
  // The device has 16 channels, numbered 0 to 15, so 16 is the first one past the end. Every row
  // breaks one argument and leaves the others valid, so the error can be traced to it.
  const Case cases[] = {
      {"unknown login", login + 100, 0, 0, netsdk::error::kHandle},
      {"channel past the last", login, 16, 0, netsdk::error::kChannel},
      {"negative channel", login, -1, 0, netsdk::error::kChannel},
      {"selector 2", login, 0, 2, netsdk::error::kParameter},
  };
  for (const auto& c : cases) {
    NetLiveRequest request{c.channel, c.selector, {0, 0}};
    EXPECT_EQ(NetSdk_RealPlay(c.login, &request, 0), 0) << c.what;
    EXPECT_EQ(NetSdk_GetLastError(), c.error) << c.what;
  }
  // The request below is valid, so its failure can come only from the injected fault. The first
  // call sets the result of the next RealPlay, the second the error it leaves.
  Sim_FaultNext("RealPlay", 0);
  Sim_FaultError("RealPlay", -4242);
  NetLiveRequest request{0, 0, {0, 0}};
  EXPECT_EQ(NetSdk_RealPlay(login, &request, 0), 0);
  EXPECT_EQ(NetSdk_GetLastError(), -4242);
  NetSdk_Logout(login);
}

struct Audio {
  std::atomic<int> blocks{0};
  std::atomic<int> badBlocks{0};
  static void KVS_STDCALL OnVoice(int, const uint8_t* data, int length, uint8_t flag, void* user) {
    auto* self = static_cast<Audio*>(user);
    // Counts a wrong block instead of asserting here, so the test checks the total once the talk
    // has stopped. A block must hold 320 bytes and carry flag 1.
    if (data == nullptr || length != 320 || flag != 1) ++self->badBlocks;
    ++self->blocks;
  }
};

TEST_F(NetSdkDeviceOps, TalkSendsAndReceivesAudioUntilStopped) {
  int login = Login();
  Audio audio;
  int talk = NetSdk_StartVoiceCom(login, &Audio::OnVoice, &audio);
  ASSERT_NE(talk, 0);
  while (audio.blocks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint8_t samples[160] = {};
  EXPECT_TRUE(NetSdk_VoiceComSendData(talk, samples, sizeof samples));
  // Switching sending off refuses outgoing data but keeps the talk open, since switching it on
  // again lets the same handle send.
  EXPECT_EQ(NetSdk_AudioEnableSend(talk, 0), 1);
  EXPECT_FALSE(NetSdk_VoiceComSendData(talk, samples, sizeof samples));
  EXPECT_EQ(NetSdk_AudioEnableSend(talk, 1), 1);
  EXPECT_TRUE(NetSdk_VoiceComSendData(talk, samples, sizeof samples));
  EXPECT_EQ(NetSdk_StopVoiceCom(talk), 1);
  int after = audio.blocks;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(audio.blocks, after);
  EXPECT_EQ(audio.badBlocks, 0);
  // The handle ended with the first stop, so both a second stop and a change of its sending are
  // refused.
  EXPECT_EQ(NetSdk_StopVoiceCom(talk), 0);
  EXPECT_EQ(NetSdk_AudioEnableSend(talk, 1), 0);
  NetSdk_Logout(login);
}

TEST_F(NetSdkDeviceOps, SettingTheClockMovesTheDeviceClock) {
  int login = Login();
  std::time_t ahead = std::time(nullptr) + 3600;
  std::tm local = kvstest::LocalTm(ahead);
  // tm counts years from 1900 and months from 0, while NetFileTime holds the calendar values, so
  // December goes from 11 to 12.
  NetFileTime clock{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, local.tm_hour, local.tm_min, local.tm_sec, 0};
  EXPECT_EQ(NetSdk_SetConfig(login, 45, -1, &clock, sizeof clock, 2000), 1);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  EXPECT_EQ(LastJournalLine("SetConfig"),
            "SetConfig(" + std::to_string(login) + ", 45, -1, {time=\"" + text + "\"}, 32, 2000) -> 1");
  char offset[32];
  ASSERT_EQ(Sim_DeviceGet("192.0.2.10", "clock-offset", offset, sizeof offset), 0);
  // The device keeps an offset from the host's clock. Setting it one hour ahead gives 3600
  // seconds, with 2 seconds allowed for the time that passes during the test.
  EXPECT_NEAR(std::atoi(offset), 3600, 2);

  std::uint8_t settings[192];
  std::memset(settings, 0xAB, sizeof settings);
  int returned = 0;
  ASSERT_GT(NetSdk_GetConfig(login, 18, -1, settings, sizeof settings, &returned, 1000), 0);
  EXPECT_EQ(returned, 192);
  // The block starts with the device's time. Copying it out avoids reading a struct through a byte
  // buffer that may not be aligned for it.
  NetFileTime read;
  std::memcpy(&read, settings, sizeof read);
  std::tm readTm{};
  readTm.tm_year = read.year - 1900;
  readTm.tm_mon = read.month - 1;
  readTm.tm_mday = read.day;
  readTm.tm_hour = read.hour;
  readTm.tm_min = read.minute;
  readTm.tm_sec = read.second;
  // Lets mktime work out whether daylight saving applies. A fixed 0 would put the result an hour
  // off while it does.
  readTm.tm_isdst = -1;
  EXPECT_NEAR(static_cast<double>(std::mktime(&readTm)), static_cast<double>(ahead), 2.0);
  std::uint8_t kept[192] = {};
  ASSERT_EQ(Sim_ConfigBlockGet("192.0.2.10", 18, -1, kept, sizeof kept), 192);
  // Compares bytes 32 to 191 only; the first 32 are the time, checked above.
  EXPECT_EQ(std::memcmp(settings + 32, kept + 32, 160), 0) << "the rest of the block is the device's";

  // Month 13 does not exist, so the device must refuse the whole setting.
  NetFileTime bad{2024, 13, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(NetSdk_SetConfig(login, 45, -1, &bad, sizeof bad, 2000), 0);
  EXPECT_EQ(NetSdk_GetConfig(login, 18, 64, settings, sizeof settings, &returned, 1000), 0) << "no channel 64";
  EXPECT_EQ(NetSdk_GetConfig(login + 1, 18, -1, settings, sizeof settings, &returned, 1000), 0);
  NetSdk_Logout(login);
}

TEST_F(NetSdkDeviceOps, UpgradeTakesTheLocalPathAndClickNeedsALogin) {
  int login = Login();
  // The path holds bytes outside ASCII, which must reach the device unchanged. The journal line
  // below writes the same bytes as \x escapes and leaves the path's own backslashes single.
  const char gbkPath[] = "C:\\fw\\\xB9\xCC\xBC\xFE.bin";
  EXPECT_EQ(NetSdk_UpgradeFirmware(login, gbkPath, 1, 2, 3, 0), 1);
  EXPECT_EQ(LastJournalLine("UpgradeFirmware"), "UpgradeFirmware(" + std::to_string(login) +
                                                    ", \"C:\\fw\\\\xB9\\xCC\\xBC\\xFE.bin\", 1, 2, 3, 0) -> 1");
  char kept[64];
  ASSERT_EQ(Sim_DeviceGet("192.0.2.10", "upgrade-file", kept, sizeof kept), 0);
  EXPECT_STREQ(kept, gbkPath);
  // An empty path is answered with -1, not with the 0 that other refused calls return.
  EXPECT_EQ(NetSdk_UpgradeFirmware(login, "", 0, 0, 0, 0), -1);
  EXPECT_EQ(NetSdk_CheckServerUpgrade(login, 2, 3), 0);
  EXPECT_EQ(LastJournalLine("CheckServerUpgrade"), "CheckServerUpgrade(" + std::to_string(login) + ", 2, 3) -> 0");
  int record[4] = {1, 2, 3, 4};
  EXPECT_TRUE(NET_SDK_ClickMouse(login, record));
  EXPECT_FALSE(NET_SDK_ClickMouse(login + 1, record));
  NetSdk_Logout(login);
}

struct StatusReports {
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> reports;
  std::vector<std::thread::id> threads;
  static void KVS_STDCALL OnStatus(const void* device, int state, void* user) {
    auto* self = static_cast<StatusReports*>(user);
    const char* id = static_cast<const char*>(device);
    std::lock_guard<std::mutex> lock(self->mutex);
    // Reads at most 64 bytes of the id, so an id that fills its field without a terminating zero
    // does not run past it.
    self->reports.emplace_back(std::string(id, strnlen(id, 64)), state);
    self->threads.push_back(std::this_thread::get_id());
  }
};

TEST_F(NetSdkDeviceOps, StatusReportsReachTheStatusCallbackOnTheLibrarysThread) {
  StatusReports got;
  EXPECT_EQ(Sim_RaiseDevStatus("KV000001NVR", 2), -1) << "no status callback yet";
  NetSdk_SetDevStatusCallback(&StatusReports::OnStatus, &got);
  // The device is named by its address here, yet the report must carry its id, KV000002IPC.
  EXPECT_EQ(Sim_RaiseDevStatus("192.0.2.11", 1), 0);
  EXPECT_EQ(Sim_RaiseDevStatus("KV000001NVR", 2), 0);
  EXPECT_EQ(Sim_RaiseDevStatus("203.0.113.9", 1), -1) << "unknown device";
  // Limits the wait, so a missing report ends in a failed size check instead of a test that hangs.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  for (;;) {
    {
      // Held only for the look at the list and released before the sleep, because the callback
      // needs the same mutex to add a report.
      std::lock_guard<std::mutex> lock(got.mutex);
      if (got.reports.size() >= 2 || Clock::now() > deadline) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::lock_guard<std::mutex> lock(got.mutex);
  // An ASSERT, since the lines after it index the two reports.
  ASSERT_EQ(got.reports.size(), 2u);
  EXPECT_EQ(got.reports[0], (std::pair<std::string, int>{"KV000002IPC", 1}));
  EXPECT_EQ(got.reports[1], (std::pair<std::string, int>{"KV000001NVR", 2}));
  EXPECT_NE(got.threads[0], std::this_thread::get_id());
}

}  // namespace

namespace {

// How the configuration store addresses a block by channel: what a channel reads, and where a
// write of it lands in the block the device keeps.
struct ChannelCase {
  // The block number passed to NetSdk_GetConfig and NetSdk_SetConfig.
  int block;
  // A channel from 0 up names a single slot, and a negative one names a group of slots. Which
  // values are accepted depends on the block.
  int channel;
  int bytes;          // what a read of the whole view answers (size 0), or 0 when refused
  int storeChannel;   // the view that holds the written bytes
  int storeOffset;
};

class ConfigStoreChannels : public NetSdkDeviceOps, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ConfigStoreChannels, ReadsAndWritesTheChannelsView) {
  const ChannelCase& c = GetParam();
  const int login = Login();
  // Size 0 in the read below gives the call no limit, so the buffer must hold the largest view in
  // the table: 64 * 2132 = 136448 bytes.
  std::vector<std::uint8_t> buffer(200000, 0);
  int returned = -1;
  const int read = NetSdk_GetConfig(login, c.block, c.channel, buffer.data(), 0, &returned, 1000);
  // A refused channel must be refused for writing as well as for reading.
  if (c.bytes == 0) {
    EXPECT_EQ(read, 0);
    EXPECT_EQ(NetSdk_GetLastError(), netsdk::error::kChannel);
    EXPECT_EQ(NetSdk_SetConfig(login, c.block, c.channel, buffer.data(), 4, 1000), 0);
    return;
  }
  ASSERT_EQ(read, 1);
  EXPECT_EQ(returned, c.bytes);
  const std::uint8_t mark[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_EQ(NetSdk_SetConfig(login, c.block, c.channel, const_cast<std::uint8_t*>(mark), 4, 1000), 1);
  std::vector<std::uint8_t> kept(200000, 0);
  // Reads the block back through a different view where the case has one. Slot 5 of block 24 is
  // written as channel 5 and looked up in the view of channel -1, at offset 5 * 2132 = 10660.
  const int size = Sim_ConfigBlockGet("192.0.2.10", c.block, c.storeChannel, kept.data(), static_cast<int>(kept.size()));
  // Makes sure that all four marked bytes lie inside the block before they are compared.
  ASSERT_GT(size, c.storeOffset + 3);
  EXPECT_EQ(std::memcmp(kept.data() + c.storeOffset, mark, 4), 0);
  // The bytes behind the written ones keep what the read gave.
  EXPECT_EQ(kept[static_cast<std::size_t>(c.storeOffset) + 4], buffer[4]);
}

// Block 106 shows the grouping: -2 covers the 32 slots from 32 on, so channel 40 is slot 40 - 32 =
// 8 of that view, at 8 * 2952 = 23616. INT_MIN is included because an int cannot hold its
// negation, which matters to any code that turns negative channels into group numbers.
INSTANTIATE_TEST_SUITE_P(Blocks, ConfigStoreChannels,
                         ::testing::Values(ChannelCase{24, -1, 64 * 2132, -1, 0},        // all 64 slots
                                           ChannelCase{24, 5, 2132, -1, 5 * 2132},       // slot 5 of the array
                                           ChannelCase{24, 64, 0, 0, 0},
                                           ChannelCase{106, -2, 32 * 2952, 32, 0},  // the second group starts at slot 32
                                           ChannelCase{106, 40, 2952, -2, 8 * 2952},
                                           ChannelCase{106, -3, 0, 0, 0},
                                           ChannelCase{24, INT_MIN, 0, 0, 0},
                                           ChannelCase{79, -1, 32 * 2296, 0, 0},
                                           ChannelCase{79, -2, 0, 0, 0},                 // one group only
                                           ChannelCase{79, 40, 0, 0, 0},
                                           ChannelCase{20, 7, 144, -1, 0},               // device-wide
                                           ChannelCase{89, 3, 4664, 3, 0},               // one block per channel
                                           ChannelCase{89, -2, 0, 0, 0}));

}  // namespace

TEST_F(NetSdkDeviceOps, ConfigStoreRefusesWhatTheDeviceDoesNotHold) {
  const int login = Login();
  std::uint8_t buffer[408] = {};
  int returned = 0;
  // Tells two refusals apart: a block the device does not have leaves kNotSupported, while a login
  // that does not exist leaves kHandle further down.
  EXPECT_EQ(NetSdk_GetConfig(login, 200, -1, buffer, sizeof buffer, &returned, 1000), 0);
  EXPECT_EQ(NetSdk_GetLastError(), netsdk::error::kNotSupported);
  ASSERT_EQ(NetSdk_GetConfig(login, 17, 0, buffer, sizeof buffer, &returned, 1000), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "V3.0.2.R07");
  EXPECT_EQ(NetSdk_SetConfig(login, 17, 0, buffer, sizeof buffer, 1000), 0) << "device information is read only";
  EXPECT_EQ(NetSdk_GetConfig(login + 1, 9, -1, buffer, 252, &returned, 1000), 0);
  EXPECT_EQ(NetSdk_GetLastError(), netsdk::error::kHandle);
  // A slot given by the devices file is part of the array.
  ASSERT_EQ(Sim_DeviceSet("192.0.2.10", "block", "21 2 0a0b0c0d"), 0);
  // The setting above names block 21 and channel 2, then the bytes in hex. They land in the order
  // written, so the first is 0x0a and the fourth 0x0d.
  std::uint8_t slot[60] = {};
  ASSERT_EQ(NetSdk_GetConfig(login, 21, 2, slot, sizeof slot, &returned, 1000), 1);
  EXPECT_EQ(slot[0], 0x0a);
  EXPECT_EQ(slot[3], 0x0d);
  NetSdk_Logout(login);
}
