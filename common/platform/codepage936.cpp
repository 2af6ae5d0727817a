// Table lookups of code page 936, shared by the POSIX and the Windows side.
#include "common/platform/codepage936.h"

#include "common/platform/codepage936_tables.h"

#include <memory>

namespace kvs::platform {
namespace {

const cp936::Tables& LookupTables() {
    // Built on first use; the initialisation of a function-local static is thread-safe.
    static const std::unique_ptr<const cp936::Tables> tables = [] {
        auto built = std::make_unique<cp936::Tables>();  // value-initialised: all entries 0
        cp936::BuildTables(*built);
        return std::unique_ptr<const cp936::Tables>(std::move(built));
    }();
    return *tables;
}

}  // namespace

char16_t Cp936PairToUnicode(unsigned char lead, unsigned char trail) {
    if (lead < cp936::kFirstLead || lead > cp936::kLastLead || trail < cp936::kFirstTrail ||
        trail > cp936::kLastTrail) {
        return 0;
    }
    return LookupTables().toUnicode[cp936::PairIndex(lead, trail)];
}

int UnicodeToCp936(char16_t unit, unsigned char (&out)[2]) {
    if (unit < 0x80) {  // code page 936 is ASCII below 0x80
        out[0] = static_cast<unsigned char>(unit);
        return 1;
    }
    const std::uint16_t code = LookupTables().fromUnicode[unit];
    if (code == 0) return 0;
    if (code < 0x100) {
        out[0] = static_cast<unsigned char>(code);
        return 1;
    }
    out[0] = static_cast<unsigned char>(code >> 8);
    out[1] = static_cast<unsigned char>(code & 0xFF);
    return 2;
}

std::string WideToLocal(std::u16string_view wide) {
    std::string local;
    local.reserve(2 * wide.size());
    for (char16_t unit : wide) {
        if (unit == 0) break;
        unsigned char bytes[2];
        const int count = UnicodeToCp936(unit, bytes);
        if (count == 0) break;
        local.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    }
    return local;
}

}  // namespace kvs::platform
