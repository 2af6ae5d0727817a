// A shared library loaded at run time the way a host loads an adapter: by path, with every
// function looked up by its exported name. LoadLibraryEx / GetProcAddress on Windows,
// dlopen / dlsym elsewhere; nothing of the library is linked into kvshost.
#pragma once

#include <string>

namespace kvshost {

class Library {
 public:
  // Any exported function; callers cast it to its real type before calling it.
  using Symbol = void (*)();

  Library() = default;
  // A library stays loaded until Close(): hosts keep adapters loaded for the life of the
  // process, because the vendor libraries behind them may still own threads at exit.
  ~Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Loads the library at path (its dependencies are searched beside it first). False when it
  // cannot be loaded; Error() says why.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_handle != nullptr; }

  // The exported function of that name, or null.
  Symbol Find(const char* name) const;

  const std::string& Path() const { return m_path; }
  const std::string& Error() const { return m_error; }

  // The platform's file name of a library: "libNAME.so", "NAME.dll", "libNAME.dylib".
  static std::string FileName(const std::string& baseName);

 private:
  void* m_handle = nullptr;
  std::string m_path;
  std::string m_error;
};

// Folder part of a path ("." when there is none) and the file name without folder, "lib"
// prefix and extension ("kvsdk" for /x/libkvsdk.so and for C:\x\kvsdk.dll).
std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

}  // namespace kvshost
