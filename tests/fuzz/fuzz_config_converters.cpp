// Every configuration converter in both directions on arbitrary data: the input picks a command
// id, a direction, a channel and a kind, and is then the content of every vendor block the
// dispatch reads and of the host record it writes, cycled as far as needed. Host records and
// vendor buffers have exactly their sizes, so that AddressSanitizer sees any byte touched past
// them. The vendor answers success unless the input says otherwise for that call.
//
// Built twice: for the records up to 128 KiB, and (KVS_FUZZ_LARGE_RECORDS) for the few larger
// ones (ids 49, 61, 63, 64, 65, 134), which take about a hundred times longer per input and
// would otherwise starve the others of executions.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kvsdk/config/config_dispatch.h"
#include "kvsdk/config/config_table.h"
#include "tests/faults/config_record_sizes.h"

namespace {

// The fuzz input as an endless source of bytes.
struct Source {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  uint8_t Byte() {
    if (size == 0) return 0;
    uint8_t b = data[at % size];
    ++at;
    return b;
  }
  // The next bytes of the endless input, in pieces of what is left before it starts again.
  void Fill(void* buffer, int bytes) {
    auto* out = static_cast<uint8_t*>(buffer);
    if (size == 0) {
      std::memset(out, 0, static_cast<size_t>(bytes > 0 ? bytes : 0));
      return;
    }
    for (size_t done = 0, total = static_cast<size_t>(bytes > 0 ? bytes : 0); done < total;) {
      const size_t from = at % size;
      const size_t piece = std::min(total - done, size - from);
      std::memcpy(out + done, data + from, piece);
      done += piece;
      at += piece;
    }
  }
  // One byte of the input decides each call: most calls succeed, some fail.
  bool Succeeds() { return (Byte() & 0x0f) != 0; }
};
Source s_source;

int GetConfig(int, int, int, void* buffer, int size, int* returned, int) {
  if (!s_source.Succeeds()) return s_source.Byte() & 1 ? 0 : -1;
  if (size > 0) s_source.Fill(buffer, size);
  if (returned) *returned = size;
  return size > 0 ? size : 1;
}
int SetConfig(int, int, int, void*, int size, int) {
  if (!s_source.Succeeds()) return s_source.Byte() & 1 ? -11401 : -10005;
  return size > 0 ? size : 1;
}
int SetConfigNoLogin(int, int, void*, int size, int) { return size; }
bool DeviceControl(int, int, int) { return s_source.Succeeds(); }
bool GetChannelTable(int, void* buffer, int size) {
  if (!s_source.Succeeds()) return false;
  s_source.Fill(buffer, size);
  return true;
}
bool GetDeviceKind(int, void* record) {
  if (!s_source.Succeeds()) return false;
  s_source.Fill(record, 100);
  return true;
}
bool GetChannelBlock(int, int, void* buffer, int) {
  if (!s_source.Succeeds()) return false;
  s_source.Fill(buffer, 9220);
  return true;
}
int GetDevConfigV2(int, int, int, void*, int, void* output, int outputSize, int* returned, int) {
  if (!s_source.Succeeds()) return 0;
  s_source.Fill(output, outputSize);
  if (returned) *returned = outputSize;
  return 1;
}
bool QueryList(int, void*, void* buffer, int size, int) {
  if (!s_source.Succeeds()) return false;
  s_source.Fill(buffer, size);
  return true;
}

const kvs::config::ConfigVendor kVendor{GetConfig,     SetConfig,       SetConfigNoLogin, DeviceControl, GetChannelTable,
                                        GetDeviceKind, GetChannelBlock, GetDevConfigV2,   QueryList};

constexpr size_t kLargeRecord = 128 * 1024;

// The table rows this program fuzzes: those with a record of its size class in some direction.
std::vector<const kvs::config::Row*> Rows() {
  std::vector<const kvs::config::Row*> rows;
  const kvs::config::TableView table = kvs::config::CommandTable();
  for (size_t i = 0; i < table.count; ++i) {
    const int id = table.rows[i].id;
    size_t largest = 0;
    for (auto d : {kvs_test::ConfigDirection::kGet, kvs_test::ConfigDirection::kSet})
      largest = std::max(largest, kvs_test::ConfigRecordSize(id, d, 0));
#if defined(KVS_FUZZ_LARGE_RECORDS)
    if (largest > kLargeRecord) rows.push_back(&table.rows[i]);
#else
    if (largest <= kLargeRecord) rows.push_back(&table.rows[i]);
#endif
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const std::vector<const kvs::config::Row*> rows = Rows();
  const kvs::config::Row& row = *rows[data[0] % rows.size()];
  const bool write = (data[1] & 1) != 0;
  // Channels -2..65 (beyond the slots on both sides); kinds -1..3.
  const int channel = static_cast<int>(data[2] % 68) - 2;
  const int kind = static_cast<int>(data[3] % 5) - 1;
  s_source = Source{data + 4, size - 4, 0};

  const auto direction = write ? kvs_test::ConfigDirection::kSet : kvs_test::ConfigDirection::kGet;
  const size_t recordSize = kvs_test::ConfigRecordSize(row.id, direction, channel);
  if (recordSize == 0) return 0;
  std::vector<uint8_t> record(recordSize);
  s_source.Fill(record.data(), static_cast<int>(recordSize));
  std::vector<uint8_t> condition(std::max<size_t>(kvs_test::ConfigConditionSize(row.id), 1));
  s_source.Fill(condition.data(), static_cast<int>(condition.size()));

  std::atomic<int> gate{static_cast<int>(data[1] >> 1) % 3 - 1};  // -1, 0 or 1
  const kvs::config::ConfigContext context{kVendor, gate};
  if (write)
    kvs::config::SetDevConfig(context, 7, row.id, channel, record.data(), kind, false);
  else
    kvs::config::GetDevConfig(context, 7, row.id, channel, condition.data(), record.data(), 0, kind, false);
  return 0;
}
