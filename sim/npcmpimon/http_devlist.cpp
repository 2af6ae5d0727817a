// The NpcMpiMonHttp stand-in's device list: the model's devices registered to the logged-in
// account (their `cloud-account` attribute names it), in model order, in entries of 660 bytes
// with the device names in code page 936.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform/codepage936.h"
#include "sim/npcmpimon/http_state.h"

namespace {

// One entry as the service builds it from a device.
struct DevItem {
  std::string shortText1, shortText2;
  int32_t kind = 1;
  // Only the name is converted to code page 936; the other texts go out in the bytes the model
  // holds.
  std::string nameGbk;
  std::string id, altId;
  std::string longText1, longText2;
};

// An attribute set to an empty text counts as set, so it blanks the field instead of bringing in
// the fallback.
std::string AttributeOr(const sim::Device& d, const char* key, const std::string& fallback) {
  auto it = d.attributes.find(key);
  return it == d.attributes.end() ? fallback : it->second;
}

// UTF-8 (one to three bytes a character) to code page 936; a character the code page lacks,
// or a byte that starts no character, becomes '?'.
std::string Utf8ToGbk(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char16_t unit = u'?';
    std::size_t length = 1;
    // Does not check bounds itself, so a branch has to test i against the size before it calls
    // this.
    auto trail = [&](std::size_t k) { return static_cast<unsigned char>(utf8[i + k]) & 0x3Fu; };
    // The lead byte gives the length: E4 B8 AD becomes U+4E2D and moves on three bytes. A
    // four-byte character matches no branch, so each of its bytes moves on by one and yields its
    // own '?'.
    if (b < 0x80) {
      unit = b;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      unit = static_cast<char16_t>(((b & 0x1Fu) << 6) | trail(1));
      length = 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      unit = static_cast<char16_t>(((b & 0x0Fu) << 12) | (trail(1) << 6) | trail(2));
      length = 3;
    }
    unsigned char local[2];
    const int n = kvs::platform::UnicodeToCp936(unit, local);
    if (n == 0) out += '?';
    else out.append(reinterpret_cast<const char*>(local), static_cast<std::size_t>(n));
    i += length;
  }
  return out;
}

DevItem ItemOf(const sim::Device& d) {
  DevItem item;
  item.shortText1 = AttributeOr(d, "cloud-text1", d.model);
  item.shortText2 = AttributeOr(d, "cloud-text2", d.reachable ? "online" : "offline");
  // Base 0 accepts decimal, 0x10 (16) and 010 (8); text without a number gives 0, while a missing
  // attribute gives 1.
  item.kind = static_cast<int32_t>(std::strtol(AttributeOr(d, "cloud-kind", "1").c_str(), nullptr, 0));
  item.nameGbk = Utf8ToGbk(AttributeOr(d, "cloud-name", d.name));
  const std::string id = AttributeOr(d, "cloud-id", d.id);
  // A lone "-" leaves the id field empty.
  item.id = id == "-" ? std::string() : id;
  item.altId = AttributeOr(d, "cloud-alt-id", d.serial);
  item.longText1 = AttributeOr(d, "cloud-text3", d.address);
  item.longText2 = AttributeOr(d, "cloud-text4", d.mac);
  return item;
}

// A text into its field, cut to leave room for the terminating NUL.
void PutText(uint8_t* entry, int offset, int size, const std::string& text) {
  // Writes no NUL itself but relies on PutItem having zeroed the entry: with size 16, at most 15
  // bytes are copied and the last one stays 0.
  std::memcpy(entry + offset, text.data(), std::min(text.size(), static_cast<std::size_t>(size - 1)));
}

// The kind goes out low byte first whatever the host's byte order, so 258 is stored as 02 01 00
// 00.
void PutItem(uint8_t* entry, const DevItem& item) {
  std::memset(entry, 0, NPC_HTTP_DEV_ITEM_SIZE);
  PutText(entry, NPC_HTTP_DEV_SHORT_TEXT1, NPC_HTTP_DEV_SHORT_TEXT_SIZE, item.shortText1);
  PutText(entry, NPC_HTTP_DEV_SHORT_TEXT2, NPC_HTTP_DEV_SHORT_TEXT_SIZE, item.shortText2);
  for (int i = 0; i < 4; ++i)
    entry[NPC_HTTP_DEV_KIND + i] = static_cast<uint8_t>(static_cast<uint32_t>(item.kind) >> (8 * i));
  PutText(entry, NPC_HTTP_DEV_NAME, NPC_HTTP_DEV_NAME_SIZE, item.nameGbk);
  PutText(entry, NPC_HTTP_DEV_ID, NPC_HTTP_DEV_ID_SIZE, item.id);
  PutText(entry, NPC_HTTP_DEV_ALT_ID, NPC_HTTP_DEV_ID_SIZE, item.altId);
  PutText(entry, NPC_HTTP_DEV_LONG_TEXT1, NPC_HTTP_DEV_LONG_TEXT_SIZE, item.longText1);
  PutText(entry, NPC_HTTP_DEV_LONG_TEXT2, NPC_HTTP_DEV_LONG_TEXT_SIZE, item.longText2);
}

}  // namespace

int NPC_S_HTTP_SRV_DEV_LIST(NpcHttpService service, NpcHttpOpaqueArg account, int pageIndex,
                            int pageSize, void* items, int* total) {
  sim::Call call("NPC_S_HTTP_SRV_DEV_LIST");
  call.Int(http::HandleNumber(service)).Ptr(reinterpret_cast<const void*>(account)).Int(pageIndex)
      .Int(pageSize).Ptr(items).Ptr(total);
  if (auto fault = call.Fault()) return static_cast<int>(call.Return(*fault));
  // This is a copy, so the service table is not locked while the devices are walked below.
  std::optional<http::ServiceRecord> record = http::FindService(service);
  if (!record) return static_cast<int>(call.Return(http::kNoService));
  if (record->loggedInUser.empty()) return static_cast<int>(call.Return(http::kNotLoggedIn));
  if (items == nullptr || total == nullptr || pageIndex < 0 || pageSize <= 0)
    return static_cast<int>(call.Return(http::kBadRequest));

  std::vector<DevItem> list;
  sim::WithDevices([&](std::vector<sim::Device>& devices) {
    for (const sim::Device& d : devices) {
      // CloudAccountOf fills both, but only the user is compared here; the password was matched at
      // login.
      std::string user, password;
      if (http::CloudAccountOf(d, &user, &password) && user == record->loggedInUser)
        list.push_back(ItemOf(d));
    }
  });
  *total = static_cast<int>(list.size());
  // With 5 devices and pageSize 2, pageIndex 1 starts at entry 2 and pageIndex 2 delivers entry 4
  // alone. The product is taken in long long because two large ints could overflow int.
  const long long first = static_cast<long long>(pageIndex) * pageSize;
  // Slots past the last device are not written, so the caller needs *total, which counts the whole
  // account, to tell how many entries are valid. A page past the end still answers NPC_HTTP_OK.
  for (long long i = first; i < first + pageSize && i < static_cast<long long>(list.size()); ++i)
    PutItem(static_cast<uint8_t*>(items) + (i - first) * NPC_HTTP_DEV_ITEM_SIZE,
            list[static_cast<std::size_t>(i)]);
  // Sim_OversizeOutRecords: the page's items, then as many bytes again.
  sim::SpillPastOutRecord(items, static_cast<std::size_t>(pageSize) * NPC_HTTP_DEV_ITEM_SIZE);
  return static_cast<int>(call.Return(NPC_HTTP_OK));
}
