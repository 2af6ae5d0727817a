// Opening a file for appending in text mode while other readers and writers keep it open too
// (the relay log of kvsdk).
#pragma once

#include <cstdio>

namespace kvs::platform {

// The file opened for appending, created when missing; null when it cannot be opened.
std::FILE* OpenSharedAppend(const char* path);

}  // namespace kvs::platform
