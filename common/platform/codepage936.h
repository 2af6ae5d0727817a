// Code page 936 (GBK), the multibyte code page of the devices' texts, and the strict UTF-8
// reading the adapters need before text goes to the wide-character side.
//
// Both directions of code page 936 are tables built once, on first use, from the platform's own
// converter (iconv on POSIX, the Windows code-page functions on Windows); afterwards every
// conversion is a table lookup. Nothing here reads or changes the C library's locale.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform/codepage936_tables.h"

namespace kvs::platform {

// The UTF-16 character of the two-byte code page 936 character (lead, trail); 0 when the pair
// is not a character of the code page. Only lead bytes 0x81..0xFE with trail bytes 0x40..0xFE
// can form a character; any other pair (a trail of 0, a "lead" of 0x80 or 0xFF) gives 0.
char16_t Cp936PairToUnicode(unsigned char lead, unsigned char trail);

// The code page 936 form of one UTF-16 code unit, written to out. Returns the byte count, 1 or 2,
// or 0 when the code page has no character for the unit (lone surrogate halves, letters of
// scripts it lacks). No "best fit" replacement is made: the caller decides what stands in for an
// unconvertible unit. The unit 0 gives the single byte 0.
int UnicodeToCp936(char16_t unit, unsigned char (&out)[2]);

// The tables behind the two functions above, built on first use. A loop over a whole text
// fetches them once and converts through the overloads below, which give exactly the results of
// the functions above and are read inline (the functions above fetch the tables on every call).
const cp936::Tables& Cp936LookupTables();

inline char16_t Cp936PairToUnicode(const cp936::Tables& tables, unsigned char lead, unsigned char trail) {
    if (lead < cp936::kFirstLead || lead > cp936::kLastLead || trail < cp936::kFirstTrail ||
        trail > cp936::kLastTrail) {
        return 0;
    }
    return tables.toUnicode[cp936::PairIndex(lead, trail)];
}

inline int UnicodeToCp936(const cp936::Tables& tables, char16_t unit, unsigned char (&out)[2]) {
    if (unit < 0x80) {  // code page 936 is ASCII below 0x80
        out[0] = static_cast<unsigned char>(unit);
        return 1;
    }
    const std::uint16_t code = tables.fromUnicode[unit];
    if (code == 0) return 0;
    if (code < 0x100) {
        out[0] = static_cast<unsigned char>(code);
        return 1;
    }
    out[0] = static_cast<unsigned char>(code >> 8);
    out[1] = static_cast<unsigned char>(code & 0xFF);
    return 2;
}

// Wide text up to its first zero unit converted to code page 936 bytes. The conversion stops
// before the first unit the code page cannot represent; the result holds what was converted up
// to there, which is what the C library's wide-to-multibyte conversion leaves in its buffer.
std::string WideToLocal(std::u16string_view wide);

// Outcome of the system's strict UTF-8 to UTF-16 conversion.
enum class Utf8Status {
    Ok,           // converted (or measured)
    InvalidUtf8,  // the input is not well-formed UTF-8 (stray, overlong, truncated, surrogate, ...)
    Failed,       // any other failure: no input, output too small, converter unavailable
};

// Converts the zero-terminated UTF-8 text, its terminating zero included, to UTF-16. With out
// null, only measures. `units` receives the number of UTF-16 units of the result including the
// terminating zero (so at least 1 on success), 0 on failure. This is the contract of the Windows
// call MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, outUnits).
Utf8Status Utf8ToUtf16(const char* utf8, char16_t* out, std::size_t outUnits, std::size_t& units);

}  // namespace kvs::platform
