/*
 * Loads a shared library by path and looks up its functions by name, with one implementation for
 * Windows and one for the dlopen platforms. Open() drops the library held before, then records
 * either a handle or an error text. Find() works on that handle, so its results are valid only
 * until Close() or the next Open(). The two path helpers at the end are pure string functions that
 * accept both slash styles on every platform.
 */
#include "tools/kvshost/library.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kvshost {

#if defined(_WIN32)

namespace {
// Reads the error code first, because later system calls may overwrite it. If the system has no
// text for code 126, the result is "error 126".
std::string LastErrorText() {
  DWORD code = GetLastError();
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message = text != nullptr ? text : "error " + std::to_string(code);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, and LocalFree is its
  // matching release.
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}
}  // namespace

bool Library::Open(const std::string& path) {
  Close();
  m_path = path;
  // The altered search path makes Windows look for the adapter's own dependencies (the vendor
  // libraries) in the adapter's folder first, as a host installation places them.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    m_error = LastErrorText();
    return false;
  }
  m_handle = module;
  m_error.clear();
  return true;
}

// Clearing the handle makes a second call harmless.
void Library::Close() {
  if (m_handle != nullptr) FreeLibrary(static_cast<HMODULE>(m_handle));
  m_handle = nullptr;
}

Library::Symbol Library::Find(const char* name) const {
  if (m_handle == nullptr) return nullptr;
  return reinterpret_cast<Symbol>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

std::string Library::FileName(const std::string& baseName) { return baseName + ".dll"; }

#else

bool Library::Open(const std::string& path) {
  Close();
  m_path = path;
  // RTLD_LOCAL: an adapter's symbols stay its own, so two adapters with the same export names
  // can be loaded into one process, as a host does.
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) {
    // dlerror() may return null, which a std::string cannot be assigned from.
    const char* text = dlerror();
    m_error = text != nullptr ? text : "cannot be loaded";
    return false;
  }
  m_error.clear();
  return true;
}

void Library::Close() {
  if (m_handle != nullptr) dlclose(m_handle);
  m_handle = nullptr;
}

Library::Symbol Library::Find(const char* name) const {
  if (m_handle == nullptr) return nullptr;
  void* address = dlsym(m_handle, name);
  Symbol symbol = nullptr;
  static_assert(sizeof address == sizeof symbol, "a data pointer must hold a function pointer");
  // Copies the bits, since a cast from a data pointer to a function pointer is only conditionally
  // supported in C++.
  std::memcpy(&symbol, &address, sizeof symbol);
  return symbol;
}

std::string Library::FileName(const std::string& baseName) {
#if defined(__APPLE__)
  return "lib" + baseName + ".dylib";
#else
  return "lib" + baseName + ".so";
#endif
}

#endif

std::string DirectoryOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  // Keeps the root: "/a.so" gives "/", while "/x/a.so" gives "/x".
  return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

std::string BaseNameOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  // Cuts at the first dot, so "libkvsdk.so.1" gives "kvsdk".
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  // A file named just "lib" keeps its name instead of becoming empty.
  if (name.rfind("lib", 0) == 0 && name.size() > 3) name.erase(0, 3);
  return name;
}

}  // namespace kvshost
