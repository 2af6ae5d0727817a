/*
 * Asks the loader which module holds the address of a function defined here, then derives folder
 * and base name from that path by string cutting; each call asks again, nothing is cached.
 */
#include "common/platform/module_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kvs::platform {
namespace {

std::string ThisModulePath() {
#if defined(_WIN32)
  HMODULE module = nullptr;
  // The unchanged-refcount flag takes no reference on the module, so there is no handle to
  // release.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&ThisModulePath), &module))
    return {};
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  // A length of MAX_PATH means the path was truncated; it counts as failure, like 0.
  return (n == 0 || n >= MAX_PATH) ? std::string() : std::string(path, n);
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ThisModulePath), &info) == 0 || info.dli_fname == nullptr)
    return {};
  return info.dli_fname;
#endif
}

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

std::string ThisModuleDirectory() {
  std::string path = ThisModulePath();
  size_t cut = LastSeparator(path);
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

std::string ThisModuleBaseName() {
  std::string path = ThisModulePath();
  size_t cut = LastSeparator(path);
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (name.rfind("lib", 0) == 0) name.erase(0, 3);
  // The first dot ends the name, so libkvsdk.so.1, already cut to kvsdk.so.1, gives kvsdk.
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace kvs::platform
