#include "kvsdk/text_time.h"

#include <cstring>
#include <stdexcept>

#include "common/platform/codepage936.h"
#include "common/platform/localtime.h"

namespace kvsdk {
namespace {

namespace platform = kvs::platform;

// What the system's code page 936 conversion writes for a character the code page lacks.
constexpr char kLocalDefaultChar = '?';

constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

std::size_t BoundedLength(const char* text, std::size_t bound) {
    std::size_t n = 0;
    while (n < bound && text[n] != 0) ++n;
    return n;
}

struct Utf8Lead {
    unsigned char first;
    unsigned char last;
    int length;
    unsigned char valueMask;  // bits of the first byte that belong to the value
};

// First bytes of UTF-8 sequences of 1 to 6 bytes; any other byte cannot start one.
const Utf8Lead kUtf8Leads[] = {
    {0x00, 0x7F, 1, 0x7F},
    {0xC0, 0xDF, 2, 0x1F},
    {0xE0, 0xEF, 3, 0x0F},
    {0xF0, 0xF7, 4, 0x07},
    {0xF8, 0xFB, 5, 0x03},
    {0xFC, 0xFD, 6, 0x01},
};

// DecodeUtf8Unit reading at most `available` bytes; a zero byte or the end of the available
// bytes ends the reading, and the missing bytes count as zero bits.
int DecodeUnit(const unsigned char* bytes, std::size_t available, char16_t& value) {
    value = 0;
    if (bytes == nullptr) return -1;
    const unsigned char first = bytes[0];
    for (const Utf8Lead& lead : kUtf8Leads) {
        if (first < lead.first || first > lead.last) continue;
        std::uint32_t v = first & lead.valueMask;
        bool ended = false;
        for (int k = 1; k < lead.length; ++k) {
            std::uint32_t bits = 0;
            if (!ended && static_cast<std::size_t>(k) < available && bytes[k] != 0) {
                bits = bytes[k] & 0x3Fu;
            } else {
                ended = true;
            }
            v = ((v << 6) | bits) & 0xFFFFu;
        }
        value = static_cast<char16_t>(v);
        return lead.length;
    }
    return kNotALeadByte;
}

bool LocalToUtf8Bounded(const char* local, std::size_t localBound, char* utf8, std::size_t utf8Size) {
    if (utf8 == nullptr || utf8Size == 0) return false;
    if (local == nullptr) {
        utf8[0] = 0;
        return false;
    }
    const std::size_t n = BoundedLength(local, localBound);
    const std::size_t toClear = LocalToUtf8BufferSize(n);
    std::memset(utf8, 0, toClear < utf8Size ? toClear : utf8Size);

    const auto* in = reinterpret_cast<const unsigned char*>(local);
    const std::size_t room = utf8Size - 1;  // one byte stays for the terminating zero
    std::size_t o = 0;
    for (std::size_t i = 0; i < n;) {
        unsigned char bytes[3];
        std::size_t count = 0;
        if (in[i] < 0x80) {
            bytes[0] = in[i];
            count = 1;
            i += 1;
        } else {
            // A lead byte at the end pairs with the terminating zero.
            const unsigned char trail = i + 1 < n ? in[i + 1] : 0;
            const int encoded = EncodeUtf8Unit(platform::Cp936PairToUnicode(in[i], trail), bytes);
            count = encoded > 0 ? static_cast<std::size_t>(encoded) : 0;
            i += 2;
        }
        if (o + count > room) {
            utf8[o] = 0;
            return false;
        }
        std::memcpy(utf8 + o, bytes, count);
        o += count;
    }
    utf8[o] = 0;
    return true;
}

bool Utf8ToLocalBounded(const char* utf8, std::size_t utf8Bound, char* local, std::size_t localSize) {
    if (local == nullptr || localSize < 2) return false;
    local[0] = 0;
    local[1] = 0;
    if (utf8 == nullptr) return false;
    const std::size_t n = BoundedLength(utf8, utf8Bound);

    const auto* in = reinterpret_cast<const unsigned char*>(utf8);
    const std::size_t room = localSize - 2;  // two bytes stay for the terminating zeros
    std::size_t o = 0;
    bool complete = true;
    for (std::size_t i = 0; i < n;) {
        char16_t value = 0;
        const int length = DecodeUnit(in + i, n - i, value);
        if (length == kNotALeadByte) {
            i += 1;
            continue;
        }
        unsigned char bytes[2];
        int count = platform::UnicodeToCp936(value, bytes);
        if (count == 0) {
            bytes[0] = static_cast<unsigned char>(kLocalDefaultChar);
            count = 1;
        }
        if (o + static_cast<std::size_t>(count) > room) {
            complete = false;
            break;
        }
        std::memcpy(local + o, bytes, static_cast<std::size_t>(count));
        o += static_cast<std::size_t>(count);
        i += static_cast<std::size_t>(length);  // past n: the sequence ran into the end
    }
    local[o] = 0;
    local[o + 1] = 0;
    return complete;
}

template <typename Record>
void WriteLocalFields(std::uint32_t time, Record& out) {
    platform::CivilTime local{};
    if (!platform::UtcToLocalTime(time, local)) local = platform::CivilTime{};
    out.year = local.year;
    out.month = local.month;
    out.day = local.day;
    out.hour = local.hour;
    out.minute = local.minute;
    out.second = local.second;
}

// Bounds of the time values' range, and of the years that can hold a moment in it in any zone.
constexpr std::int64_t kLastTimeValue = 0xFFFFFFFE;  // 0xFFFFFFFF is kInvalidTime
constexpr int kFirstYear = 1969;
constexpr int kLastYear = 2106;

template <typename Record>
std::uint32_t ReadLocalFields(const Record& in) {
    const platform::CivilTime local{in.year, in.month, in.day, in.hour, in.minute, in.second};
    if (local.year < kFirstYear || local.year > kLastYear) return kInvalidTime;
    std::int64_t utc = 0;
    if (!platform::LocalTimeToUtc(local, utc)) return kInvalidTime;
    if (utc < 0 || utc > kLastTimeValue) return kInvalidTime;
    return static_cast<std::uint32_t>(utc);
}

}  // namespace

bool LocalToUtf8(const char* local, char* utf8, std::size_t utf8Size) {
    return LocalToUtf8Bounded(local, kUnbounded, utf8, utf8Size);
}

bool LocalToUtf8(const char* local, std::size_t localSize, char* utf8, std::size_t utf8Size) {
    return LocalToUtf8Bounded(local, localSize, utf8, utf8Size);
}

bool Utf8ToLocal(const char* utf8, char* local, std::size_t localSize) {
    return Utf8ToLocalBounded(utf8, kUnbounded, local, localSize);
}

bool Utf8ToLocal(const char* utf8, std::size_t utf8Size, char* local, std::size_t localSize) {
    return Utf8ToLocalBounded(utf8, utf8Size, local, localSize);
}

std::u16string Utf8ToWide(const char* utf8) {
    std::size_t needed = 0;
    switch (platform::Utf8ToUtf16(utf8, nullptr, 0, needed)) {
        case platform::Utf8Status::Ok:
            break;
        case platform::Utf8Status::InvalidUtf8:
            throw std::runtime_error("Invalid UTF-8 sequence.");
        case platform::Utf8Status::Failed:
            throw std::runtime_error("Error in conversion.");
    }
    std::u16string wide(needed, u'\0');
    std::size_t converted = 0;
    platform::Utf8ToUtf16(utf8, wide.data(), wide.size(), converted);
    if (converted != needed || needed == 0) throw std::runtime_error("Utf82Unicode Failed!");
    wide.resize(needed - 1);  // without the terminating zero
    return wide;
}

int EncodeUtf8Unit(char16_t value, unsigned char (&out)[3]) {
    const unsigned v = value;
    if (v == 0) return -1;
    if (v < 0x80) {
        out[0] = static_cast<unsigned char>(v);
        return 1;
    }
    if (v < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (v >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        return 2;
    }
    out[0] = static_cast<unsigned char>(0xE0 | (v >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (v & 0x3F));
    return 3;
}

int DecodeUtf8Unit(const unsigned char* bytes, char16_t& value) {
    return DecodeUnit(bytes, kUnbounded, value);
}

void TimeToNetTime(std::uint32_t time, NetTime& out) { WriteLocalFields(time, out); }

void TimeToNetFileTime(std::uint32_t time, NetFileTime& out) { WriteLocalFields(time, out); }

std::uint32_t NetTimeToTime(const NetTime& time) { return ReadLocalFields(time); }

std::uint32_t NetFileTimeToTime(const NetFileTime& time) { return ReadLocalFields(time); }

}  // namespace kvsdk
