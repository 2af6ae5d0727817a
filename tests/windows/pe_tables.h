// The export and import tables of a loaded Windows module, read from its PE headers in memory
// through the image structures of <windows.h>.
#pragma once
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kvs::wincheck {

struct ExportTable {
    bool present = false;
    std::string moduleName;              // the name the table gives its module
    std::vector<unsigned> ordinals;      // every ordinal with an entry, ascending
    std::vector<std::string> names;      // every exported name, as stored (sorted by the linker)
};

struct ImportEntry {
    bool byOrdinal = false;
    unsigned ordinal = 0;                // when byOrdinal
    std::string name;                    // otherwise
    const void* bound = nullptr;         // the address the loader bound it to
};

ExportTable ReadExports(HMODULE module);

// The entries the module imports from the DLL of that name (compared without regard to case);
// empty when it imports nothing from it.
std::vector<ImportEntry> ReadImports(HMODULE module, const char* dllName);

}  // namespace kvs::wincheck
