// What the adapters exchange with the vendors' libraries, as lines an integrator compares with
// the vendors' own headers and documentation (`kvshost vendor-layouts`, docs/windows.md).
#pragma once

#include <string>
#include <vector>

namespace kvshost {

// One line per record, field, constant and ordinal, in the order of the description table:
//   record ADAPTER LIBRARY NAME size N align N PROVENANCE
//   block ADAPTER LIBRARY NAME size N PROVENANCE             (a record declared by named offsets)
//   field ADAPTER LIBRARY RECORD FIELD offset N type T count N PROVENANCE
//   const ADAPTER LIBRARY NAME VALUE PROVENANCE
//   ordinal ADAPTER LIBRARY OPERATION N PROVENANCE
//   import ADAPTER LIBRARY OPERATION by-name PROVENANCE
// PROVENANCE is "given" where the interface the adapter was built to gives the value, and
// "assumed" where it is ours. adapter: "kvsdk", "hcsdk", or empty for both.
std::vector<std::string> VendorLayoutLines(const std::string& adapter);

}  // namespace kvshost
