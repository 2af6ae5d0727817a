// Conversions shared by the kvsdk operations: device texts in code page 936 to and from the
// host's UTF-8, UTF-8 to wide text, and host time values to and from the library's local
// date-time records. Free functions without state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "kvsdk/vendor/netsdk_types.h"

namespace kvsdk {

// ---- fixed text fields -----------------------------------------------------------------------

// Length of text up to its terminating zero, at most bound bytes.
std::size_t BoundedLength(const char* text, std::size_t bound);
// Copies at most size - 1 bytes of text (none when it is null) and the terminating zero into a
// field of size bytes.
void CopyCut(char* field, std::size_t size, const char* text);

// ---- code page 936 and UTF-8 -----------------------------------------------------------------
//
// Device texts are code page 936: bytes below 0x80 are ASCII; every byte of 0x80 or more is taken
// as the first byte of a two-byte character.

// Buffer size LocalToUtf8 clears and always has room in, for a local text of n bytes.
constexpr std::size_t LocalToUtf8BufferSize(std::size_t localLength) { return 2 * localLength + 2; }

// Converts the zero-terminated local text to UTF-8 in utf8[0..utf8Size). First clears
// LocalToUtf8BufferSize(n) bytes of the buffer (at most utf8Size). Each two-byte character is
// converted as a pair; a pair the code page does not define produces nothing; a lead byte just
// before the end is taken together with the terminating zero (producing nothing) and ends the
// text. The result is zero-terminated. Returns false (with the part that fitted, terminated)
// when utf8Size is smaller than what the text needs, and false with an empty result when local
// is null; a buffer of LocalToUtf8BufferSize(n) bytes always suffices.
bool LocalToUtf8(const char* local, char* utf8, std::size_t utf8Size);
// The same for a text in a fixed field of localSize bytes, terminated by a zero byte or by the
// end of the field (which then stands for the terminating zero).
bool LocalToUtf8(const char* local, std::size_t localSize, char* utf8, std::size_t utf8Size);

// Buffer size that always suffices for Utf8ToLocal of a UTF-8 text of n bytes: one byte per input
// byte, one more for a sequence cut short by the end of the text (a lone lead byte there can stand
// for a two-byte character), and the two terminating zeros.
constexpr std::size_t Utf8ToLocalBufferSize(std::size_t utf8Length) { return utf8Length + 3; }

// Converts the zero-terminated UTF-8 text to code page 936 in local[0..localSize), terminated by
// two zero bytes. Sequences of 1 to 6 bytes are decoded with DecodeUtf8Unit (16 bits kept); a byte
// that cannot start a sequence is skipped; a character the code page lacks becomes '?', the code
// page's default character; a sequence running into the terminating zero is converted with zero
// bits for the missing bytes and ends the text. Returns false (with the characters that fitted,
// terminated) when localSize is too small, false with an empty result when utf8 is null; nothing
// at all is written when localSize is below 2.
bool Utf8ToLocal(const char* utf8, char* local, std::size_t localSize);
// The same for a text in a fixed field of utf8Size bytes, terminated by a zero byte or by the end
// of the field.
bool Utf8ToLocal(const char* utf8, std::size_t utf8Size, char* local, std::size_t localSize);

// Wide (UTF-16) form of the zero-terminated UTF-8 text, through the system's strict conversion.
// Throws std::runtime_error with what() "Invalid UTF-8 sequence." when the text is not valid
// UTF-8, "Error in conversion." when the conversion fails otherwise (a null text), and
// "Utf82Unicode Failed!" when the conversion yields another length than it measured.
std::u16string Utf8ToWide(const char* utf8);

// UTF-8 form of one 16-bit character value: writes 1 to 3 bytes and returns their count; returns
// -1 and writes nothing for the value 0. Surrogate halves are encoded like any other value.
int EncodeUtf8Unit(char16_t value, unsigned char (&out)[3]);

// Result of DecodeUtf8Unit for a byte that cannot start a sequence (0x80..0xBF, 0xFE, 0xFF).
constexpr int kNotALeadByte = 8;

// Decodes the UTF-8 sequence starting at bytes[0]. Returns its length 1..6 as given by the first
// byte and stores the value, kept to 16 bits; returns kNotALeadByte for a byte that cannot start a
// sequence and -1 for a null pointer (value 0 in both cases). Following bytes are not checked for
// the 10xxxxxx pattern. Nothing past a zero byte is read: a zero byte among the following bytes
// and the ones after it count as zero bits; the length still is the one the first byte gives.
int DecodeUtf8Unit(const unsigned char* bytes, char16_t& value);

// ---- time values and NetTime / NetFileTime ---------------------------------------------------
//
// A time value is seconds since 1970-01-01 00:00 UTC, unsigned 32 bits (the host's int taken as
// unsigned). NetTime and NetFileTime hold the PC's local calendar time (zone and daylight saving
// of the PC).

// What NetTimeToTime / NetFileTimeToTime give for an invalid date-time or one outside the range
// of time values.
constexpr std::uint32_t kInvalidTime = 0xFFFFFFFFu;

// Local date-time of the time value into the record's six fields. For NetFileTime the two
// reserved words are left as they are. (Should the platform fail to convert, which it does not
// with a 64-bit time_t, all six fields are written as 0.)
void TimeToNetTime(std::uint32_t time, NetTime& out);
void TimeToNetFileTime(std::uint32_t time, NetFileTime& out);
// The computer's clock (64 bits, kvs::platform::UtcNow) as local date-time into the six fields,
// as TimeToNetFileTime does for a time value: the device clock the adapter sets, right after
// 2038-01-19 as before.
void LocalNowToNetFileTime(NetFileTime& out);

// Time value of the record's local date-time (milliseconds 0). kInvalidTime when the fields are
// not a calendar date-time (2017-02-30, month 13, hour 24, ...; nothing is normalised), when the
// local time was skipped by a clock change, or when the moment lies before 1970-01-01 00:00 UTC
// or after 2106-02-07 06:28:14 UTC. A local time repeated by setting the clock back gives the
// earlier moment. Callers that hand the value on as 64 bits widen it (upper half 0).
std::uint32_t NetTimeToTime(const NetTime& time);
std::uint32_t NetFileTimeToTime(const NetFileTime& time);

}  // namespace kvsdk
