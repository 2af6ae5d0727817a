// kvsdk's record-query paging and page processing on arbitrary library answers: the input gives
// the query (times, type, a capacity of up to 200) and, page after page, whether FindFile
// succeeds, how many entries it reports (also more than a page holds) and the entries' bytes.
// The results array has exactly the capacity's room, so that AddressSanitizer sees an entry
// written past it; the search must end, answer -1 only when the first page failed, and never
// report more results than the capacity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kvsdk/query.h"

namespace {

struct Source {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  void Fill(void* out, size_t n) {
    auto* bytes = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; ++i) bytes[i] = Byte();
  }
  bool Empty() const { return at >= size; }
};
Source s_source;
int s_pages = 0;

int KVS_STDCALL FindFile(int, const NetFileCondition* condition, NetRecordFile* files, int bufferSize, int* count,
                         int) {
  ++s_pages;
  if (condition == nullptr || bufferSize != kvsdk::kFindFilePageBytes || s_source.Empty()) return 0;
  const uint8_t control = s_source.Byte();
  if ((control & 0x07) == 0) return 0;  // the page fails
  // 0..64 entries, now and then more than a page holds.
  const int entries = (control & 0x08) != 0 ? kvsdk::kFindFilePageEntries + (control >> 4) : (control >> 2) % 65;
  const int filled = entries < kvsdk::kFindFilePageEntries ? entries : kvsdk::kFindFilePageEntries;
  s_source.Fill(files, static_cast<size_t>(filled) * sizeof(NetRecordFile));
  *count = entries;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  RecordQuery query{};
  std::memcpy(&query.startTime, data, 4);
  std::memcpy(&query.endTime, data + 4, 4);
  query.recordType = static_cast<int8_t>(data[8]);
  query.channel = data[9];
  const int capacity = data[10] % 201;
  query.capacity = capacity;
  s_source = Source{data + 11, size - 11, 0};
  s_pages = 0;

  auto page = std::make_unique<NetRecordFile[]>(kvsdk::kFindFilePageEntries);
  auto results = std::make_unique<RecordFileInfo[]>(static_cast<size_t>(capacity > 0 ? capacity : 1));
  const int count = kvsdk::RunRecordSearch(query, &FindFile, page.get(), capacity > 0 ? results.get() : nullptr,
                                           kvsdk::QueryCapacity(query), nullptr);
  if (count < -1 || count > capacity) std::abort();
  // A page of the input is at least one byte: the paging cannot outrun it by more than one call.
  if (static_cast<size_t>(s_pages) > size) std::abort();
  return 0;
}
