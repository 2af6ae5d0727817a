// The fault sweep of kvsdk's configuration reads and writes, through the dispatch's vendor seam
// over the in-memory device of the configuration tests. Every id of the command table is run
// once cleanly, then once per vendor call of that run with exactly that call failing, once per
// failure value the call can give (SetConfig also with the restart-required and busy answers,
// and the restart refused). What each call's failure must do is a letter per call:
//
//   R  required: the operation answers false; a read leaves the host record untouched, a write
//      changes it at most as the clean run does
//   O  optional: the answer is that of the clean run; a read writes no byte the clean run left alone
//   S  a write under the restart rule: -11401 followed by a restart that works answers true
//   B  id 84's write: the restart rule, and -10005 answers the host flag at offset 16
//   E  required, and the failure result is stored in the record's error word
//
// Plain copies are one required call (ids with the restart rule: S). The ids with conversions
// have their letters in the table below; an id whose clean run does not make the calls its
// letters describe fails the sweep, so that a changed handler cannot go unswept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../kvsdk/config_fake_vendor.h"
#include "config_record_sizes.h"
#include "kvsdk/config/config_dispatch.h"
#include "kvsdk/config/config_table.h"
#include "kvsdk/config/config_io.h"
#include "kvsdk/vendor/netsdk_codes.h"
#include "kvsdk/vendor/netsdk_types.h"

namespace {

using kvs::config::ConfigContext;
using kvs::config::ConfigVendor;
using kvs::config::testing::Bytes;
using kvs::config::testing::FakeVendor;

constexpr int kHandle = 7;
constexpr int kBusy = -10005;
constexpr uint8_t kSentinel = 0xC3;
constexpr uint8_t kOtherSentinel = 0x3C;

// ---- The faulting seam ----------------------------------------------------------------------
// Every call goes to the fake device except the one the sweep makes fail; every call is logged
// as "Operation(block-or-code, channel)".

// One block as a vendor call moves it: the operation, the block number (DeviceControl's code, 0 for
// the operations that take none) and the bytes.
using Moved = std::tuple<std::string, int, int>;

struct Seam {
  FakeVendor* device = nullptr;
  int calls = 0;
  int failAt = 0;        // 1-based call number to fail, 0 = none
  long long result = 0;  // what it answers
  bool refuseRestart = false;  // also fail the DeviceControl that follows the failed call
  std::vector<std::string> log;
  std::set<Moved> moved;  // what each call moved: operation, block (or code), bytes
};
Seam s_seam;

// True when this call is to fail; the failing call and a refused restart are logged with "!".
bool Take(const std::string& what) {
  ++s_seam.calls;
  bool fail = s_seam.calls == s_seam.failAt;
  s_seam.log.push_back(what + (fail ? " !" : ""));
  return fail;
}
const ConfigVendor& Inner() { return s_seam.device->Ops(); }
std::string Name(const char* op, int a, int b) {
  return std::string(op) + "(" + std::to_string(a) + ", " + std::to_string(b) + ")";
}

int GetConfig(int h, int block, int ch, void* buf, int size, int* ret, int wait) {
  s_seam.moved.insert({"GetConfig", block, size});
  if (Take(Name("GetConfig", block, ch))) return static_cast<int>(s_seam.result);
  return Inner().getConfig(h, block, ch, buf, size, ret, wait);
}
int SetConfig(int h, int block, int ch, void* buf, int size, int wait) {
  s_seam.moved.insert({"SetConfig", block, size});
  if (Take(Name("SetConfig", block, ch))) return static_cast<int>(s_seam.result);
  return Inner().setConfig(h, block, ch, buf, size, wait);
}
int SetConfigNoLogin(int block, int ch, void* buf, int size, int wait) {
  s_seam.moved.insert({"SetConfigNoLogin", block, size});
  if (Take(Name("SetConfigNoLogin", block, ch))) return static_cast<int>(s_seam.result);
  return Inner().setConfigNoLogin(block, ch, buf, size, wait);
}
bool DeviceControl(int h, int code, int wait) {
  s_seam.moved.insert({"DeviceControl", code, 0});
  const bool refused = s_seam.refuseRestart && s_seam.failAt != 0 && s_seam.calls == s_seam.failAt;
  if (Take(Name("DeviceControl", code, wait)) || refused) {
    if (refused) s_seam.log.back() += " refused";
    return false;
  }
  return Inner().deviceControl(h, code, wait);
}
bool GetChannelTable(int h, void* buf, int size) {
  s_seam.moved.insert({"GetChannelTable", 0, size});
  if (Take(Name("GetChannelTable", size, 0))) return false;
  return Inner().getChannelTable(h, buf, size);
}
bool GetDeviceKind(int h, void* record) {
  if (Take(Name("GetDeviceKind", 0, 0))) return false;
  return Inner().getDeviceKind(h, record);
}
bool GetChannelBlock(int h, int ch, void* buf, int wait) {
  s_seam.moved.insert({"GetChannelBlock", 0, kNetChannelBlockSize});
  if (Take(Name("GetChannelBlock", ch, wait))) return false;
  return Inner().getChannelBlock(h, ch, buf, wait);
}
int GetDevConfigV2(int h, int block, int ch, void* in, int inSize, void* out, int outSize, int* ret, int wait) {
  s_seam.moved.insert({"NET_SDK_GetDevConfigV2", block, outSize});
  if (Take(Name("NET_SDK_GetDevConfigV2", block, ch))) return static_cast<int>(s_seam.result);
  return Inner().getDevConfigV2(h, block, ch, in, inSize, out, outSize, ret, wait);
}
bool QueryList(int h, void* condition, void* buf, int size, int wait) {
  s_seam.moved.insert({"QueryList", 0, size});
  if (Take(Name("QueryList", size, wait))) return false;
  return Inner().queryList(h, condition, buf, size, wait);
}

const ConfigVendor kSeam{GetConfig, SetConfig, SetConfigNoLogin, DeviceControl, GetChannelTable,
                         GetDeviceKind, GetChannelBlock, GetDevConfigV2, QueryList};

// ---- The device behind the seam -------------------------------------------------------------

// Block 17 of a device with a firmware version, a build date and value D (its IP channels).
void SetDeviceInfo(FakeVendor& v, const char* version, int year, int month, int day, int valueD) {
  Bytes& info = v.Block(17, 0, 408);
  std::fill(info.begin(), info.end(), 0);
  kvs::config::testing::PutText(info, 0, version);
  kvs::config::testing::PutI32(info, 192, year);
  kvs::config::testing::PutI32(info, 196, month);
  kvs::config::testing::PutI32(info, 200, day);
  kvs::config::testing::PutI32(info, 312, 1);  // an NVR
  kvs::config::testing::PutI32(info, 324, valueD);
  v.blocks[{17, -1}] = info;
}

enum class DeviceAge { kNew, kOld };

struct Device {
  kvs::config::testing::FakeDevice fake;
  std::atomic<int> gate{kvs::config::kGateUnknown};
  ConfigContext context{kSeam, gate};

  Device(DeviceAge age, int gateValue) {
    fake.vendor.answerEveryRead = true;
    if (age == DeviceAge::kNew) SetDeviceInfo(fake.vendor, "V3.0.2.R07", 2019, 5, 1, 40);
    else SetDeviceInfo(fake.vendor, "V2.50.R01", 2015, 1, 1, 16);
    gate = gateValue;
    s_seam = Seam{};
    s_seam.device = &fake.vendor;
  }
};

// ---- The cases ------------------------------------------------------------------------------

enum class Dir { kGet, kSet };

struct Case {
  int id;
  Dir dir;
  int channel;
  int arg;                    // subKind of a read, option of a write
  std::string steps;          // one letter per vendor call of the clean run
  DeviceAge age;
  int gate;                   // the core's firmware version gate before the call
  std::size_t errorWord;      // offset of the record's error word (E steps)
  std::size_t clearedFirst;   // bytes a read clears before its required read (id 110 sub-mode 2)
  std::string label;

  Case(int id_, Dir dir_, int channel_, int arg_, std::string steps_, DeviceAge age_ = DeviceAge::kNew,
       int gate_ = kvs::config::kGateUnknown, std::size_t errorWord_ = 0, std::size_t clearedFirst_ = 0,
       std::string label_ = "")
      : id(id_), dir(dir_), channel(channel_), arg(arg_), steps(std::move(steps_)), age(age_), gate(gate_),
        errorWord(errorWord_), clearedFirst(clearedFirst_), label(std::move(label_)) {}
};

std::string Label(const Case& c) {
  std::ostringstream s;
  s << (c.dir == Dir::kGet ? "get " : "set ") << c.id << " channel " << c.channel;
  if (c.arg != 0) s << (c.dir == Dir::kGet ? " subKind " : " option ") << c.arg;
  if (c.age == DeviceAge::kOld) s << " old device";
  if (c.gate == 0) s << " old firmware gate";
  if (!c.label.empty()) s << " (" << c.label << ")";
  return s.str();
}

std::string Repeat(char letter, int n) { return std::string(static_cast<std::size_t>(n), letter); }

// Writes that the restart rule applies to (plain copies and direct writes).
const std::set<int> kRestartWrites = {66, 69, 126, 128, 133, 143, 153, 168};
// Plain reads that restart the device after a successful read; the restart does not decide.
const std::map<int, std::string> kPlainReadSteps = {{83, "RO"}};
// Writes that accept only channel -1.
const std::set<int> kAllChannelWrites = {143};

// The ids with conversions, in their variants.
std::vector<Case> HandledCases() {
  using D = Dir;
  constexpr int kAlarmError = 717328;
  constexpr int kEventError = 239120;
  return {
      {1, D::kGet, 3, 0, "R"},
      {2, D::kGet, 0, 0, ""},
      {31, D::kGet, 0, 0, "RO"},
      {32, D::kGet, 0, 0, "R"},
      {32, D::kSet, 0, 0, "R"},
      {33, D::kGet, 0, 0, "R"},
      {34, D::kGet, 0, 0, "R"},
      {41, D::kGet, 3, 0, "ROO"},
      {41, D::kSet, 3, 0, "ROOO", DeviceAge::kNew, -1, 0, 0, "the address write does not decide"},
      {41, D::kSet, 3, 1, "RO", DeviceAge::kNew, -1, 0, 0, "addresses only"},
      {42, D::kGet, 3, 0, "RROO"},
      {42, D::kSet, 3, 0, "OROOOR"},
      {42, D::kSet, -1, 0, "ORR"},
      {47, D::kGet, 0, 0, "RO"},
      {47, D::kSet, 0, 0, "OOOS"},
      {49, D::kGet, -1, 0, "RRO"},
      {49, D::kGet, 3, 0, "RR"},
      {49, D::kGet, -1, 0, "RR", DeviceAge::kOld},
      {49, D::kSet, -1, 0, "ORROO", DeviceAge::kNew, -1, 0, 0, "a failed date read takes the old layout"},
      {49, D::kSet, 3, 0, "OR"},
      {49, D::kSet, -1, 0, "ORR", DeviceAge::kOld},
      {49, D::kSet, 3, 0, "ORR", DeviceAge::kOld},
      {50, D::kGet, 3, 0, "OR"},
      {50, D::kGet, -1, 0, "OR"},
      {50, D::kSet, 3, 0, "RR"},
      {50, D::kSet, -1, 0, "OR"},
      {50, D::kSet, 3, 0, "ROR", DeviceAge::kNew, 0},
      {50, D::kSet, -1, 0, "OR", DeviceAge::kNew, 0},
      {61, D::kGet, 3, 0, "R"},
      {61, D::kGet, -1, 0, "R"},
      {61, D::kSet, 3, 0, "RR"},
      {61, D::kSet, -1, 0, "RR"},
      {63, D::kGet, 3, 0, "EO", DeviceAge::kNew, -1, kAlarmError},
      {63, D::kGet, 3, 1, "E", DeviceAge::kNew, -1, kAlarmError},
      {63, D::kGet, 3, 2, "E", DeviceAge::kNew, -1, kAlarmError},
      {63, D::kGet, -1, 0, "E" + Repeat('O', 64), DeviceAge::kNew, -1, kAlarmError},
      {63, D::kGet, -1, 1, "E", DeviceAge::kNew, -1, kAlarmError},
      {63, D::kSet, 3, 0, "RR"},
      {63, D::kSet, -1, 2, "RR"},
      {64, D::kGet, 3, 0, "E", DeviceAge::kNew, -1, kEventError},
      {64, D::kGet, -1, 0, "E", DeviceAge::kNew, -1, kEventError},
      {64, D::kSet, 3, 0, "RE", DeviceAge::kNew, -1, kEventError},
      {64, D::kSet, -1, 0, "RE", DeviceAge::kNew, -1, kEventError},
      {65, D::kGet, 3, 0, "E", DeviceAge::kNew, -1, kEventError},
      {65, D::kGet, -1, 0, "E", DeviceAge::kNew, -1, kEventError},
      {65, D::kSet, 3, 0, "RE", DeviceAge::kNew, -1, kEventError},
      {65, D::kSet, -1, 0, "RE", DeviceAge::kNew, -1, kEventError},
      {85, D::kGet, 3, 0, "RO"},
      {85, D::kSet, 3, 0, "RO"},
      {110, D::kGet, 0, 0, "OOO", DeviceAge::kNew, -1, 0, 0, "always answers"},
      {110, D::kGet, 2, 0, "R", DeviceAge::kNew, -1, 0, 4692},
      {121, D::kGet, 0, 0, "OR", DeviceAge::kNew, -1, 0, 0, "a failed date read takes the older size"},
      {121, D::kSet, 0, 0, "OS", DeviceAge::kNew, -1, 0, 0, "a failed date read takes the older size"},
      {121, D::kGet, 0, 0, "OR", DeviceAge::kOld},
      {129, D::kGet, 0, 0, "OR", DeviceAge::kNew, -1, 0, 0, "a failed date read takes the older size"},
      {129, D::kSet, 0, 0, "ORR", DeviceAge::kNew, -1, 0, 0, "a failed date read takes the older size"},
      {129, D::kSet, 0, 0, "OR", DeviceAge::kOld},
      {134, D::kGet, 0, 0, "R"},
      {135, D::kSet, 0, 0, "R"},
      {136, D::kSet, 0, 0, "R"},
      {137, D::kSet, 0, 0, "R"},
      {138, D::kSet, 0, 0, "R"},
      {139, D::kSet, 0, 0, "R"},
      {140, D::kSet, 0, 0, "R"},
      {158, D::kGet, 0, 0, "R"},
  };
}

// Every direction of the command table: the handled ids by the table above, every other id as
// a plain copy of one call on channel 3 (and -1 where a channel picks a slot).
std::vector<Case> AllCases() {
  std::vector<Case> cases = HandledCases();
  std::set<std::pair<int, Dir>> handled;
  for (const Case& c : cases) handled.insert({c.id, c.dir});
  const kvs::config::TableView table = kvs::config::CommandTable();
  for (std::size_t i = 0; i < table.count; ++i) {
    const kvs::config::Row& row = table.rows[i];
    if (row.get.via != kvs::config::Via::None && !handled.count({row.id, Dir::kGet})) {
      auto plain = kPlainReadSteps.find(row.id);
      const std::string steps = plain != kPlainReadSteps.end() ? plain->second : "R";
      cases.push_back({row.id, Dir::kGet, 3, 0, steps});
      cases.push_back({row.id, Dir::kGet, -1, 0, steps});
    }
    if (row.set.via != kvs::config::Via::None && !handled.count({row.id, Dir::kSet})) {
      const std::string steps = row.id == 84 ? "B" : kRestartWrites.count(row.id) ? "S" : "R";
      if (!kAllChannelWrites.count(row.id)) cases.push_back({row.id, Dir::kSet, 3, 0, steps});
      cases.push_back({row.id, Dir::kSet, -1, 0, steps});
    }
  }
  return cases;
}

// ---- Running one case -----------------------------------------------------------------------

struct Run {
  bool answer = false;
  Bytes host;
  std::vector<std::string> log;
  std::set<Moved> moved;
};

std::size_t RecordSize(const Case& c) {
  return kvs_test::ConfigRecordSize(
      c.id, c.dir == Dir::kGet ? kvs_test::ConfigDirection::kGet : kvs_test::ConfigDirection::kSet, c.channel);
}

// A write record: ASCII text in runs of 26 letters, each run ended by a NUL, so that every text
// field is valid and terminated.
Bytes WriteRecord(std::size_t size) {
  static Bytes pattern;  // built once for the largest record asked for; every record is its start
  if (pattern.size() < size) {
    pattern.resize(size);
    for (std::size_t i = 0; i < size; ++i) pattern[i] = i % 27 == 26 ? 0 : static_cast<uint8_t>('a' + i % 27);
  }
  return Bytes(pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(size));
}

// The write record of a case: id 41 takes only dotted quads as its three addresses.
Bytes WriteRecordOf(const Case& c) {
  Bytes record = WriteRecord(RecordSize(c));
  if (c.id == 41) {
    for (std::size_t field : {0u, 20u, 40u}) std::memcpy(record.data() + field, "10.0.0.1", 9);
  }
  return record;
}

// The stretches of a record that a clean read leaves alone, as [begin, end) pairs.
using Stretches = std::vector<std::pair<std::size_t, std::size_t>>;
Stretches Untouched(const std::vector<bool>& written) {
  Stretches out;
  for (std::size_t i = 0; i < written.size();) {
    if (written[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < written.size() && !written[end]) ++end;
    out.push_back({i, end});
    i = end;
  }
  return out;
}

// Bytes within the stretches that differ from the sentinel.
bool StretchesKeepSentinel(const Bytes& host, const Stretches& stretches) {
  static const Bytes sentinels(4096, kSentinel);
  for (const auto& [begin, end] : stretches)
    for (std::size_t at = begin; at < end; at += sentinels.size()) {
      const std::size_t n = std::min(sentinels.size(), end - at);
      if (std::memcmp(host.data() + at, sentinels.data(), n) != 0) return false;
    }
  return true;
}

// The host record of exactly its size, on the heap, so that a converter going past it is caught.
Run RunCase(const Case& c, int failAt, long long result, bool refuseRestart, uint8_t sentinel = kSentinel) {
  Device device(c.age, c.gate);
  s_seam.failAt = failAt;
  s_seam.result = result;
  s_seam.refuseRestart = refuseRestart;
  Run run;
  const std::size_t size = RecordSize(c);
  std::vector<uint8_t> condition(std::max<std::size_t>(kvs_test::ConfigConditionSize(c.id), 1), 0);
  if (c.dir == Dir::kGet) {
    run.host.assign(size, sentinel);
    run.answer = kvs::config::GetDevConfig(device.context, kHandle, c.id, c.channel, condition.data(),
                                           run.host.data(), 0, c.arg, false);
  } else {
    run.host = WriteRecordOf(c);
    run.answer = kvs::config::SetDevConfig(device.context, kHandle, c.id, c.channel, run.host.data(), c.arg, false);
  }
  run.log = s_seam.log;
  run.moved = s_seam.moved;
  return run;
}

std::string LogText(const std::vector<std::string>& log) {
  std::string text;
  for (const std::string& line : log) text += "  " + line + "\n";
  return text;
}

// A read's host record after a failure: untouched, but for the error word (E) and the bytes the
// read clears before its required read.
Bytes UntouchedRead(const Case& c, char letter, long long result) {
  Bytes host(RecordSize(c), kSentinel);
  std::fill(host.begin(), host.begin() + static_cast<std::ptrdiff_t>(c.clearedFirst), 0);
  if (letter == 'E') std::memcpy(host.data() + c.errorWord, &result, 4);
  return host;
}

struct Figures {
  long cases = 0, runs = 0, faults = 0;
};
Figures s_figures;

struct Injection {
  long long result;
  bool refuseRestart;
};

std::vector<Injection> InjectionsFor(const std::string& call, char letter) {
  const std::string op = call.substr(0, call.find('('));
  if (op == "SetConfig") {
    std::vector<Injection> out = {{0, false}, {-1, false}, {kBusy, false}, {kvs::config::kRestartRequired, false}};
    if (letter == 'S' || letter == 'B') out.push_back({kvs::config::kRestartRequired, true});
    return out;
  }
  if (op == "GetConfig" || op == "NET_SDK_GetDevConfigV2") return {{0, false}, {-1, false}};
  return {{0, false}};  // the operations answering a bool
}

void SweepCase(const Case& c) {
  SCOPED_TRACE(Label(c));
  ++s_figures.cases;
  ASSERT_GT(RecordSize(c), 0u) << "no record size for this id";
  const Run clean = RunCase(c, 0, 0, false);
  ++s_figures.runs;
  // The bytes a clean read writes: those that differ from the sentinel in one of two runs with
  // different sentinels (a block byte may equal one sentinel by chance, not both).
  std::vector<bool> written(clean.host.size(), true);
  if (c.dir == Dir::kGet) {
    const Run other = RunCase(c, 0, 0, false, kOtherSentinel);
    ++s_figures.runs;
    for (std::size_t i = 0; i < written.size(); ++i)
      written[i] = clean.host[i] != kSentinel || other.host[i] != kOtherSentinel;
  }
  const Stretches untouched = Untouched(written);
  ASSERT_TRUE(clean.answer) << "the clean run failed:\n" << LogText(clean.log);
  ASSERT_EQ(clean.log.size(), c.steps.size()) << "the clean run made other calls than its letters say:\n"
                                              << LogText(clean.log);
  const Bytes before = c.dir == Dir::kGet ? Bytes(RecordSize(c), kSentinel) : WriteRecordOf(c);

  for (std::size_t k = 0; k < c.steps.size(); ++k) {
    const char letter = c.steps[k];
    for (const Injection& inj : InjectionsFor(clean.log[k], letter)) {
      SCOPED_TRACE("call " + std::to_string(k + 1) + " " + clean.log[k] + " failing with " +
                   std::to_string(inj.result) + (inj.refuseRestart ? ", restart refused" : ""));
      const Run faulted = RunCase(c, static_cast<int>(k) + 1, inj.result, inj.refuseRestart);
      ++s_figures.runs;
      ++s_figures.faults;
      ASSERT_GT(faulted.log.size(), k) << "the failing call was not made";
      EXPECT_EQ(faulted.log[k], clean.log[k] + " !") << "the calls before the failing one differ";

      // What the answer must be.
      bool expected = false;
      const bool restarted = inj.result == kvs::config::kRestartRequired && !inj.refuseRestart;
      switch (letter) {
        case 'O': expected = clean.answer; break;
        case 'S': expected = restarted; break;
        case 'B': {
          int32_t flag = 0;
          std::memcpy(&flag, before.data() + 16, 4);
          expected = restarted || (inj.result == kBusy && flag != 0);
          break;
        }
        default: expected = false;
      }
      EXPECT_EQ(faulted.answer, expected) << "answer; calls:\n" << LogText(faulted.log);
      if ((letter == 'S' || letter == 'B') && inj.result == kvs::config::kRestartRequired) {
        ASSERT_GT(faulted.log.size(), k + 1);
        EXPECT_EQ(faulted.log[k + 1].rfind("DeviceControl(0, 5000)", 0), 0u) << "no restart after -11401";
      }

      // What reached the host record.
      if (c.dir == Dir::kGet) {
        if (!faulted.answer) {
          EXPECT_TRUE(faulted.host == UntouchedRead(c, letter, inj.result)) << "a failed read wrote to the host";
        } else {
          EXPECT_TRUE(StretchesKeepSentinel(faulted.host, untouched)) << "bytes written that the clean read leaves alone";
        }
      } else {
        Bytes allowed = before;
        if (letter == 'E') std::memcpy(allowed.data() + c.errorWord, &inj.result, 4);
        EXPECT_TRUE(faulted.host == allowed || faulted.host == clean.host) << "a write changed the host record";
      }
    }
  }
}

// Reads and writes apart, so that the test runner can run them side by side.
void SweepDirection(Dir dir) {
  for (const Case& c : AllCases())
    if (c.dir == dir) SweepCase(c);
  std::printf("sweep figures: kvsdk configuration %s: cases=%ld runs=%ld faults=%ld\n",
              dir == Dir::kGet ? "reads" : "writes", s_figures.cases, s_figures.runs, s_figures.faults);
}

TEST(KvsdkConfigFaultSweep, EveryVendorCallOfEveryReadFailingInTurn) { SweepDirection(Dir::kGet); }
TEST(KvsdkConfigFaultSweep, EveryVendorCallOfEveryWriteFailingInTurn) { SweepDirection(Dir::kSet); }

// Every handled id of the table has a case, so that a new handler cannot go unswept as a plain copy.
// Every block a clean run of any case moves is one the vendor header lists (the report prints those
// lists), in one of the sizes it lists, and every converted block listed is moved by some case.
TEST(KvsdkConfigFaultSweep, EveryBlockMovedIsListedInTheVendorHeader) {
  std::set<Moved> listed;
  std::set<int> perChannelIds;
  const kvs::config::TableView table = kvs::config::CommandTable();
  for (std::size_t i = 0; i < table.count; ++i)
    if (table.rows[i].get.via == kvs::config::Via::Slots || table.rows[i].set.via == kvs::config::Via::Slots)
      perChannelIds.insert(table.rows[i].id);
#define LIST_TRANSFER(id, direction, operation, number, bytes)                                  \
  listed.insert({#operation, number, bytes});                                                   \
  if (perChannelIds.count(id)) listed.insert({#operation, number, (bytes)*kvs::config::kChannelSlots});
  NETSDK_CONFIG_TRANSFERS(LIST_TRANSFER)
#undef LIST_TRANSFER
  std::set<Moved> converted;
#define LIST_CONVERTED(name, number, bytes, channels)                           \
  for (const char* operation : {"GetConfig", "SetConfig"}) {                      \
    converted.insert({operation, number, bytes});                                 \
    if ((channels) > 1) converted.insert({operation, number, (bytes) * (channels)}); \
  }
  NETSDK_CONVERTED_BLOCKS(LIST_CONVERTED)
#undef LIST_CONVERTED
  listed.insert(converted.begin(), converted.end());
  listed.insert({"GetChannelTable", 0, NET_CHANNEL_TABLE_SIZE});
  listed.insert({"QueryList", 0, NET_LIST_SIZE});

  std::set<std::pair<int, int>> convertedMoved;  // block and size of every GetConfig and SetConfig
  for (const Case& c : AllCases()) {
    SCOPED_TRACE(Label(c));
    for (const Moved& m : RunCase(c, 0, 0, false).moved) {
      EXPECT_TRUE(listed.count(m)) << std::get<0>(m) << " block " << std::get<1>(m) << ", " << std::get<2>(m)
                                   << " bytes: not in kvsdk/vendor/netsdk_codes.h";
      convertedMoved.insert({std::get<1>(m), std::get<2>(m)});
    }
  }
#define EXPECT_MOVED(name, number, bytes, channels) \
  EXPECT_TRUE(convertedMoved.count({number, bytes}) || convertedMoved.count({number, (bytes) * (channels)})) << #name;
  NETSDK_CONVERTED_BLOCKS(EXPECT_MOVED)
#undef EXPECT_MOVED
}

TEST(KvsdkConfigFaultSweep, EveryConvertedIdHasItsOwnLetters) {
  std::set<std::pair<int, Dir>> handled;
  for (const Case& c : HandledCases()) handled.insert({c.id, c.dir});
  const kvs::config::TableView table = kvs::config::CommandTable();
  for (std::size_t i = 0; i < table.count; ++i) {
    const kvs::config::Row& row = table.rows[i];
    if (row.get.via == kvs::config::Via::Handler) {
      EXPECT_TRUE(handled.count({row.id, Dir::kGet})) << "get " << row.id;
    }
    if (row.set.via == kvs::config::Via::Handler) {
      EXPECT_TRUE(handled.count({row.id, Dir::kSet})) << "set " << row.id;
    }
  }
}

}  // namespace
