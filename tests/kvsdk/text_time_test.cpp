// Conversions between code page 936 and UTF-8, UTF-8 to wide text, and time values to and from
// NetTime / NetFileTime in the PC's local time.
#include "kvsdk/text_time.h"
#include "tests/common/portable_test.h"

#include <gtest/gtest.h>

#include "common/platform/codepage936.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kvsdk::kInvalidTime;
using kvsdk::kNotALeadByte;

// Printable form of bytes for failure messages.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

// ---- EncodeUtf8Unit / DecodeUtf8Unit -------------------------------------------------------

TEST(EncodeUtf8Unit, EncodesOneToThreeBytes) {
    struct Case {
        char16_t value;
        std::string bytes;
    };
    static const Case kCases[] = {
        {0x0041, "A"},
        {0x007F, "\x7F"},
        {0x0080, "\xC2\x80"},
        {0x03B1, "\xCE\xB1"},          // Greek alpha
        {0x07FF, "\xDF\xBF"},
        {0x0800, "\xE0\xA0\x80"},
        {0x4E2D, "\xE4\xB8\xAD"},      // CJK "middle"
        {0xD800, "\xED\xA0\x80"},      // a surrogate half is encoded like any value
        {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const Case& c : kCases) {
        unsigned char out[3] = {0, 0, 0};
        const int count = kvsdk::EncodeUtf8Unit(c.value, out);
        ASSERT_GT(count, 0) << std::hex << unsigned(c.value);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(count)), c.bytes)
            << std::hex << unsigned(c.value);
    }
}

TEST(EncodeUtf8Unit, ZeroWritesNothingAndGivesMinusOne) {
    unsigned char out[3] = {0xAA, 0xAA, 0xAA};
    EXPECT_EQ(kvsdk::EncodeUtf8Unit(0, out), -1);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(out[1], 0xAA);
    EXPECT_EQ(out[2], 0xAA);
}

TEST(DecodeUtf8Unit, LengthAndSixteenBitValue) {
    struct Case {
        std::string bytes;  // the sequence; a zero byte follows it in memory
        int length;
        char16_t value;
    };
    static const Case kCases[] = {
        {"A", 1, 0x41},
        {"\x7F", 1, 0x7F},
        {"\xCE\xB1", 2, 0x03B1},
        {"\xE4\xB8\xAD", 3, 0x4E2D},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x94\xB8\xAD", 4, 0x4E2D},          // U+14E2D kept to 16 bits
        {"\xF0\x9F\x98\x80", 4, 0xF600},          // U+1F600 kept to 16 bits
        {"\xF8\x80\x84\xB8\xAD", 5, 0x4E2D},      // 5-byte form, low 16 bits
        {"\xFC\x80\x80\x84\xB8\xAD", 6, 0x4E2D},  // 6-byte form, low 16 bits
        {"\xC3\x41", 2, 0x00C1},                  // following byte not checked for 10xxxxxx
        {"\xC0\x80", 2, 0x0000},                  // overlong zero
        {"\x80", kNotALeadByte, 0},
        {"\xBF", kNotALeadByte, 0},
        {"\xFE", kNotALeadByte, 0},
        {"\xFF", kNotALeadByte, 0},
        {"\xE4\xB8", 3, 0x4E00},                  // cut short: the terminating zero counts as 0 bits
    };
    for (const Case& c : kCases) {
        char16_t value = 0x5555;
        const int length =
            kvsdk::DecodeUtf8Unit(reinterpret_cast<const unsigned char*>(c.bytes.c_str()), value);
        EXPECT_EQ(length, c.length) << Hex(c.bytes);
        EXPECT_EQ(unsigned(value), unsigned(c.value)) << Hex(c.bytes);
    }
}

TEST(DecodeUtf8Unit, ReadsNothingPastTheTerminatingZero) {
    // Were the byte after the zero read, the value would be 0x403F.
    const unsigned char bytes[] = {0xE4, 0x00, 0xBF};
    char16_t value = 0;
    EXPECT_EQ(kvsdk::DecodeUtf8Unit(bytes, value), 3);
    EXPECT_EQ(unsigned(value), 0x4000u);
}

TEST(DecodeUtf8Unit, NullPointerGivesMinusOne) {
    char16_t value = 0x5555;
    EXPECT_EQ(kvsdk::DecodeUtf8Unit(nullptr, value), -1);
    EXPECT_EQ(unsigned(value), 0u);
}

// ---- LocalToUtf8 ---------------------------------------------------------------------------

TEST(LocalToUtf8, ConvertsCharactersByTheLeadByteRule) {
    struct Case {
        std::string local;
        std::string utf8;
    };
    static const Case kCases[] = {
        {"", ""},
        {"abc 123", "abc 123"},
        {"\xD6\xD0\xCE\xC4", u8"\u4E2D\u6587"},   // Chinese
        {"\xA6\xC1x", u8"\u03B1x"},                // Greek alpha: 2-byte UTF-8, text goes on
        {"\xA7\xA5!", u8"\u0414!"},                // Cyrillic De
        {"\xA1\xA4", u8"\u00B7"},                  // middle dot
        {"\xA3\xA4", u8"\uFFE5"},                  // full-width yen sign, 3-byte UTF-8
        {"ab\xD6", "ab"},                          // lone lead byte: paired with the zero, stops
        {"a\x81\x7Fz", "az"},                      // undefined pair produces nothing
        {"\x80\x41z", "z"},                        // 0x80 counts as a lead byte
        {"\xFF\x41z", "z"},                        // 0xFF counts as a lead byte
    };
    for (const Case& c : kCases) {
        std::vector<char> out(kvsdk::LocalToUtf8BufferSize(c.local.size()), 'X');
        EXPECT_TRUE(kvsdk::LocalToUtf8(c.local.c_str(), out.data(), out.size())) << Hex(c.local);
        EXPECT_EQ(std::string(out.data()), c.utf8) << Hex(c.local);
    }
}

TEST(LocalToUtf8, ClearsTwiceTheLengthPlusTwoAndNoMore) {
    const std::string local = "\xD6\xD0x";  // 3 bytes: 8 bytes are cleared
    char out[12];
    std::memset(out, 'X', sizeof out);
    ASSERT_TRUE(kvsdk::LocalToUtf8(local.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), u8"\u4E2Dx");
    for (std::size_t k = 4; k < 8; ++k) EXPECT_EQ(out[k], 0) << k;
    for (std::size_t k = 8; k < sizeof out; ++k) EXPECT_EQ(out[k], 'X') << k;
}

TEST(LocalToUtf8, SmallBufferKeepsWholeCharactersAndReportsFalse) {
    const char* local = "\xD6\xD0\xCE\xC4";
    char out[5];
    EXPECT_FALSE(kvsdk::LocalToUtf8(local, out, sizeof out));  // room for one 3-byte character
    EXPECT_EQ(std::string(out), u8"\u4E2D");

    char one[1] = {'X'};
    EXPECT_FALSE(kvsdk::LocalToUtf8("a", one, sizeof one));
    EXPECT_EQ(one[0], 0);

    char none[4] = {'X', 'X', 'X', 'X'};
    EXPECT_FALSE(kvsdk::LocalToUtf8(nullptr, none, sizeof none));
    EXPECT_EQ(none[0], 0);
}

TEST(LocalToUtf8, FieldWithoutTerminatorEndsAtItsSize) {
    const char field[4] = {'\xD6', '\xD0', 'a', '\xCE'};  // the last byte is a lone lead byte
    char out[16];
    ASSERT_TRUE(kvsdk::LocalToUtf8(field, sizeof field, out, sizeof out));
    EXPECT_EQ(std::string(out), u8"\u4E2Da");
}

// ---- Utf8ToLocal ---------------------------------------------------------------------------

TEST(Utf8ToLocal, ConvertsAndEndsWithTwoZeroBytes) {
    struct Case {
        std::string utf8;
        std::string local;  // without the two terminating zeros
    };
    static const Case kCases[] = {
        {"", ""},
        {"abc", "abc"},
        {u8"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
        {u8"\u03B1\u0414", "\xA6\xC1\xA7\xA5"},
        {u8"\u20AC", "\x80"},                        // euro sign: one byte in code page 936
        {"a\x80" "b", "ab"},                         // stray continuation byte skipped
        {"\xBF\xFE\xFFz", "z"},                      // bytes that cannot start a sequence
        {u8"\u0E01", "?"},                           // a Thai letter: not in the code page
        {"\xED\xA0\x80", "?"},                       // encoded surrogate half
        {"\xF0\x94\xB8\xAD", "\xD6\xD0"},            // 4 bytes truncated to U+4E2D
        {"\xF8\x80\x84\xB8\xAD", "\xD6\xD0"},        // 5 bytes truncated to U+4E2D
        {"\xFC\x80\x80\x84\xB8\xAD", "\xD6\xD0"},    // 6 bytes truncated to U+4E2D
        {"\xC0\x80" "b", std::string("\0b", 2)},     // overlong zero gives the byte 0
        {"a\xE4\xB8", "a\xD2\xBB"},                  // cut short: U+4E00 with zero bits, then ends
        {"\xD1", "\xA7\xE2"},                        // lone lead: U+0440, longer than the input
    };
    for (const Case& c : kCases) {
        const std::size_t size = kvsdk::Utf8ToLocalBufferSize(c.utf8.size());
        std::vector<char> out(size, 'X');
        EXPECT_TRUE(kvsdk::Utf8ToLocal(c.utf8.c_str(), out.data(), out.size())) << Hex(c.utf8);
        ASSERT_LE(c.local.size() + 2, size);
        EXPECT_EQ(std::string(out.data(), c.local.size()), c.local) << Hex(c.utf8);
        EXPECT_EQ(out[c.local.size()], 0) << Hex(c.utf8);
        EXPECT_EQ(out[c.local.size() + 1], 0) << Hex(c.utf8);
    }
}

TEST(Utf8ToLocal, SmallBufferKeepsWholeCharactersAndReportsFalse) {
    const char* utf8 = u8"\u4E2Dab";
    char three[3] = {'X', 'X', 'X'};
    EXPECT_FALSE(kvsdk::Utf8ToLocal(utf8, three, sizeof three));
    EXPECT_EQ(three[0], 0);
    EXPECT_EQ(three[1], 0);

    char four[4] = {'X', 'X', 'X', 'X'};
    EXPECT_FALSE(kvsdk::Utf8ToLocal(utf8, four, sizeof four));
    EXPECT_EQ(std::string(four, 4), std::string("\xD6\xD0\0\0", 4));

    char one[1] = {'X'};
    EXPECT_FALSE(kvsdk::Utf8ToLocal("a", one, sizeof one));
    EXPECT_EQ(one[0], 'X');

    char empty[2] = {'X', 'X'};
    EXPECT_FALSE(kvsdk::Utf8ToLocal(nullptr, empty, sizeof empty));
    EXPECT_EQ(std::string(empty, 2), std::string("\0\0", 2));
}

TEST(Utf8ToLocal, FieldWithoutTerminatorEndsAtItsSize) {
    const char field[4] = {'a', 'b', '\xE4', '\xB8'};
    char out[8];
    ASSERT_TRUE(kvsdk::Utf8ToLocal(field, sizeof field, out, sizeof out));
    EXPECT_EQ(std::string(out), "ab\xD2\xBB");
}

TEST(TextConversion, LocalTextSurvivesTheRoundTrip) {
    static const char* const kTexts[] = {
        "plain ASCII ~!@#",
        "\xC9\xE3\xCF\xF1\xBB\xFA 1",            // "camera 1" in Chinese
        "\xA6\xC1\xA6\xC2\xA6\xC3 \xA7\xA1\xA7\xA2",  // Greek and Cyrillic letters
        "\xA1\xB0\xA1\xB1\xA3\xAC\xA1\xA3",      // CJK punctuation
    };
    for (const char* text : kTexts) {
        const std::size_t n = std::strlen(text);
        std::vector<char> utf8(kvsdk::LocalToUtf8BufferSize(n));
        ASSERT_TRUE(kvsdk::LocalToUtf8(text, utf8.data(), utf8.size()));
        std::vector<char> back(kvsdk::Utf8ToLocalBufferSize(std::strlen(utf8.data())));
        ASSERT_TRUE(kvsdk::Utf8ToLocal(utf8.data(), back.data(), back.size()));
        EXPECT_EQ(std::string(back.data()), text) << Hex(text);
    }
}

// The whole-text loops convert every character as the per-character functions do: every pair
// of the code page through LocalToUtf8, every 16-bit value through Utf8ToLocal, each between
// ASCII neighbours so that the character's start and end are both checked.
TEST(TextConversion, WholeTextsConvertEveryCharacterAsThePerCharacterFunctions) {
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0x01; trail <= 0xFF; ++trail) {
            const char local[] = {'a', static_cast<char>(lead), static_cast<char>(trail), 'z', 0};
            std::string expected = "a";
            unsigned char bytes[3];
            const int count = kvsdk::EncodeUtf8Unit(
                kvs::platform::Cp936PairToUnicode(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)),
                bytes);
            if (count > 0) expected.append(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(count));
            expected += 'z';
            char utf8[kvsdk::LocalToUtf8BufferSize(4)];
            ASSERT_TRUE(kvsdk::LocalToUtf8(local, utf8, sizeof utf8));
            ASSERT_EQ(std::string(utf8), expected) << Hex(local);
        }
    }
    for (unsigned value = 1; value <= 0xFFFF; ++value) {
        unsigned char encoded[3];
        const int length = kvsdk::EncodeUtf8Unit(static_cast<char16_t>(value), encoded);
        const std::string utf8 = "a" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length)) + "z";
        std::string expected = "a";
        unsigned char bytes[2];
        const int count = kvs::platform::UnicodeToCp936(static_cast<char16_t>(value), bytes);
        expected += count == 0 ? std::string("?") : std::string(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(count));
        expected += 'z';
        char local[kvsdk::Utf8ToLocalBufferSize(5)];
        ASSERT_TRUE(kvsdk::Utf8ToLocal(utf8.c_str(), local, sizeof local));
        ASSERT_EQ(std::string(local), expected) << Hex(utf8);
    }
}

// ---- Utf8ToWide ----------------------------------------------------------------------------

// what() of the exception Utf8ToWide throws, or nothing.
std::optional<std::string> Utf8ToWideError(const char* utf8) {
    try {
        kvsdk::Utf8ToWide(utf8);
    } catch (const std::runtime_error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

TEST(Utf8ToWide, ConvertsValidText) {
    struct Case {
        const char* utf8;
        std::u16string wide;
    };
    static const Case kCases[] = {
        {"", u""},
        {"abc", u"abc"},
        {u8"\u4E2D\u6587 \u03B1", u"\u4E2D\u6587 \u03B1"},
        {u8"\U0001F600", u"\U0001F600"},  // outside the BMP: a surrogate pair, not truncated
        {u8"\uFFFF", u"\uFFFF"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(kvsdk::Utf8ToWide(c.utf8), c.wide) << Hex(c.utf8);
    }
}

TEST(Utf8ToWide, RefusesInvalidUtf8) {
    static const char* const kInvalid[] = {
        "\x80",                  // stray continuation byte
        "abc\xFF",               // byte that never occurs in UTF-8
        "\xC0\x80",              // overlong
        "\xED\xA0\x80",          // encoded surrogate half
        "\xF4\x90\x80\x80",      // beyond U+10FFFF
        "\xF8\x88\x80\x80\x80",  // 5-byte form
        "\xE4\xB8",              // cut short by the end
    };
    for (const char* text : kInvalid) {
        EXPECT_EQ(Utf8ToWideError(text), std::optional<std::string>("Invalid UTF-8 sequence."))
            << Hex(text);
    }
}

TEST(Utf8ToWide, NullTextIsAConversionError) {
    // The system conversion refuses a missing text as an invalid parameter, not as bad UTF-8.
    EXPECT_EQ(Utf8ToWideError(nullptr), std::optional<std::string>("Error in conversion."));
}

// ---- time values ---------------------------------------------------------------------------

// Sets TZ for the lifetime of the object and restores the previous value afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        if (old != nullptr) previous_ = old;
        const char* value = kvstest::TzValue(zone);
        if (value == nullptr) throw std::invalid_argument("a zone without a TZ value on this platform");
        kvstest::SetTz(value);
    }
    ~ScopedTimeZone() { kvstest::SetTz(previous_ ? previous_->c_str() : nullptr); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

// The zones of a table of cases that cannot be set here: their cases are left out, and the test
// is reported as skipped for them (after the others have run).
class UnsetZones {
public:
    bool Skip(const char* zone) {
        if (zone == nullptr || kvstest::TzValue(zone) != nullptr) return false;
        if (names_.find(zone) == std::string::npos) names_ += std::string(names_.empty() ? "" : ", ") + zone;
        return true;
    }
    bool Any() const { return !names_.empty(); }
    std::string Reason() const {
        return "cases in " + names_ + " not run: this C library takes no daylight-saving rules from TZ";
    }

private:
    std::string names_;
};

constexpr const char* kShanghai = "Asia/Shanghai";  // UTC+8, no daylight saving since 1991
constexpr const char* kBerlin = "Europe/Berlin";    // UTC+1, +2 in summer
constexpr const char* kNewYork = "America/New_York";
constexpr const char* kLordHowe = "Australia/Lord_Howe";  // half-hour daylight saving
constexpr const char* kUtc = "UTC";

struct Fields {
    int year, month, day, hour, minute, second;
};

NetTime MakeNetTime(const Fields& f) { return NetTime{f.year, f.month, f.day, f.hour, f.minute, f.second}; }

NetFileTime MakeNetFileTime(const Fields& f, std::int32_t reserved1, std::int32_t reserved2) {
    return NetFileTime{f.year, f.month, f.day, reserved1, f.hour, f.minute, f.second, reserved2};
}

std::string Show(const Fields& f) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                  f.minute, f.second);
    return text;
}

// Moments and their local date-time; every one converts both ways.
struct Moment {
    const char* zone;
    std::uint32_t time;
    Fields local;
};
const Moment kMoments[] = {
    {kShanghai, 0, {1970, 1, 1, 8, 0, 0}},               // time value 0, shifted by the zone
    {kShanghai, 1500000000, {2017, 7, 14, 10, 40, 0}},
    {kShanghai, 1456718400, {2016, 2, 29, 12, 0, 0}},    // leap day
    {kShanghai, 0x7FFFFFFF, {2038, 1, 19, 11, 14, 7}},   // last signed 32-bit second
    {kShanghai, 0xFFFFFFFE, {2106, 2, 7, 14, 28, 14}},   // last time value
    {kUtc, 0, {1970, 1, 1, 0, 0, 0}},
    {kUtc, 951782400, {2000, 2, 29, 0, 0, 0}},
    {kBerlin, 0, {1970, 1, 1, 1, 0, 0}},
    {kBerlin, 1500000000, {2017, 7, 14, 4, 40, 0}},      // summer time
    {kBerlin, 1490489999, {2017, 3, 26, 1, 59, 59}},     // last second before the clock goes forward
    {kBerlin, 1490490000, {2017, 3, 26, 3, 0, 0}},       // first second after
    {kBerlin, 1509235200, {2017, 10, 29, 2, 0, 0}},      // repeated hour, first pass (summer time)
    {kBerlin, 1509237000, {2017, 10, 29, 2, 30, 0}},
    {kBerlin, 1509238799, {2017, 10, 29, 2, 59, 59}},
    {kBerlin, 1509242400, {2017, 10, 29, 3, 0, 0}},
    {kNewYork, 1509859800, {2017, 11, 5, 1, 30, 0}},     // repeated hour, first pass
    {kLordHowe, 1491057900, {2017, 4, 2, 1, 45, 0}},     // repeated half hour, first pass
};

void ExpectFields(const NetTime& t, const Fields& f, const std::string& what) {
    EXPECT_EQ(t.year, f.year) << what;
    EXPECT_EQ(t.month, f.month) << what;
    EXPECT_EQ(t.day, f.day) << what;
    EXPECT_EQ(t.hour, f.hour) << what;
    EXPECT_EQ(t.minute, f.minute) << what;
    EXPECT_EQ(t.second, f.second) << what;
}

TEST(TimeConversion, TimeValueToLocalRecord) {
    UnsetZones unset;
    for (const Moment& m : kMoments) {
        if (unset.Skip(m.zone)) continue;
        ScopedTimeZone zone(m.zone);
        const std::string what = std::string(m.zone) + " " + std::to_string(m.time);
        NetTime t{};
        kvsdk::TimeToNetTime(m.time, t);
        ExpectFields(t, m.local, what);

        NetFileTime f = MakeNetFileTime({0, 0, 0, 0, 0, 0}, 0x11111111, 0x22222222);
        kvsdk::TimeToNetFileTime(m.time, f);
        ExpectFields(NetTime{f.year, f.month, f.day, f.hour, f.minute, f.second}, m.local, what);
        EXPECT_EQ(f.reserved1, 0x11111111) << what;
        EXPECT_EQ(f.reserved2, 0x22222222) << what;
    }
    if (unset.Any()) GTEST_SKIP() << unset.Reason();
}

TEST(TimeConversion, LocalRecordToTimeValue) {
    UnsetZones unset;
    for (const Moment& m : kMoments) {
        if (unset.Skip(m.zone)) continue;
        ScopedTimeZone zone(m.zone);
        const std::string what = std::string(m.zone) + " " + Show(m.local);
        EXPECT_EQ(kvsdk::NetTimeToTime(MakeNetTime(m.local)), m.time) << what;
        // The reserved words play no part.
        EXPECT_EQ(kvsdk::NetFileTimeToTime(MakeNetFileTime(m.local, -7, 0x7FFFFFFF)), m.time) << what;
    }
    if (unset.Any()) GTEST_SKIP() << unset.Reason();
}

TEST(TimeConversion, LastSecondOfTheRangeIsTheInvalidValueItself) {
    ScopedTimeZone zone(kShanghai);
    NetTime t{};
    kvsdk::TimeToNetTime(0xFFFFFFFF, t);
    ExpectFields(t, {2106, 2, 7, 14, 28, 15}, "0xFFFFFFFF");
    EXPECT_EQ(kvsdk::NetTimeToTime(t), kInvalidTime);
}

TEST(TimeConversion, InvalidOrOutOfRangeGivesInvalidTime) {
    struct Case {
        const char* zone;
        Fields local;
    };
    static const Case kCases[] = {
        {kShanghai, {2017, 2, 30, 0, 0, 0}},
        {kShanghai, {2017, 2, 29, 0, 0, 0}},     // not a leap year
        {kShanghai, {2100, 2, 29, 0, 0, 0}},     // century, not a leap year
        {kShanghai, {2017, 4, 31, 0, 0, 0}},
        {kShanghai, {2017, 13, 1, 0, 0, 0}},
        {kShanghai, {2017, 0, 10, 0, 0, 0}},
        {kShanghai, {2017, -1, 10, 0, 0, 0}},
        {kShanghai, {2017, 1, 0, 0, 0, 0}},
        {kShanghai, {2017, 1, 32, 0, 0, 0}},
        {kShanghai, {2017, 1, 1, 24, 0, 0}},
        {kShanghai, {2017, 1, 1, -1, 0, 0}},
        {kShanghai, {2017, 1, 1, 0, 60, 0}},
        {kShanghai, {2017, 1, 1, 0, 0, 60}},     // no leap seconds
        {kShanghai, {2017, 1, 1, 0, 0, -1}},
        {kShanghai, {0, 1, 1, 0, 0, 0}},
        {kShanghai, {INT_MIN, 1, 1, 0, 0, 0}},
        {kShanghai, {INT_MAX, 12, 31, 23, 59, 59}},
        {kShanghai, {1960, 6, 1, 0, 0, 0}},
        {kShanghai, {1970, 1, 1, 7, 59, 59}},    // one second before time value 0
        {kShanghai, {2106, 2, 7, 14, 28, 16}},   // past the last time value
        {kShanghai, {2107, 1, 1, 0, 0, 0}},
        {kUtc, {1969, 12, 31, 23, 59, 59}},
        {kBerlin, {2017, 3, 26, 2, 0, 0}},       // skipped by the clock going forward
        {kBerlin, {2017, 3, 26, 2, 30, 0}},
        {kBerlin, {2017, 3, 26, 2, 59, 59}},
        {kNewYork, {2017, 3, 12, 2, 30, 0}},
    };
    UnsetZones unset;
    for (const Case& c : kCases) {
        if (unset.Skip(c.zone)) continue;
        ScopedTimeZone zone(c.zone);
        const std::string what = std::string(c.zone) + " " + Show(c.local);
        EXPECT_EQ(kvsdk::NetTimeToTime(MakeNetTime(c.local)), kInvalidTime) << what;
        EXPECT_EQ(kvsdk::NetFileTimeToTime(MakeNetFileTime(c.local, 0, 0)), kInvalidTime) << what;
    }
    if (unset.Any()) GTEST_SKIP() << unset.Reason();
}

TEST(TimeConversion, RepeatedHourGivesTheEarlierMomentWhateverCameBefore) {
    // The C library's own answer for a repeated local time depends on the calls made before it;
    // the conversion must not.
    struct Case {
        const char* zone;
        Fields repeated;
        std::uint32_t earlier;
        Fields primers[2];  // one in summer time, one in standard time
    };
    static const Case kCases[] = {
        {kBerlin, {2017, 10, 29, 2, 30, 0}, 1509237000,
         {{2017, 7, 1, 12, 0, 0}, {2017, 12, 1, 0, 0, 0}}},
        {kNewYork, {2017, 11, 5, 1, 30, 0}, 1509859800,
         {{2017, 7, 1, 1, 30, 0}, {2017, 12, 1, 0, 0, 0}}},
        {kLordHowe, {2017, 4, 2, 1, 45, 0}, 1491057900,
         {{2017, 1, 2, 1, 45, 0}, {2017, 7, 1, 0, 0, 0}}},
    };
    UnsetZones unset;
    for (const Case& c : kCases) {
        if (unset.Skip(c.zone)) continue;
        ScopedTimeZone zone(c.zone);
        for (const Fields& primer : c.primers) {
            ASSERT_NE(kvsdk::NetTimeToTime(MakeNetTime(primer)), kInvalidTime);
            EXPECT_EQ(kvsdk::NetTimeToTime(MakeNetTime(c.repeated)), c.earlier)
                << c.zone << " after " << Show(primer);
        }
    }
    if (unset.Any()) GTEST_SKIP() << unset.Reason();
}

TEST(TimeConversion, RoundTripsThroughAYearWithClockChanges) {
    UnsetZones unset;
    if (unset.Skip(kBerlin)) GTEST_SKIP() << unset.Reason();
    ScopedTimeZone zone(kBerlin);
    const std::uint32_t start = 1483228800;  // 2017-01-01 00:00 UTC
    const std::uint32_t end = 1514764800;    // 2018-01-01 00:00 UTC
    for (std::uint32_t t = start; t < end; t += 37 * 60 + 11) {
        NetTime local{};
        kvsdk::TimeToNetTime(t, local);
        const std::uint32_t back = kvsdk::NetTimeToTime(local);
        if (back == t) continue;
        // Only the second pass through the repeated hour may come back as its first pass.
        EXPECT_EQ(back, t - 3600) << t;
        NetTime again{};
        kvsdk::TimeToNetTime(back, again);
        ExpectFields(again, {local.year, local.month, local.day, local.hour, local.minute, local.second},
                     std::to_string(t));
    }
}

}  // namespace
