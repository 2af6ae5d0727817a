// Device login and logout.
#include "kvsdk/core.h"

// Not built yet: logins fail (handle 0, error code untouched) until this area is written.
int SDKKvConnect::LoginDevice(const char*, int, const char*, const char*, DevLoginInfo*, int*, int) {
  return 0;
}

// Not built yet.
bool SDKKvConnect::Logout(int) { return false; }
