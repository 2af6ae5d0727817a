// The code page 936 layer: its tables against the system converter, wide-to-local text without
// the C library's locale, and the strict UTF-8 to UTF-16 conversion.
#include "common/platform/codepage936.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#include <iconv.h>
#endif

namespace {

using kvs::platform::Cp936PairToUnicode;
using kvs::platform::UnicodeToCp936;
using kvs::platform::Utf8Status;

#if !defined(_WIN32)

bool IsPrivateUse(unsigned unit) { return unit >= 0xE000 && unit <= 0xF8FF; }

// A separate iconv descriptor for the comparison, opened the way the layer opens its own.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converted bytes, or an empty string when the input does not convert completely.
    std::string Convert(const void* in, std::size_t size) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[8];
        char* inPtr = const_cast<char*>(static_cast<const char*>(in));
        char* outPtr = buffer;
        std::size_t inLeft = size;
        std::size_t outLeft = sizeof buffer;
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return {};
        return std::string(buffer, sizeof buffer - outLeft);
    }

private:
    iconv_t cd_;
};

TEST(Codepage936Posix, PairTableEqualsIconvForEveryPair) {
    Iconv decode("UTF-16LE", "CP936");
    ASSERT_TRUE(decode.ok());
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            const std::string utf16 = decode.Convert(pair, sizeof pair);
            const unsigned expected =
                utf16.size() == 2 ? unsigned(static_cast<unsigned char>(utf16[0])) |
                                        unsigned(static_cast<unsigned char>(utf16[1])) << 8
                                  : 0u;
            const unsigned actual = Cp936PairToUnicode(pair[0], pair[1]);
            if (expected != 0 || trail == 0x7F) {
                ASSERT_EQ(actual, expected) << std::hex << lead << " " << trail;
            } else {
                // A code iconv leaves without a character is a private-use one, as on Windows.
                ASSERT_TRUE(IsPrivateUse(actual)) << std::hex << lead << " " << trail;
            }
        }
    }
}

TEST(Codepage936Posix, UnicodeTableEqualsIconvForEveryUnit) {
    Iconv encode("CP936", "UTF-16LE");
    ASSERT_TRUE(encode.ok());
    for (unsigned unit = 0x80; unit <= 0xFFFF; ++unit) {
        const unsigned char in[2] = {static_cast<unsigned char>(unit & 0xFF),
                                     static_cast<unsigned char>(unit >> 8)};
        const std::string expected =
            unit >= 0xD800 && unit <= 0xDFFF ? std::string() : encode.Convert(in, sizeof in);
        unsigned char out[2] = {0, 0};
        const int count = UnicodeToCp936(static_cast<char16_t>(unit), out);
        if (expected.empty() && IsPrivateUse(unit)) continue;  // TEST(Codepage936PrivateUse, ...)
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(count)), expected)
            << std::hex << unit;
    }
}

#endif  // !_WIN32

TEST(Codepage936, PairsOutsideTheDoubleByteRangeGiveZero) {
    struct Case {
        unsigned char lead, trail;
    };
    static const Case kCases[] = {
        {0xD6, 0x00},  // lead byte with the terminating zero
        {0xD6, 0x3F},  // trail below 0x40
        {0xD6, 0xFF},  // trail above 0xFE
        {0x80, 0x41},  // 0x80 is a single byte of its own, not a lead
        {0xFF, 0x41},
        {0x41, 0x41},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(unsigned(Cp936PairToUnicode(c.lead, c.trail)), 0u)
            << std::hex << unsigned(c.lead) << " " << unsigned(c.trail);
    }
}

TEST(Codepage936, EveryDefinedPairConvertsBackToItself) {
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const char16_t unit = Cp936PairToUnicode(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            if (unit == 0) continue;
            unsigned char out[2] = {0, 0};
            ASSERT_EQ(UnicodeToCp936(unit, out), 2) << std::hex << lead << " " << trail;
            EXPECT_EQ(out[0], lead);
            EXPECT_EQ(out[1], trail);
        }
    }
}

// The codes Windows maps to private-use characters (the user-defined areas and the codes GBK
// leaves unassigned), at the first and last code of each run, as Windows converts them.
TEST(Codepage936PrivateUse, CodesMapAsOnWindows) {
    struct Case {
        unsigned char lead, trail;
        char16_t unit;
    };
    static const Case kCases[] = {
        {0xAA, 0xA1, 0xE000}, {0xAF, 0xFE, 0xE233},  // user-defined area AAA1..AFFE
        {0xF8, 0xA1, 0xE234}, {0xFE, 0xFE, 0xE4C5},  // user-defined area F8A1..FEFE
        {0xA1, 0x40, 0xE4C6}, {0xA1, 0x80, 0xE505},  // user-defined area A140..A7A0,
        {0xA7, 0xA0, 0xE765},                        //   trail 0x7F skipped
        {0xA2, 0xAB, 0xE766}, {0xD7, 0xFA, 0xE810},  // unassigned GBK codes, in code order
        {0xFE, 0x50, 0xE815}, {0xFE, 0xA0, 0xE864},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(unsigned(Cp936PairToUnicode(c.lead, c.trail)), unsigned(c.unit))
            << std::hex << unsigned(c.lead) << " " << unsigned(c.trail);
        unsigned char out[2] = {0, 0};
        ASSERT_EQ(UnicodeToCp936(c.unit, out), 2) << std::hex << unsigned(c.unit);
        EXPECT_EQ(out[0], c.lead);
        EXPECT_EQ(out[1], c.trail);
    }
    EXPECT_EQ(unsigned(Cp936PairToUnicode(0xA1, 0x7F)), 0u);  // 0x7F is never a trail byte
}

TEST(Codepage936PrivateUse, RunsFromE000ToE864WithoutGaps) {
    for (unsigned unit = 0xE000; unit <= 0xE864; ++unit) {
        unsigned char out[2] = {0, 0};
        ASSERT_EQ(UnicodeToCp936(static_cast<char16_t>(unit), out), 2) << std::hex << unit;
        ASSERT_EQ(unsigned(Cp936PairToUnicode(out[0], out[1])), unit) << std::hex << unit;
    }
    unsigned char out[2] = {0, 0};
    EXPECT_EQ(UnicodeToCp936(u'\uE865', out), 0);
    // Windows writes U+F8F5 as the single byte 0xFF.
    ASSERT_EQ(UnicodeToCp936(u'\uF8F5', out), 1);
    EXPECT_EQ(out[0], 0xFF);
}

TEST(Codepage936, AsciiAndZeroAreSingleBytes) {
    for (unsigned unit = 0; unit < 0x80; ++unit) {
        unsigned char out[2] = {0xAA, 0xAA};
        ASSERT_EQ(UnicodeToCp936(static_cast<char16_t>(unit), out), 1);
        EXPECT_EQ(out[0], unit);
    }
}

TEST(Codepage936, WideToLocalStopsBeforeTheFirstUnconvertibleUnit) {
    struct Case {
        std::u16string wide;
        std::string local;
    };
    const Case kCases[] = {
        {u"", ""},
        {u"OSD 1", "OSD 1"},
        {u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
        {u"\u03B1\u20AC", "\xA6\xC1\x80"},
        {u"\u4E2D\u0E01\u6587", "\xD6\xD0"},            // Thai letter: not in the code page
        {std::u16string(u"a\xD800" u"b", 3), "a"},      // lone surrogate half
        {std::u16string(u"a\0b", 3), "a"},              // up to the first zero unit
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(kvs::platform::WideToLocal(c.wide), c.local);
    }
}

TEST(Codepage936, WideToLocalNeitherNeedsNorChangesTheLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(kvs::platform::WideToLocal(u"\u6444\u50CF\u673A"), "\xC9\xE3\xCF\xF1\xBB\xFA");
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);
}

TEST(Utf8ToUtf16, MeasuresThenConvertsIncludingTheTerminator) {
    // Longer than any internal scratch buffer, with characters of 1, 2, 3 and 4 bytes.
    std::string utf8;
    std::u16string wide;
    for (int k = 0; k < 300; ++k) {
        utf8 += u8"a\u03B1\u4E2D\U0001F600";
        wide += u"a\u03B1\u4E2D\U0001F600";
    }
    std::size_t needed = 0;
    ASSERT_EQ(kvs::platform::Utf8ToUtf16(utf8.c_str(), nullptr, 0, needed), Utf8Status::Ok);
    EXPECT_EQ(needed, wide.size() + 1);

    std::u16string out(needed, u'x');
    std::size_t converted = 0;
    ASSERT_EQ(kvs::platform::Utf8ToUtf16(utf8.c_str(), out.data(), out.size(), converted), Utf8Status::Ok);
    EXPECT_EQ(converted, needed);
    EXPECT_EQ(out, wide + u'\0');
}

TEST(Utf8ToUtf16, TooSmallBufferOrNoTextIsAFailureNotInvalidUtf8) {
    char16_t out[3];
    std::size_t units = 99;
    EXPECT_EQ(kvs::platform::Utf8ToUtf16("abc", out, 3, units), Utf8Status::Failed);
    EXPECT_EQ(units, 0u);
    EXPECT_EQ(kvs::platform::Utf8ToUtf16(nullptr, nullptr, 0, units), Utf8Status::Failed);
    EXPECT_EQ(kvs::platform::Utf8ToUtf16("ab\x80", nullptr, 0, units), Utf8Status::InvalidUtf8);
}

}  // namespace
