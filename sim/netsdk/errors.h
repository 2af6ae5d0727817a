// The NetSdkModule stand-in's own error codes: what failed calls leave for GetLastError and what
// a failed Login writes as its status. They are this library's codes; kvsdk hands them on.
#pragma once

namespace netsdk::error {

constexpr int kPassword = -101;      // wrong password
constexpr int kNoSuchUser = -102;    // the device has no account of that name
constexpr int kUserLocked = -103;    // the account is locked
constexpr int kConnect = -104;       // nothing answers at that address (or id), or the device is unreachable
constexpr int kNotPreLinked = -105;  // a pre-link login of an address that is not pre-linked
constexpr int kHandle = -110;        // no login, stream or talk of that handle
constexpr int kChannel = -111;       // no such channel on the device
constexpr int kParameter = -112;     // a null record or an argument out of range
constexpr int kNotSupported = -113;  // the operation or block is not offered
constexpr int kNoSuchFile = -114;    // no recording of that name (or in that range)
constexpr int kWriteFailed = -115;   // the destination file cannot be written

}  // namespace netsdk::error
