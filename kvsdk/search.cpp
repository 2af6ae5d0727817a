// LAN device search: one blocking LanSearch call, its entries turned into host records.
#include "kvsdk/search.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/byte_record.h"
#include "common/diag.h"
#include "kvsdk/core.h"
#include "kvsdk/vendor/netsdk_codes.h"
#include "kvsdk/vendor/netsdk_types.h"

namespace kvsdk {
namespace {

namespace item = net_search_item;

constexpr int kSearchBufferSize = kNetSearchMaxItems * static_cast<int>(item::kSize);
static_assert(kSearchBufferSize == 31200, "the search buffer holds 100 entries of 312 bytes");
static_assert(sizeof(DevSearchInfo::vendorEntry) == item::kRawSize, "raw copy is 144 bytes");
static_assert(sizeof(DevSearchInfo::macAddress) == item::kIdentTextSize, "identifying text");

constexpr char kOfferedUser[] = "admin";

int32_t ReadInt32(const uint8_t* entry, std::size_t offset) { return kvs::ReadLe32(entry + offset); }

struct KindMapping {
  int32_t vendor;
  int32_t host;
};

// One row per known type. A type without a row, such as 6, ends the lookup in SearchDeviceKind
// with false.
const KindMapping kKinds[] = {
    {0, KVS_DEVKIND_DVR}, {1, KVS_DEVKIND_NVR}, {2, KVS_DEVKIND_IPC},
    {3, KVS_DEVKIND_HVR}, {4, KVS_DEVKIND_IVR}, {5, KVS_DEVKIND_MVR},
};

}  // namespace

bool SearchDeviceKind(int32_t vendorType, int32_t* hostKind) {
  for (const KindMapping& kind : kKinds)
    if (kind.vendor == vendorType) {
      *hostKind = kind.host;
      return true;
    }
  return false;
}

void Ipv4Text(const uint8_t (&address)[4], char (&text)[16]) {
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
}

int SearchEntryCount(int32_t bytes) {
  // The division drops a partial entry at the end: 700 bytes give 2 entries, and 40000 bytes give
  // 128, which the cap lowers to 100. The cast turns a negative size into a huge one, so the
  // caller has to rule that out first, as SearchDevice does.
  const uint32_t entries = static_cast<uint32_t>(bytes) / item::kSize;
  return entries > static_cast<uint32_t>(kNetSearchMaxItems) ? kNetSearchMaxItems
                                                             : static_cast<int>(entries);
}

void FillDevSearchInfo(const uint8_t* entry, int32_t adapterTag, DevSearchInfo* record) {
  int32_t kind = 0;
  if (SearchDeviceKind(ReadInt32(entry, item::kDeviceType), &kind)) record->deviceKind = kind;
  record->adapterTag = adapterTag;

  uint8_t address[4];
  std::memcpy(address, entry + item::kAddress, sizeof address);
  char text[16];
  Ipv4Text(address, text);
  // The added 1 copies the terminating zero too; bytes of the field behind it keep what the host
  // had there.
  std::memcpy(record->ipAddress, text, std::strlen(text) + 1);
  std::memcpy(record->label, text, std::strlen(text) + 1);

  // Copied at its full fixed length, with no terminating zero added.
  std::memcpy(record->macAddress, entry + item::kIdentText, item::kIdentTextSize);
  record->port = ReadInt32(entry, item::kPort);
  std::memcpy(record->userName, kOfferedUser, sizeof kOfferedUser);
  std::memset(record->password, 0, sizeof record->password);
  std::memcpy(record->vendorEntry, entry, item::kRawSize);
}

}  // namespace kvsdk

// The value *count has on entry is not read, so devices needs room for 100 records, the most one
// search can fill. *count is written only when the search succeeds.
bool SDKKvConnect::SearchDevice(DevSearchInfo* devices, int* count, int waitMs) {
  if (devices == nullptr || count == nullptr) return false;  // nowhere to report what is found
  std::vector<uint8_t> buffer(kvsdk::kSearchBufferSize, 0);
  int bytes = 0;
  kvs::diag::Line("-----KvSearchDevice------------begin\n");
  bool found = false;
  if (traced::NetSdk_LanSearch(buffer.data(), kvsdk::kSearchBufferSize, &bytes, waitMs, NET_LAN_SEARCH_VALUE5) != 0 &&
      bytes > 0) {
    // An answer of 1 to 311 bytes holds no whole entry: *count becomes 0 and the result is still
    // true.
    const int entries = kvsdk::SearchEntryCount(bytes);
    *count = entries;
    const int tag = AdapterTag();
    for (int i = 0; i < entries; ++i)
      kvsdk::FillDevSearchInfo(buffer.data() + static_cast<std::size_t>(i) * kvsdk::item::kSize,
                               tag, &devices[i]);
    found = true;
  }
  kvs::diag::Line("-----KvSearchDevice------------end\n");
  return found;
}
