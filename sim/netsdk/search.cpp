// LAN discovery of the NetSdkModule stand-in: every reachable kv device of the model answers
// with one 312-byte search entry, in model order.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kvsdk/vendor/netsdk_types.h"
#include "sim/netsdk/standin.h"

namespace {

namespace item = net_search_item;

void PutInt32(uint8_t* entry, std::size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) entry[offset + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Text into a fixed field, cut to leave a terminating NUL.
void PutText(uint8_t* entry, std::size_t offset, std::size_t size, const std::string& text) {
  std::memcpy(entry + offset, text.data(), std::min(text.size(), size - 1));
}

// IPv4 text to the four address bytes in network order; zeros when it does not parse.
void PutAddress(uint8_t* entry, std::size_t offset, const std::string& text) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char rest = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4 || a > 255 || b > 255 ||
      c > 255 || d > 255)
    return;
  const uint8_t bytes[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                            static_cast<uint8_t>(d)};
  std::memcpy(entry + offset, bytes, sizeof bytes);
}

std::vector<uint8_t> EntryOf(const sim::Device& d) {
  std::vector<uint8_t> entry(item::kSize, 0);
  PutText(entry.data(), item::kName, 64, d.name);
  PutAddress(entry.data(), item::kAddress, d.address);
  PutAddress(entry.data(), item::kNetmask, "255.255.255.0");
  PutAddress(entry.data(), item::kGateway, d.attributes.count("gateway") ? d.attributes.at("gateway") : "");
  PutInt32(entry.data(), item::kPort, static_cast<uint32_t>(d.port));
  PutInt32(entry.data(), item::kHttpPort, 80);
  PutText(entry.data(), item::kIdentText, item::kIdentTextSize, d.mac);
  PutText(entry.data(), item::kSerial, item::kSerialSize, d.serial);
  PutInt32(entry.data(), item::kDeviceType, static_cast<uint32_t>(d.deviceType));
  return entry;
}

}  // namespace

// Answers 1 with the entries that fit in the buffer (possibly none, *bytes = 0).
NetBool KVS_STDCALL NetSdk_LanSearch(void* buffer, int size, int* bytes, int waitMs, int value5) {
  sim::Call call("LanSearch");
  call.Ptr(buffer).Int(size).Ptr(bytes).Int(waitMs).Int(value5);
  if (auto fault = netsdk::TakeFault(call)) return netsdk::Answer(call, static_cast<NetBool>(*fault));
  if (buffer == nullptr || bytes == nullptr || size < 0) return netsdk::Answer<NetBool>(call, 0);

  std::vector<std::vector<uint8_t>> entries;
  sim::WithDevices([&](std::vector<sim::Device>& devices) {
    for (const sim::Device& d : devices)
      if (d.family == netsdk::kFamily && d.reachable) entries.push_back(EntryOf(d));
  });
  const std::size_t room = static_cast<std::size_t>(size) / item::kSize;
  const std::size_t n = std::min(room, entries.size());
  for (std::size_t i = 0; i < n; ++i)
    std::memcpy(static_cast<uint8_t*>(buffer) + i * item::kSize, entries[i].data(), item::kSize);
  *bytes = static_cast<int>(n * item::kSize);
  return netsdk::Answer<NetBool>(call, 1);
}
