// Where the library that contains this code lives, so that settings are read from beside it.
#pragma once
#include <string>

namespace kvs::platform {

// Folder of the module (shared library or program) this function is linked into, with no
// trailing separator; empty when the platform cannot tell.
std::string ThisModuleDirectory();

// File name of that module without folder, "lib" prefix and extension: "kvsdk" for libkvsdk.so
// and kvsdk.dll alike.
std::string ThisModuleBaseName();

}  // namespace kvs::platform
