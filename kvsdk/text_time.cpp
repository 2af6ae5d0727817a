#include "kvsdk/text_time.h"

#include <cstring>
#include <stdexcept>

#include "common/platform/codepage936.h"
#include "common/platform/clock.h"
#include "common/platform/localtime.h"

namespace kvsdk {
namespace {

namespace platform = kvs::platform;

// What the system's code page 936 conversion writes for a character the code page lacks.
constexpr char kLocalDefaultChar = '?';

constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

struct Utf8Lead {
    unsigned char first;
    unsigned char last;
    int length;
    unsigned char valueMask;  // bits of the first byte that belong to the value
};

// First bytes of UTF-8 sequences of 1 to 6 bytes; any other byte cannot start one.
constexpr Utf8Lead kUtf8Leads[] = {
    {0x00, 0x7F, 1, 0x7F},
    {0xC0, 0xDF, 2, 0x1F},
    {0xE0, 0xEF, 3, 0x0F},
    {0xF0, 0xF7, 4, 0x07},
    {0xF8, 0xFB, 5, 0x03},
    {0xFC, 0xFD, 6, 0x01},
};

// kUtf8Leads indexed by the first byte: length 0 for a byte that cannot start a sequence.
struct LeadEntry {
    unsigned char length;
    unsigned char valueMask;
};
struct LeadIndex {
    LeadEntry byFirst[256];
};
constexpr LeadIndex MakeLeadIndex() {
    LeadIndex index{};
    for (const Utf8Lead& lead : kUtf8Leads) {
        for (unsigned b = lead.first; b <= lead.last; ++b) {
            index.byFirst[b] = LeadEntry{static_cast<unsigned char>(lead.length), lead.valueMask};
        }
    }
    return index;
}
constexpr LeadIndex kLeadIndex = MakeLeadIndex();

// DecodeUtf8Unit reading at most `available` bytes; a zero byte or the end of the available
// bytes ends the reading, and the missing bytes count as zero bits.
int DecodeUnit(const unsigned char* bytes, std::size_t available, char16_t& value) {
    value = 0;
    if (bytes == nullptr) return -1;
    const LeadEntry lead = kLeadIndex.byFirst[bytes[0]];
    if (lead.length == 0) return kNotALeadByte;
    std::uint32_t v = bytes[0] & lead.valueMask;
    bool ended = false;
    for (unsigned k = 1; k < lead.length; ++k) {
        std::uint32_t bits = 0;
        if (!ended && k < available && bytes[k] != 0) {
            bits = bytes[k] & 0x3Fu;
        } else {
            ended = true;
        }
        v = ((v << 6) | bits) & 0xFFFFu;
    }
    value = static_cast<char16_t>(v);
    return lead.length;
}

// Number of UTF-8 bytes EncodeUtf8Unit writes for the value: 0 for the value 0.
inline std::size_t Utf8Length(unsigned v) { return v == 0 ? 0 : v < 0x80 ? 1 : v < 0x800 ? 2 : 3; }

// EncodeUtf8Unit into out[0..Utf8Length(v)) for a value other than 0.
inline void WriteUtf8(unsigned v, unsigned char* out) {
    if (v < 0x80) {
        out[0] = static_cast<unsigned char>(v);
    } else if (v < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (v >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (v & 0x3F));
    } else {
        out[0] = static_cast<unsigned char>(0xE0 | (v >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (v & 0x3F));
    }
}

// The conversion loops below run once per character of texts of up to megabytes: the code page
// tables are fetched once per text and every character is written straight into the output.

bool LocalToUtf8Bounded(const char* local, std::size_t localBound, char* utf8, std::size_t utf8Size) {
    if (utf8 == nullptr || utf8Size == 0) return false;
    if (local == nullptr) {
        utf8[0] = 0;
        return false;
    }
    const std::size_t n = BoundedLength(local, localBound);
    const std::size_t toClear = LocalToUtf8BufferSize(n);
    std::memset(utf8, 0, toClear < utf8Size ? toClear : utf8Size);

    const platform::cp936::Tables& tables = platform::Cp936LookupTables();
    const auto* in = reinterpret_cast<const unsigned char*>(local);
    auto* out = reinterpret_cast<unsigned char*>(utf8);
    const std::size_t room = utf8Size - 1;  // one byte stays for the terminating zero
    std::size_t o = 0;
    for (std::size_t i = 0; i < n;) {
        if (in[i] < 0x80) {
            if (o == room) {
                out[o] = 0;
                return false;
            }
            out[o++] = in[i++];
            continue;
        }
        // A lead byte at the end pairs with the terminating zero.
        const unsigned char trail = i + 1 < n ? in[i + 1] : 0;
        const unsigned v = platform::Cp936PairToUnicode(tables, in[i], trail);
        i += 2;
        const std::size_t count = Utf8Length(v);  // a pair the code page lacks produces nothing
        if (o + count > room) {
            out[o] = 0;
            return false;
        }
        if (count != 0) WriteUtf8(v, out + o);
        o += count;
    }
    out[o] = 0;
    return true;
}

bool Utf8ToLocalBounded(const char* utf8, std::size_t utf8Bound, char* local, std::size_t localSize) {
    if (local == nullptr || localSize < 2) return false;
    local[0] = 0;
    local[1] = 0;
    if (utf8 == nullptr) return false;
    const std::size_t n = BoundedLength(utf8, utf8Bound);

    const platform::cp936::Tables& tables = platform::Cp936LookupTables();
    const auto* in = reinterpret_cast<const unsigned char*>(utf8);
    const std::size_t room = localSize - 2;  // two bytes stay for the terminating zeros
    std::size_t o = 0;
    bool complete = true;
    for (std::size_t i = 0; i < n;) {
        const unsigned char first = in[i];
        if (first < 0x80) {  // one byte, the same in code page 936
            if (o == room) {
                complete = false;
                break;
            }
            local[o++] = static_cast<char>(first);
            i += 1;
            continue;
        }
        const LeadEntry lead = kLeadIndex.byFirst[first];
        if (lead.length == 0) {  // cannot start a sequence: skipped
            i += 1;
            continue;
        }
        char16_t value = 0;
        if (lead.length <= n - i) {
            // The whole sequence lies before the terminating zero, so none of its bytes is 0:
            // DecodeUnit's result without its end checks.
            std::uint32_t v = first & lead.valueMask;
            for (unsigned k = 1; k < lead.length; ++k) v = (v << 6) | (in[i + k] & 0x3Fu);
            value = static_cast<char16_t>(v & 0xFFFFu);
        } else {
            DecodeUnit(in + i, n - i, value);
        }
        unsigned char bytes[2];
        int count = platform::UnicodeToCp936(tables, value, bytes);
        if (count == 0) {
            bytes[0] = static_cast<unsigned char>(kLocalDefaultChar);
            count = 1;
        }
        if (o + static_cast<std::size_t>(count) > room) {
            complete = false;
            break;
        }
        local[o] = static_cast<char>(bytes[0]);
        if (count == 2) local[o + 1] = static_cast<char>(bytes[1]);
        o += static_cast<std::size_t>(count);
        i += lead.length;  // past n: the sequence ran into the end
    }
    local[o] = 0;
    local[o + 1] = 0;
    return complete;
}

template <typename Record>
void WriteLocalFields(std::int64_t time, Record& out) {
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

std::size_t BoundedLength(const char* text, std::size_t bound) {
    if (bound == kUnbounded) return std::strlen(text);
    const void* zero = std::memchr(text, 0, bound);
    return zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : bound;
}

void CopyCut(char* field, std::size_t size, const char* text) {
  const std::size_t n = text != nullptr ? BoundedLength(text, size - 1) : 0;
  if (n != 0) std::memcpy(field, text, n);
  field[n] = '\0';
}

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
    WriteUtf8(v, out);
    return static_cast<int>(Utf8Length(v));
}

int DecodeUtf8Unit(const unsigned char* bytes, char16_t& value) {
    return DecodeUnit(bytes, kUnbounded, value);
}

void TimeToNetTime(std::uint32_t time, NetTime& out) { WriteLocalFields(time, out); }

void TimeToNetFileTime(std::uint32_t time, NetFileTime& out) { WriteLocalFields(time, out); }

void LocalNowToNetFileTime(NetFileTime& out) { WriteLocalFields(platform::UtcNow(), out); }

std::uint32_t NetTimeToTime(const NetTime& time) { return ReadLocalFields(time); }

std::uint32_t NetFileTimeToTime(const NetFileTime& time) { return ReadLocalFields(time); }

}  // namespace kvsdk
