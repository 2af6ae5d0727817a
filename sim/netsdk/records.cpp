// Recorded files of the NetSdkModule stand-in: FindFile over the recordings of the device model,
// and the helpers the playback and download operations share.
//
// FindFile answers the recordings of the condition's channel that overlap its range and match
// its record type, sorted by start, as many as the buffer holds and at most 64. A device's
// "find-file-ms" attribute makes every FindFile take that long (up to the call's wait).
#include "sim/netsdk/records.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "sim/netsdk/errors.h"
#include "sim/netsdk/sessions.h"
#include "sim/netsdk/standin.h"

namespace netsdk {
namespace {

// Upper limit on the entries one FindFile call hands back, however large the caller's buffer is.
constexpr int kPageEntries = 64;

// The model's record types (0 scheduled, 1 alarm, 2 motion, 3 manual) a condition selects.
bool TypeSelected(int recordType, int modelType) {
  // Types 5 to 9 and negative ones miss this line and also fail the range check below, which runs
  // before the table is indexed, so they select nothing.
  if (recordType == 0 || recordType >= 10) return true;
  // Slot 0 is only a filler, as type 0 has already been answered. The two numberings differ: a
  // condition's type 3 selects model type 0, and its type 4 selects model type 3.
  static const int kModelTypeOf[] = {-1, 1, 2, 0, 3};  // by record type 1..4
  return recordType > 0 && recordType <= 4 && kModelTypeOf[recordType] == modelType;
}

}  // namespace

std::optional<std::int64_t> LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  // Only the range of each field is tested here. A date such as 31 February passes and is left to
  // sim::FromLocalFields, whose refusal also becomes nullopt.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    return std::nullopt;
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value means that it is not known whether summer time applies; the zero from the
  // initialiser would claim standard time.
  tm.tm_isdst = -1;
  std::int64_t t = 0;
  if (!sim::FromLocalFields(tm, t)) return std::nullopt;
  return t;
}

std::optional<std::int64_t> LocalSeconds(const NetTime& t) {
  return LocalSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::optional<std::int64_t> LocalSeconds(const NetFileTime& t) {
  return LocalSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

NetFileTime ToNetFileTime(std::int64_t seconds) {
  std::tm local{};
  sim::LocalFields(seconds, local);
  // The values are positional: the zeros in fourth and last place are the reserved words. Year and
  // month undo the std::tm offsets, so 124 and 2 become 2024 and 3.
  return NetFileTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0,
                     local.tm_hour,        local.tm_min,     local.tm_sec,  0};
}

std::string NetTimeText(const NetTime& t) {
  char text[64];
  // The fields may be unchecked caller input, since the journal text is built before validation.
  // Extreme values can exceed the buffer, and snprintf then cuts the text and still terminates it.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

std::string ConditionText(const NetFileCondition* c) {
  if (c == nullptr) return "null";
  return sim::Fields({{"channel", std::to_string(c->channel)},
                      {"type", std::to_string(c->recordType)},
                      {"extra", std::to_string(c->extraSelector)},
                      {"start", NetTimeText(c->start)},
                      {"end", NetTimeText(c->end)}});
}

std::string RecordFileText(const NetRecordFile* f) {
  if (f == nullptr) return "null";
  // A name that fills the whole field has no terminating NUL, so the length is bounded by the
  // field size.
  const std::string name(f->name, strnlen(f->name, kNetFileNameSize));
  return sim::Fields({{"channel", std::to_string(f->channel)},
                      {"size", std::to_string(f->size)},
                      {"name", "\"" + name + "\""}});
}

std::optional<sim::Device> DeviceOfLogin(int loginHandle) {
  auto session = FindSession(loginHandle);
  // A session keeps only the device's address, so the device is looked up anew on each call. An
  // unknown login and a login whose device is no longer found both end in the kHandle error.
  std::optional<sim::Device> device = session ? sim::FindDevice(kFamily, session->device) : std::nullopt;
  if (!device) SetLastError(error::kHandle);
  return device;
}

bool HasChannel(const sim::Device& device, int channel) {
  // With 4 analog and 2 IP channels, 0 to 5 are accepted.
  return channel >= 0 && channel < device.analogChannels + device.ipChannels;
}

std::vector<sim::Recording> RecordingsIn(const sim::Device& device, int channel, int recordType,
                                         std::int64_t start, std::int64_t end) {
  std::vector<sim::Recording> found;
  // Both ends of the range are inclusive: for 100 to 200, a recording of 50 to 100 and one of 200
  // to 250 are both selected.
  for (const sim::Recording& r : device.recordings)
    if (r.channel == channel && TypeSelected(recordType, r.type) && r.end >= start && r.start <= end)
      found.push_back(r);
  // The stable sort keeps recordings with equal starts in model order, so repeated searches list
  // them alike.
  std::stable_sort(found.begin(), found.end(),
                   [](const sim::Recording& a, const sim::Recording& b) { return a.start < b.start; });
  return found;
}

std::optional<sim::Recording> RecordingNamed(const sim::Device& device, int channel,
                                             const char (&name)[kNetFileNameSize]) {
  const std::string wanted(name, strnlen(name, kNetFileNameSize));
  // The model's name is cut to the field size just as FindFile cuts it, so an entry FindFile
  // returned can be found again even when its full name is longer. If several names share those
  // bytes, the first in model order wins.
  for (const sim::Recording& r : device.recordings)
    if (r.channel == channel && r.name.substr(0, kNetFileNameSize) == wanted) return r;
  return std::nullopt;
}

}  // namespace netsdk

int KVS_STDCALL NetSdk_FindFile(int loginHandle, const struct NetFileCondition* condition,
                                struct NetRecordFile* files, int bufferSize, int* count, int waitMs) {
  sim::Call call("FindFile");
  call.Int(loginHandle).Raw(netsdk::ConditionText(condition)).Ptr(files).Int(bufferSize).Ptr(count).Int(waitMs);
  // A fault is taken before the arguments are checked, so its value is answered even for null
  // pointers or an unknown login.
  if (auto fault = netsdk::TakeFault(call)) return netsdk::Answer(call, static_cast<int>(*fault));
  auto fail = [&](int error) {
    netsdk::SetLastError(error);
    return netsdk::Answer(call, 0);
  };
  if (condition == nullptr || files == nullptr || count == nullptr || bufferSize < 0)
    return fail(netsdk::error::kParameter);
  auto device = netsdk::DeviceOfLogin(loginHandle);
  // DeviceOfLogin has already set the error, so this path does not go through fail.
  if (!device) return netsdk::Answer(call, 0);
  if (!device->reachable) return fail(netsdk::error::kConnect);
  if (!netsdk::HasChannel(*device, condition->channel)) return fail(netsdk::error::kChannel);
  auto start = netsdk::LocalSeconds(condition->start);
  auto end = netsdk::LocalSeconds(condition->end);
  if (!start || !end) return fail(netsdk::error::kParameter);

  auto delay = device->attributes.find("find-file-ms");
  if (delay != device->attributes.end()) {
    // The delay never exceeds the caller's wait: 500 in the attribute with a wait of 200 sleeps
    // 200 ms. A zero or negative wait, or text that is no number, gives no sleep.
    const int ms = std::min(std::atoi(delay->second.c_str()), std::max(waitMs, 0));
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  const std::vector<sim::Recording> found =
      netsdk::RecordingsIn(*device, condition->channel, condition->recordType, *start, *end);
  // Division drops a partial entry at the buffer's end. The cast cannot wrap because negative
  // sizes were refused above.
  const std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(bufferSize) / sizeof(NetRecordFile),
                                                 netsdk::kPageEntries);
  // When more recordings match than fit, the earliest ones are returned. A buffer too small for
  // one entry still succeeds, with a count of 0.
  const std::size_t n = std::min(room, found.size());
  for (std::size_t i = 0; i < n; ++i) {
    const sim::Recording& r = found[i];
    NetRecordFile entry;
    // Clearing the entry first pads a short name with NULs; a name of full field length is stored
    // without one.
    std::memset(&entry, 0, sizeof entry);
    entry.channel = r.channel;
    entry.size = static_cast<std::int32_t>(r.size);
    std::memcpy(entry.name, r.name.data(), std::min(r.name.size(), kNetFileNameSize));
    entry.start = netsdk::ToNetFileTime(r.start);
    entry.end = netsdk::ToNetFileTime(r.end);
    std::memcpy(&files[i], &entry, sizeof entry);
  }
  *count = static_cast<int>(n);
  return netsdk::Answer(call, 1);
}
