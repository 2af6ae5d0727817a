// Cloud account and device list: the service's 660-byte device entries turned into the host's
// CloudDevInfo.
#pragma once

#include <cstdint>

#include "contract/kvs_contract.h"

namespace kvsdk {

// Number of entries of a page: the total minus the entries of the pages before it, at most the
// page size and never below 0.
int CloudPageCount(int total, int pageIndex, int pageSize);

// Fills the host record (all 324 bytes) from one service entry: the two short texts, the kind,
// the name converted from code page 936 to UTF-8 (cut at a character boundary to 127 bytes and
// NUL-terminated), the identifier and the two long texts; a kind-1 entry without identifier
// becomes kind 100 with the alternative identifier.
void FillCloudDevInfo(const uint8_t* item, CloudDevInfo* record);

}  // namespace kvsdk
