// Windows side of the code page 936 layer: the system code-page functions supply both the code
// page 936 tables (once) and the strict UTF-8 to UTF-16 conversion.
#include "common/platform/codepage936.h"

#include "common/platform/codepage936_tables.h"

#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kvs::platform {
namespace {

constexpr UINT kCodePage936 = 936;

}  // namespace

namespace cp936 {

void BuildTables(Tables& tables) {
    for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
        for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            wchar_t wide[2] = {0, 0};
            // Exactly one UTF-16 unit, or the pair is not a character.
            if (MultiByteToWideChar(kCodePage936, MB_ERR_INVALID_CHARS, pair, 2, wide, 2) == 1) {
                tables.toUnicode[PairIndex(lead, trail)] = static_cast<char16_t>(wide[0]);
            }
        }
    }

    for (unsigned unit = 0x80; unit <= 0xFFFF; ++unit) {
        if (IsSurrogate(unit)) continue;  // a lone half has no character
        const wchar_t in = static_cast<wchar_t>(unit);
        char bytes[2] = {0, 0};
        BOOL usedDefault = FALSE;
        // No best-fit mapping: a unit without a character of its own counts as unconvertible.
        const int count = WideCharToMultiByte(kCodePage936, WC_NO_BEST_FIT_CHARS, &in, 1, bytes,
                                              2, nullptr, &usedDefault);
        if (usedDefault) continue;
        const unsigned first = static_cast<unsigned char>(bytes[0]);
        const unsigned second = static_cast<unsigned char>(bytes[1]);
        if (count == 1 && first != 0) {
            tables.fromUnicode[unit] = static_cast<std::uint16_t>(first);
        } else if (count == 2 && first >= kFirstLead) {
            tables.fromUnicode[unit] = static_cast<std::uint16_t>(first << 8 | second);
        }
    }
}

}  // namespace cp936

Utf8Status Utf8ToUtf16(const char* utf8, char16_t* out, std::size_t outUnits, std::size_t& units) {
    units = 0;
    // A null text is refused by the system call with ERROR_INVALID_PARAMETER.
    const int capacity = outUnits > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(outUnits);
    if (out != nullptr && capacity == 0) return Utf8Status::Failed;  // no room, as the system call
    std::vector<wchar_t> wide(out != nullptr ? static_cast<std::size_t>(capacity) : 0);
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1,
                                          out != nullptr ? wide.data() : nullptr,
                                          out != nullptr ? capacity : 0);
    if (count <= 0) {
        return GetLastError() == ERROR_NO_UNICODE_TRANSLATION ? Utf8Status::InvalidUtf8
                                                              : Utf8Status::Failed;
    }
    if (out != nullptr) {
        for (int k = 0; k < count; ++k) out[k] = static_cast<char16_t>(wide[k]);
    }
    units = static_cast<std::size_t>(count);
    return Utf8Status::Ok;
}

}  // namespace kvs::platform
