// Pre-linking of the NetSdkModule stand-in: addresses (or device ids) for which AddPreLink was
// called. CheckPreLink answers -10000 for every other address.
#pragma once

#include <string>

namespace netsdk {

bool IsPreLinked(const std::string& address);

}  // namespace netsdk
