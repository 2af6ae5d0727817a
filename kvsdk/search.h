// LAN device search: the library's 312-byte search entries turned into the host's DevSearchInfo.
#pragma once

#include <cstdint>

#include "contract/kvs_contract.h"

namespace kvsdk {

// Host device kind of the library's device type (0 DVR, 1 NVR, 2 IP camera, 3 HVR, 4 IVR,
// 5 MVR); false for any other value, which leaves the host's kind as it was.
bool SearchDeviceKind(int32_t vendorType, int32_t* hostKind);

// Dotted decimal text of an IPv4 address given in network byte order (4 bytes), into a
// buffer of at least 16 bytes.
void Ipv4Text(const uint8_t (&address)[4], char (&text)[16]);

// Number of whole entries in a search answer of `bytes` bytes, never more than the adapter's
// buffer holds.
int SearchEntryCount(int32_t bytes);

// Fills one host record from one library entry (312 bytes): kind, adapter tag, address text,
// identifying text, port, user "admin", empty password, and the entry's first 144 bytes. Bytes
// of the record not named here are left as the host had them.
void FillDevSearchInfo(const uint8_t* entry, int32_t adapterTag, DevSearchInfo* record);

}  // namespace kvsdk
