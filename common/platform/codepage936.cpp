// Table lookups of code page 936, shared by the POSIX and the Windows side.
#include "common/platform/codepage936.h"

#include <memory>

namespace kvs::platform {

const cp936::Tables& Cp936LookupTables() {
    // Built on first use; the initialisation of a function-local static is thread-safe.
    static const std::unique_ptr<const cp936::Tables> tables = [] {
        auto built = std::make_unique<cp936::Tables>();  // value-initialised: all entries 0
        cp936::BuildTables(*built);
        return std::unique_ptr<const cp936::Tables>(std::move(built));
    }();
    return *tables;
}

char16_t Cp936PairToUnicode(unsigned char lead, unsigned char trail) {
    return Cp936PairToUnicode(Cp936LookupTables(), lead, trail);
}

int UnicodeToCp936(char16_t unit, unsigned char (&out)[2]) { return UnicodeToCp936(Cp936LookupTables(), unit, out); }

std::string WideToLocal(std::u16string_view wide) {
    std::string local;
    local.reserve(2 * wide.size());
    const cp936::Tables& tables = Cp936LookupTables();
    for (char16_t unit : wide) {
        if (unit == 0) break;
        unsigned char bytes[2];
        const int count = UnicodeToCp936(tables, unit, bytes);
        if (count == 0) break;
        local.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    }
    return local;
}

}  // namespace kvs::platform
