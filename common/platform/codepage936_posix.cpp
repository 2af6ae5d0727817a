// POSIX side of the code page 936 layer: glibc's iconv supplies both the code page 936 tables
// (once) and the strict UTF-8 to UTF-16 conversion. glibc's code page 936 leaves the codes that
// Windows maps to private-use characters without a character; those are completed here, so that
// both sides convert alike (tests/windows compares the two for every entry).
#include "common/platform/codepage936.h"

#include "common/platform/codepage936_tables.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace kvs::platform {
namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr const char* kUtf16Native = "UTF-16BE";
#else
constexpr const char* kUtf16Native = "UTF-16LE";
#endif

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// An iconv descriptor that is closed when it goes out of scope.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    // Code page 936 goes by two names in glibc; the first one available is taken.
    static Converter FromCp936(const char* to) {
        Converter c(to, "CP936");
        return c.ok() ? std::move(c) : Converter(to, "GBK");
    }
    static Converter ToCp936(const char* from) {
        Converter c("CP936", from);
        return c.ok() ? std::move(c) : Converter("GBK", from);
    }
    Converter(Converter&& other) noexcept : cd_(other.cd_) { other.cd_ = kNoConverter; }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    Converter& operator=(Converter&&) = delete;
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }

    bool ok() const { return cd_ != kNoConverter; }

    // Converts all of in[0..inSize) into out[0..outSize) in one go. Returns the number of bytes
    // written, or -1 when the input was not converted completely (errno tells why).
    long ConvertAll(const void* in, std::size_t inSize, void* out, std::size_t outSize) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        char* inPtr = const_cast<char*>(static_cast<const char*>(in));
        char* outPtr = static_cast<char*>(out);
        std::size_t inLeft = inSize;
        std::size_t outLeft = outSize;
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return -1;
        return static_cast<long>(outSize - outLeft);
    }

    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// One UTF-16 unit from 2 bytes in the native byte order of the converter's output.
char16_t UnitFromBytes(const unsigned char (&bytes)[4]) {
    char16_t unit;
    std::memcpy(&unit, bytes, sizeof unit);
    return unit;
}

// Code page 936 as Windows has it is complete: every two-byte code with a trail byte other than
// 0x7F is a character. The three user-defined areas map, row by row, to the private-use
// characters from U+E000 on; every other code glibc leaves without a character takes the next
// private-use character from U+E766 on, in code order (255 codes, U+E766 to U+E864).
struct UserDefinedArea {
    unsigned firstLead, lastLead, firstTrail, lastTrail;
};
static const UserDefinedArea kUserDefinedAreas[] = {
    {0xAA, 0xAF, 0xA1, 0xFE},  // U+E000 .. U+E233
    {0xF8, 0xFE, 0xA1, 0xFE},  // U+E234 .. U+E4C5
    {0xA1, 0xA7, 0x40, 0xA0},  // U+E4C6 .. U+E765
};
constexpr unsigned kFirstUserDefinedUnit = 0xE000;
constexpr unsigned kFirstUnassignedUnit = 0xE766;
constexpr unsigned kNoTrail = 0x7F;
// One private-use character Windows writes as a single byte (which it does not read back).
constexpr unsigned kSingleBytePrivateUnit = 0xF8F5;
constexpr unsigned kSingleBytePrivateByte = 0xFF;

void AssignPrivateUse(cp936::Tables& tables, unsigned lead, unsigned trail, unsigned unit) {
    char16_t& toUnicode = tables.toUnicode[cp936::PairIndex(lead, trail)];
    if (toUnicode != 0) return;  // the converter knows it: its character stands
    toUnicode = static_cast<char16_t>(unit);
    if (tables.fromUnicode[unit] == 0)
        tables.fromUnicode[unit] = static_cast<std::uint16_t>(lead << 8 | trail);
}

void CompletePrivateUse(cp936::Tables& tables) {
    unsigned unit = kFirstUserDefinedUnit;
    for (const UserDefinedArea& area : kUserDefinedAreas)
        for (unsigned lead = area.firstLead; lead <= area.lastLead; ++lead)
            for (unsigned trail = area.firstTrail; trail <= area.lastTrail; ++trail)
                if (trail != kNoTrail) AssignPrivateUse(tables, lead, trail, unit++);

    unit = kFirstUnassignedUnit;
    for (unsigned lead = cp936::kFirstLead; lead <= cp936::kLastLead; ++lead)
        for (unsigned trail = cp936::kFirstTrail; trail <= cp936::kLastTrail; ++trail)
            if (trail != kNoTrail && tables.toUnicode[cp936::PairIndex(lead, trail)] == 0)
                AssignPrivateUse(tables, lead, trail, unit++);

    if (tables.fromUnicode[kSingleBytePrivateUnit] == 0)
        tables.fromUnicode[kSingleBytePrivateUnit] = kSingleBytePrivateByte;
}

}  // namespace

namespace cp936 {

void BuildTables(Tables& tables) {
    Converter decode = Converter::FromCp936(kUtf16Native);
    if (decode.ok()) {
        for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
            for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
                const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                               static_cast<unsigned char>(trail)};
                unsigned char utf16[4];
                // Exactly one UTF-16 unit, or the pair is not a character.
                if (decode.ConvertAll(pair, sizeof pair, utf16, sizeof utf16) == 2) {
                    tables.toUnicode[PairIndex(lead, trail)] = UnitFromBytes(utf16);
                }
            }
        }
    }

    Converter encode = Converter::ToCp936(kUtf16Native);
    if (encode.ok()) {
        for (unsigned unit = 0x80; unit <= 0xFFFF; ++unit) {
            if (IsSurrogate(unit)) continue;  // a lone half has no character
            const char16_t in = static_cast<char16_t>(unit);
            unsigned char bytes[4];
            const long count = encode.ConvertAll(&in, sizeof in, bytes, sizeof bytes);
            if (count == 1 && bytes[0] != 0) {
                tables.fromUnicode[unit] = bytes[0];
            } else if (count == 2 && bytes[0] >= kFirstLead) {
                tables.fromUnicode[unit] = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
            }
        }
    }
    // Only over full tables: without the converter nothing is known to be unassigned.
    if (decode.ok() && encode.ok()) CompletePrivateUse(tables);
}

}  // namespace cp936

Utf8Status Utf8ToUtf16(const char* utf8, char16_t* out, std::size_t outUnits, std::size_t& units) {
    units = 0;
    if (utf8 == nullptr) return Utf8Status::Failed;
    Converter converter(kUtf16Native, "UTF-8");
    if (!converter.ok()) return Utf8Status::Failed;

    char* inPtr = const_cast<char*>(utf8);
    std::size_t inLeft = std::strlen(utf8) + 1;  // the terminating zero is converted too
    std::size_t produced = 0;                     // bytes of UTF-16
    char16_t scratch[256];                        // where a measuring pass writes
    for (;;) {
        char* outPtr;
        std::size_t outLeft;
        if (out != nullptr) {
            outPtr = reinterpret_cast<char*>(out) + produced;
            outLeft = outUnits * sizeof(char16_t) - produced;
        } else {
            outPtr = reinterpret_cast<char*>(scratch);
            outLeft = sizeof scratch;
        }
        const std::size_t before = outLeft;
        const std::size_t result = iconv(converter.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        produced += before - outLeft;
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno == EILSEQ || errno == EINVAL) return Utf8Status::InvalidUtf8;
        if (errno != E2BIG || out != nullptr) return Utf8Status::Failed;
        // measuring: the scratch buffer is full, go on counting
    }
    units = produced / sizeof(char16_t);
    return Utf8Status::Ok;
}

}  // namespace kvs::platform
