// The simulator core shared by every stand-in vendor library: the call journal, fault injection,
// counters of open objects, the device model and the library-owned threads that deliver
// callbacks. It lives in one shared library (kvssim) so that all stand-ins see one model.
#pragma once

#include <atomic>
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/core/sim_control.h"

namespace sim {

// ---------------------------------------------------------------------------------------------
// Journal and faults

// One journal line under construction: `Operation(arg, arg, ...) -> result`.
// Integers in decimal, flags in hex with 0x, texts in double quotes, secrets as "***",
// records by their interesting fields ({field=value, ...}) or as ptr.
class SIM_API Call {
 public:
  explicit Call(const char* operation);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  Call& Int(long long value);
  Call& Hex(unsigned long long value);
  Call& Str(const char* text);            // null shows as null
  Call& Secret(const char* text);         // "***", or null
  Call& Ptr(const void* pointer);         // ptr, or null
  Call& Raw(const std::string& text);     // a record summary or any preformatted argument

  // The fault set for this call of the operation, if any; consult it once, before doing the work.
  std::optional<long long> Fault();
  // The same, where faults can also be set for one case of the operation under the key
  // "Operation#qualifier" (e.g. "SetConfig#92": that operation on block 92 only): a fault of the
  // case is taken first; only when it has none does the operation's own fault apply.
  std::optional<long long> Fault(const std::string& qualifier);
  // Vendor error code a fault asked the failed call to leave behind (0 = none given).
  int FaultError() const { return m_faultError; }

  // Appends the line with its result to the journal and hands the result back.
  long long Return(long long result);
  void ReturnVoid();

 private:
  std::string m_operation;
  std::string m_args;
  bool m_faultTaken = false;
  int m_faultError = 0;
};

// Formats a record summary: Fields({{"channel", "1"}, {"type", "2"}}) -> {channel=1, type=2}.
SIM_API std::string Fields(const std::vector<std::pair<std::string, std::string>>& fields);

// ---------------------------------------------------------------------------------------------
// Open objects, for leak checks: stand-ins count what they hold open per kind.
SIM_API void OpenAdd(const char* kind, int delta);

// ---------------------------------------------------------------------------------------------
// The device model

struct Account {
  std::string user;
  std::string password;
  bool locked = false;
};

struct Recording {
  int channel = 0;
  int type = 0;          // 0 scheduled, 1 alarm, 2 motion, 3 manual
  int64_t start = 0;     // seconds since 1970 UTC
  int64_t end = 0;
  std::string name;
  uint32_t size = 0;
  // The size follows from the length (end - start) and what the device films: the clip of its
  // main stream, looped, in its family's framing (clip::RecordingBytes). Set for the built-in
  // recordings and for "auto" in the devices file; otherwise the size is as given and the
  // content is that stream cut at it.
  bool sizedByLength = false;
};

struct Device {
  std::string family;    // "kv" (NetSdkModule) or "hc" (HCNetSDK)
  std::string name;      // label of the devices file
  std::string address;   // IPv4 text
  int port = 0;
  std::string id;        // device id on the relay / P2P services
  std::string mac;
  bool reachable = true;
  std::vector<Account> accounts;

  int deviceType = 0;    // the family's own device-type word
  std::string model;
  std::string serial;
  std::string firmware;  // version text
  std::string buildDate; // yyyymmdd
  int analogChannels = 4;
  int ipChannels = 0;
  int firstChannel = 1;     // device number of the first analog channel
  int firstIpChannel = 33;  // device number of the first IP channel
  int alarmInputs = 4;
  int alarmOutputs = 1;
  int audioChannels = 1;

  std::vector<Recording> recordings;
  // Configuration blocks that keep what was written: (block number, channel or -1) -> bytes.
  std::map<std::pair<int, int>, std::vector<uint8_t>> configBlocks;
  // Seconds to add to the computer's clock to get the device's clock.
  int64_t clockOffset = 0;
  // Further attributes of the devices file that no typed field holds.
  std::map<std::string, std::string> attributes;
};

// A service of the model that is not a device: the relay server of the P2P relay service, the
// cloud account service. Described in the devices file by a [service NAME] section.
struct SIM_API Service {
  std::string kind;      // "relay", "cloud", ...
  std::string name;      // label of the devices file
  std::string address;   // the address clients configure (text)
  int port = 0;
  bool reachable = true;
  std::vector<Account> accounts;
  // Further attributes (kind-specific, documented per stand-in in docs/simulator.md).
  std::map<std::string, std::string> attributes;

  // An attribute as text, or the fallback when absent.
  std::string Attribute(const std::string& key, const std::string& fallback = {}) const;
  // An attribute as a number, or the fallback when absent or not a number.
  long long Number(const std::string& key, long long fallback) const;
};

// Runs fn with the model's device list under the model lock. Never call a host or adapter
// callback from fn: copy what is needed and call after it returns.
SIM_API void WithDevices(const std::function<void(std::vector<Device>&)>& fn);

// Copies the device of a family with this address (and port, when port is not 0) or id.
SIM_API std::optional<Device> FindDevice(const std::string& family, const std::string& addressOrId,
                                         int port = 0);

// Whether the device refuses live view of the channel with 0-based index `index` (analog
// channels first): its `live-refused` attribute lists such channels, "1,3" (an NVR channel with
// no camera behind it).
SIM_API bool LiveRefused(const Device& device, int index);

// ---------------------------------------------------------------------------------------------
// Video clips: what the simulated cameras film (sim/core/clips.cpp)

namespace clip {

// One frame of a clip: an H.264 access unit in Annex B form (delimiter, then for a key frame the
// parameter sets and an IDR slice, else one slice).
struct Frame {
  const std::uint8_t* data;
  std::size_t size;
  bool key;
};

// A clip of one resolution, 25 frames a second, looped by the streams: it starts with a key
// frame and every key frame starts a group that decodes on its own, so a stream may jump from
// any frame to the next key frame (a key-frame request) or from its end to its start.
struct SIM_API Clip {
  int width = 0;
  int height = 0;
  std::vector<Frame> frames;
  std::size_t largestFrame = 0;

  // offsets[i]: bytes of the frames before frame i (offsets.back(): of the whole clip).
  std::vector<std::uint64_t> offsets;

  // The frame after `index`: the next one in the loop, or with `key` the next key frame.
  std::uint32_t Next(std::uint32_t index, bool key) const;
};

constexpr int kFramesPerSecond = 25;

// The clip of that resolution; null when none is built in. Parsed once, never freed.
SIM_API const Clip* Find(int width, int height);
// The clip of a device's main (sub = false) or sub stream: its `main-size` or `sub-size`
// attribute (WIDTHxHEIGHT) where a clip of that size exists, else 704x576 and 352x288.
SIM_API const Clip& ForDevice(const Device& device, bool sub);

// How a family's stand-in frames the recordings it serves (downloads, playback by file): a header
// block at the start (none: 0 bytes), then one block per frame, a block header and the frame.
// The stand-ins' block layouts static_assert these sizes.
struct Framing {
  std::size_t headerBlock;
  std::size_t blockHeader;
};
// The framing of a family ("kv", "hc"); an unknown family has neither header.
SIM_API Framing FramingOf(const std::string& family);

// A recording's content: the clip looped from its first frame, block n holding frame
// n % frames; where each block starts, without touching the bytes. Copyable, allocates nothing.
class SIM_API Recorded {
 public:
  Recorded(const Clip& clip, Framing framing) : m_clip(&clip), m_framing(framing) {}
  const Clip& clip() const { return *m_clip; }
  Framing framing() const { return m_framing; }
  // Bytes of the header block and the first `blocks` blocks.
  std::uint64_t Bytes(std::uint64_t blocks) const;
  // The number of the block holding byte `offset` (at or past the header block), and its start.
  std::uint64_t BlockAt(std::uint64_t offset, std::uint64_t& start) const;
  // The number of whole blocks within the first `size` bytes.
  std::uint64_t WholeBlocks(std::uint64_t size) const;
  std::size_t BlockSize(std::uint64_t block) const { return m_framing.blockHeader + FrameOf(block).size; }
  std::uint32_t FrameIndex(std::uint64_t block) const {
    return static_cast<std::uint32_t>(block % m_clip->frames.size());
  }
  const Frame& FrameOf(std::uint64_t block) const { return m_clip->frames[FrameIndex(block)]; }

 private:
  std::uint64_t LoopBytes() const;
  const Clip* m_clip;
  Framing m_framing;
};

// The recorded stream of a device: its main stream's clip in its family's framing.
SIM_API Recorded RecordedOf(const Device& device);
// The size of a recording of that many seconds on the device: the header block and 25 blocks a
// second.
SIM_API std::uint64_t RecordingBytes(const Device& device, std::int64_t seconds);
// Sizes the device's recordings that are sized by their length (after its family or main-size
// changed, or a recording was added).
SIM_API void SizeRecordings(Device& device);

// Copies `size` bytes from byte `offset` of a recorded stream into `out`: `headerBlock(bytes)`
// writes the header block (framing().headerBlock bytes), `blockHeader(block, start, bytes)` the
// header of block `block`, which starts at byte `start` of the stream. Allocates nothing: the
// headers are built on the stack, the frames copied from the clip.
template <class HeaderBlockFn, class BlockHeaderFn>
void CopyRecorded(const Recorded& recorded, std::uint64_t offset, std::uint8_t* out, std::size_t size,
                  HeaderBlockFn&& headerBlock, BlockHeaderFn&& blockHeader) {
  constexpr std::size_t kLargestHeader = 64;
  std::uint8_t header[kLargestHeader];
  const Framing framing = recorded.framing();
  if (framing.headerBlock > kLargestHeader || framing.blockHeader > kLargestHeader) return;
  while (size > 0 && offset < framing.headerBlock) {
    headerBlock(header);
    const std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(framing.headerBlock - offset));
    std::memcpy(out, header + offset, n);
    out += n, offset += n, size -= n;
  }
  while (size > 0) {
    std::uint64_t start = 0;
    const std::uint64_t block = recorded.BlockAt(offset, start);
    const Frame& frame = recorded.FrameOf(block);
    std::uint64_t within = offset - start;
    if (within < framing.blockHeader) {
      blockHeader(block, start, header);
      const std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(framing.blockHeader - within));
      std::memcpy(out, header + within, n);
      out += n, offset += n, size -= n, within += n;
    }
    if (size == 0) break;
    const std::size_t at = static_cast<std::size_t>(within - framing.blockHeader);
    const std::size_t n = std::min(size, frame.size - at);
    std::memcpy(out, frame.data + at, n);
    out += n, offset += n, size -= n;
  }
}

}  // namespace clip

// Edits one device under the model lock; false when there is none.
SIM_API bool EditDevice(const std::string& family, const std::string& addressOrId,
                        const std::function<void(Device&)>& fn);

// Parses devices-file text into devices; false (with a message) on an error.
SIM_API bool ParseDevices(const std::string& text, std::vector<Device>& out, std::string& error);

// The built-in devices the demo and the tests use when no devices file is named.
SIM_API std::vector<Device> BuiltInDevices();

// Services: the same lock rules as WithDevices. A service is named by its name or, when no
// service has that name, by its kind (the first service of that kind).
SIM_API void WithServices(const std::function<void(std::vector<Service>&)>& fn);
SIM_API std::optional<Service> FindService(const std::string& nameOrKind);
SIM_API bool EditService(const std::string& nameOrKind, const std::function<void(Service&)>& fn);
SIM_API std::vector<Service> BuiltInServices();

// Parses devices-file text with [device NAME] and [service NAME] sections.
SIM_API bool ParseModel(const std::string& text, std::vector<Device>& devices,
                        std::vector<Service>& services, std::string& error);

// ---------------------------------------------------------------------------------------------
// Local port mappings: a relay or P2P stand-in makes a device reachable at kLocalAddress and a
// local port; the device-network stand-in resolves that address and port back to the device.
constexpr const char* kLocalAddress = "127.0.0.1";

struct PortTarget {
  std::string family;       // family of the device
  std::string addressOrId;  // how FindDevice finds it
};

// Maps a new local port (from 40000 up, never one in use) to the device; answers the port.
SIM_API int MapPort(const std::string& family, const std::string& addressOrId);
// Drops the mapping of a port; false when the port was not mapped.
SIM_API bool UnmapPort(int port);
// The device a local port leads to, if it is mapped.
SIM_API std::optional<PortTarget> ResolveMappedPort(int port);

// ---------------------------------------------------------------------------------------------
// What a stand-in registers with the control library lives as long as the stand-in is loaded: each
// registration answers a Registration, which the stand-in keeps in a static object; unloading the
// stand-in destroys it and so removes the receiver or hook, which would otherwise be called in a
// library that is no longer there.
class SIM_API Registration {
 public:
  Registration() = default;
  explicit Registration(uint64_t id) : m_id(id) {}
  Registration(Registration&& other) noexcept : m_id(other.m_id) { other.m_id = 0; }
  Registration& operator=(Registration&&) = delete;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration();

 private:
  uint64_t m_id = 0;
};

// ---------------------------------------------------------------------------------------------
// Alarm and event receivers: each stand-in registers the functions that turn a raised alarm or
// event into its own callback, for its family.
using AlarmReceiver = std::function<bool(const Device& device, int channel, int type, int state)>;
using EventReceiver = std::function<bool(int word1, int word2, int word3)>;
[[nodiscard]] SIM_API Registration SetAlarmReceiver(const std::string& family, AlarmReceiver receiver);
[[nodiscard]] SIM_API Registration SetEventReceiver(const std::string& family, EventReceiver receiver);
// A device's online state as its library reports it to a status callback.
using StatusReceiver = std::function<bool(const Device& device, int state)>;
[[nodiscard]] SIM_API Registration SetStatusReceiver(const std::string& family, StatusReceiver receiver);

// A receiver that also takes the kind of message the alarm travels in, in the family's own
// numbering (for "hc" the command code of the message callback); kind -1 (kDefaultAlarmKind)
// asks for the family's usual kind. When a family registers one, Sim_RaiseAlarm goes to it with
// kind -1, and Sim_RaiseAlarmKind reaches the family.
constexpr int kDefaultAlarmKind = -1;
using AlarmKindReceiver = std::function<bool(const Device& device, int kind, int channel, int type, int state)>;
[[nodiscard]] SIM_API Registration SetAlarmKindReceiver(const std::string& family, AlarmKindReceiver receiver);

// The content of a family's recordings as its stand-in serves them (downloads, playback by file):
// fills `size` bytes from byte `offset` of recording `recording` of `device`; the caller keeps
// offset + size within the recording's size. Each stand-in registers its own for its family.
using RecordingContent = std::function<void(const Device& device, const Recording& recording, uint64_t offset,
                                            uint8_t* out, size_t size)>;
[[nodiscard]] SIM_API Registration SetRecordingContent(const std::string& family, RecordingContent content);

// Functions run by Sim_WaitRaised for each stand-in: each waits until what was raised on its
// library threads so far has been delivered.
[[nodiscard]] SIM_API Registration AddSettleHook(std::function<void()> hook);

// A family's configuration blocks as its library keeps them, for Sim_ConfigBlockGet and
// Sim_ConfigBlockSet: the family's stand-in registers how to read and set them (no journal, no
// faults). read answers the block's byte count (copying at most size bytes) or -1; write 0 or -1.
struct ConfigBlockAccess {
  std::function<int(const std::string& device, int block, int channel, void* buffer, int size)> read;
  std::function<int(const std::string& device, int block, int channel, const void* data, int size)> write;
};
[[nodiscard]] SIM_API Registration SetConfigBlockAccess(const std::string& family, ConfigBlockAccess access);

// Functions run by Sim_Reset for each stand-in, so that each can drop its own state.
// Sim_OversizeOutRecords: a stand-in that filled a fixed-size out-record of `size` bytes at
// `record` calls this; while the switch is on it writes `size` bytes of 0xA5 after the record.
SIM_API void SpillPastOutRecord(void* record, std::size_t size);

[[nodiscard]] SIM_API Registration AddResetHook(std::function<void()> hook);

// ---------------------------------------------------------------------------------------------
// The computer's clock and local calendar, in 64-bit forms on every platform (on 32-bit Windows
// time_t, time(), localtime() and mktime() are 32 bits and end on 2038-01-19).

// Seconds since 1970-01-01 00:00 UTC, now.
SIM_API int64_t Now();
// localtime() of the moment; false when the platform cannot represent it.
SIM_API bool LocalFields(int64_t seconds, std::tm& out);
// mktime() of the fields (normalised as mktime does, tm_isdst as given); false for -1.
SIM_API bool FromLocalFields(std::tm& fields, int64_t& seconds);

// ---------------------------------------------------------------------------------------------
// Hostile mode (Sim_Hostile, KVS_SIM_HOSTILE): what a stand-in asks at the places where a real
// library may be unkind. Each answers "no" (and waits for nothing) while its flag is off.
namespace hostile {
SIM_API void Set(uint32_t seed, int flags);
SIM_API void ApplyEnvironment();  // the run's setting from KVS_SIM_HOSTILE (Sim_Reset)
SIM_API bool On(int flag);
SIM_API uint32_t Draw();
SIM_API bool Chance(int flag, int percent);
SIM_API void CallDelay();        // at the start of a vendor call (sim::Call does it)
SIM_API void BeforeCallback();   // after a delivery read its callback, before calling it
SIM_API bool Early();            // this opening call waits for its first delivery
SIM_API bool InFlightStop();     // this stop waits until a block is in delivery
SIM_API bool FailCleanup();      // this clean-up fails without doing its work
SIM_API int RelayConnectMs(int configuredMs);  // connect window of a new relay service
}  // namespace hostile

// The handle number a stand-in gives a new object: counting up from `next` as the library
// normally does, or, in hostile mode (reuse), the lowest number from `first` up that no open
// object of the map has, so that a number freed by a close names the next object at once.
template <class Map>
int NextHandle(const Map& open, int& next, int first) {
  if (!hostile::On(SIM_HOSTILE_REUSE)) return next++;
  int handle = first;
  for (const auto& entry : open) {
    if (entry.first < handle) continue;
    if (entry.first != handle) break;
    ++handle;
  }
  return handle;
}

// ---------------------------------------------------------------------------------------------
// Library-owned threads

// A thread of the library that runs posted tasks in order (alarm and event callbacks).
class SIM_API TaskThread {
 public:
  TaskThread() = default;
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  void Post(std::function<void()> task);
  // Runs the tasks posted so far, then ends the thread; safe to call twice. Called from one of
  // its own tasks it returns at once: the loop ends after that task and the thread is free to
  // be used again. Never destroy a TaskThread from within one of its tasks.
  void Stop();
  // Waits until every task posted before this call has run.
  void Drain();

 private:
  void Loop();
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<std::function<void()>> m_tasks;
  bool m_stopping = false;
  int m_busy = 0;  // tasks running (two loops overlap briefly after a Stop from a task)
  uint64_t m_generation = 0;  // advanced when a task stops its own thread
  std::thread m_thread;
};

// A thread that calls `tick(sequence)` every periodMs until tick answers false or Stop is called.
// After Stop returns, no tick is running or will run, except when Stop is called from within a
// tick: then the tick in progress is the last.
class SIM_API Pump {
 public:
  Pump() = default;
  ~Pump();
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;

  void Start(int periodMs, std::function<bool(uint32_t sequence)> tick);
  void Stop();
  bool Running() const;
  // Hostile mode: runs the next tick now instead of at its time and waits until it has ended
  // (at most maxMs: a tick that is blocked is left in flight). Called from the pump's own tick,
  // or on a pump that is not running, it returns at once.
  void TickNow(int maxMs);
  // Hostile mode: runs the next tick now and waits until it has begun (at most maxMs), so that
  // the stop that follows meets a tick in flight.
  void AwaitTickInFlight(int maxMs);

  struct State;  // shared with the thread, so that a Stop from within a tick is safe

 private:
  mutable std::mutex m_control;  // guards m_state and m_thread against a Stop racing Start or another Stop
  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

}  // namespace sim
