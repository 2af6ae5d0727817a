// LAN discovery as a host runs it: Kvs_SearchDevice into room for KVS_SEARCH_MAX_DEVICES entries.
#pragma once

#include <vector>

#include "contract/kvs_contract.h"
#include "tools/kvshost/adapter.h"

namespace kvshost {

struct SearchResult {
  bool ok = false;                     // the export's answer
  int reported = 0;                    // the count it wrote
  std::vector<DevSearchInfo> devices;  // the entries, as many as the count within the room given
};

SearchResult SearchDevices(Adapter& adapter, int waitMs);

}  // namespace kvshost
