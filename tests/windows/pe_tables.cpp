/*
 * Walks the headers of a module the loader has already mapped, so an RVA added to the module
 * handle is directly a pointer and no file offsets are translated. ReadExports and ReadImports
 * both start from Directory, and return an empty result when it yields null. Names are copied into
 * strings and so outlive the module, whereas ImportEntry::bound stays a bare address.
 */
#include "tests/windows/pe_tables.h"

#include <algorithm>
#include <cstring>

namespace kvs::wincheck {
namespace {

const BYTE* Base(HMODULE module) { return reinterpret_cast<const BYTE*>(module); }

template <typename T>
const T* AtRva(HMODULE module, DWORD rva) {
    return reinterpret_cast<const T*>(Base(module) + rva);
}

// The structures used here have the PE32 layout, so a 64-bit image is turned away by its optional
// header magic before its directories are read at wrong offsets. An index the header does not
// cover, or an entry with zero address or size, also gives null.
const IMAGE_DATA_DIRECTORY* Directory(HMODULE module, int which) {
    const auto* dos = AtRva<IMAGE_DOS_HEADER>(module, 0);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* nt = AtRva<IMAGE_NT_HEADERS32>(module, static_cast<DWORD>(dos->e_lfanew));
    if (nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return nullptr;
    if (static_cast<DWORD>(which) >= nt->OptionalHeader.NumberOfRvaAndSizes) return nullptr;
    const IMAGE_DATA_DIRECTORY* dir = &nt->OptionalHeader.DataDirectory[which];
    return dir->VirtualAddress != 0 && dir->Size != 0 ? dir : nullptr;
}

}  // namespace

ExportTable ReadExports(HMODULE module) {
    ExportTable table;
    const IMAGE_DATA_DIRECTORY* dir = Directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (dir == nullptr) return table;
    const auto* exports = AtRva<IMAGE_EXPORT_DIRECTORY>(module, dir->VirtualAddress);
    table.present = true;
    table.moduleName = AtRva<char>(module, exports->Name);
    const DWORD* functions = AtRva<DWORD>(module, exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) {
        // A zero slot is a gap in the ordinal range: with Base 1 and slots {a, 0, b}, ordinals 1
        // and 3 are listed.
        if (functions[i] != 0) table.ordinals.push_back(exports->Base + i);
    }
    const DWORD* names = AtRva<DWORD>(module, exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        table.names.emplace_back(AtRva<char>(module, names[i]));
    }
    return table;
}

std::vector<ImportEntry> ReadImports(HMODULE module, const char* dllName) {
    std::vector<ImportEntry> entries;
    const IMAGE_DATA_DIRECTORY* dir = Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (dir == nullptr) return entries;
    for (const auto* desc = AtRva<IMAGE_IMPORT_DESCRIPTOR>(module, dir->VirtualAddress);
         desc->Name != 0; ++desc) {
        if (lstrcmpiA(AtRva<char>(module, desc->Name), dllName) != 0) continue;
        // The lookup table keeps what was imported; the address table was overwritten when
        // the module was bound.
        const DWORD lookup = desc->OriginalFirstThunk != 0 ? desc->OriginalFirstThunk
                                                            : desc->FirstThunk;
        const auto* bound = AtRva<IMAGE_THUNK_DATA32>(module, desc->FirstThunk);
        // Both pointers must advance together, because entry n of each table belongs to the same
        // import.
        for (const auto* thunk = AtRva<IMAGE_THUNK_DATA32>(module, lookup);
             thunk->u1.AddressOfData != 0; ++thunk, ++bound) {
            ImportEntry entry;
            entry.bound = reinterpret_cast<const void*>(static_cast<uintptr_t>(bound->u1.Function));
            // The top bit marks an import by ordinal, so 0x80000005 gives ordinal 5; otherwise the
            // value is the RVA of a hint and name.
            if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal)) {
                entry.byOrdinal = true;
                entry.ordinal = IMAGE_ORDINAL32(thunk->u1.Ordinal);
            } else {
                entry.name = AtRva<IMAGE_IMPORT_BY_NAME>(module, thunk->u1.AddressOfData)->Name;
            }
            entries.push_back(entry);
        }
    }
    return entries;
}

}  // namespace kvs::wincheck
