/*
 * Builds trace lines for vendor calls and keeps running counts for data streams. A traced call
 * creates a Line, appends its arguments in order and ends with Finish, which passes the text to
 * the diagnostic sink. Stream blocks instead go through StreamBlock, which finds or claims a slot
 * in a shared table of atomics and writes only the first block and periodic summaries. StreamEnd
 * reports the totals and frees the slot. A Line belongs to the one thread building it, while the
 * slots are shared between threads without a lock.
 */
#include "common/vendor_trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/diag.h"

namespace kvs::trace {

std::atomic<bool> g_vendorCallsOn{false};

// Relaxed order is enough because the flag publishes no other data; a call already past its check
// finishes the way it began.
void SetVendorCalls(bool on) { g_vendorCallsOn.store(on, std::memory_order_relaxed); }

// Surrounding blanks are ignored, so " On " counts as on; an empty text is off.
bool SwitchOn(const QString& value) {
  const QString text = value.trimmed().toLower();
  return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("on") ||
         text == QLatin1String("yes");
}

// The clock's epoch is arbitrary, so only differences between two values mean anything.
std::int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- Line ------------------------------------------------------------------------------------

namespace {
constexpr char kCutMark[] = "...";
}

Line::Line(const char* adapter, const char* operation) {
  m_text[0] = '\0';
  Appendf("[%s] %s(", adapter, operation);
}

void Line::Append(const char* text) {
  // Once the line is cut, later pieces are dropped, including the result and duration from Finish,
  // so nothing follows the mark.
  if (m_cut) return;
  // Room is kept for the cut mark and the terminating NUL.
  const std::size_t room = sizeof m_text - sizeof kCutMark - m_used;
  const std::size_t length = std::strlen(text);
  if (length > room) {
    std::memcpy(m_text + m_used, text, room);
    m_used += room;
    std::memcpy(m_text + m_used, kCutMark, sizeof kCutMark);
    m_used += sizeof kCutMark - 1;
    m_cut = true;
    return;
  }
  std::memcpy(m_text + m_used, text, length);
  m_used += length;
  m_text[m_used] = '\0';
}

void Line::Appendf(const char* format, ...) {
  // One formatted piece holds at most 255 characters and is shortened without a mark, so text of
  // unknown length goes through Append instead.
  char piece[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  Append(piece);
}

void Line::Separator() {
  if (!m_firstArg) Append(", ");
  m_firstArg = false;
}

Line& Line::Int(long long value) {
  Separator();
  Appendf("%lld", value);
  return *this;
}

Line& Line::Hex(unsigned long long value) {
  Separator();
  Appendf("0x%llx", value);
  return *this;
}

Line& Line::Str(const char* text) {
  Separator();
  // Null is written without quotes, which keeps it distinct from the text "null".
  if (text == nullptr) {
    Append("null");
    return *this;
  }
  Append("\"");
  Append(text);
  Append("\"");
  return *this;
}

Line& Line::Secret(const char* text) {
  Separator();
  // The text is only compared with null, so neither its content nor its length reaches the line.
  Append(text == nullptr ? "null" : "\"***\"");
  return *this;
}

Line& Line::Ptr(bool present) {
  Separator();
  Append(present ? "ptr" : "null");
  return *this;
}

Line& Line::OutInt(const int* value) {
  Separator();
  if (value == nullptr)
    Append("null");
  else
    Appendf("&%d", *value);
  return *this;
}

Line& Line::Raw(const char* text) {
  Separator();
  Append(text);
  return *this;
}

Line& Line::BeginRecord() {
  Separator();
  Append("{");
  // The whole record counts as one argument, and its fields have their own comma flag, reset here
  // so that a second record does not open with a comma.
  m_firstField = true;
  return *this;
}

Line& Line::FieldInt(const char* name, long long value) {
  if (!m_firstField) Append(", ");
  m_firstField = false;
  Appendf("%s=%lld", name, value);
  return *this;
}

Line& Line::FieldText(const char* name, const char* text, std::size_t maxLength) {
  if (!m_firstField) Append(", ");
  m_firstField = false;
  Appendf("%s=\"", name);
  char copy[256];
  // The source may fill its array without a NUL, so the scan stops at maxLength, or at 255 to
  // leave room for the terminator: 48 allows 48 characters, 300 allows 255.
  const std::size_t length = strnlen(text, maxLength < sizeof copy ? maxLength : sizeof copy - 1);
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  Append(copy);
  Append("\"");
  return *this;
}

Line& Line::FieldRaw(const char* name, const char* text) {
  if (!m_firstField) Append(", ");
  m_firstField = false;
  Appendf("%s=", name);
  Append(text);
  return *this;
}

Line& Line::EndRecord() {
  Append("}");
  return *this;
}

void Line::Finish(const long long* result, std::int64_t micros) {
  Append(")");
  if (result != nullptr) Appendf(" -> %lld", *result);
  // The remainder is padded to three digits: 3125 gives 3.125 ms and 42 gives 0.042 ms.
  Appendf(" (%lld.%03lld ms)", static_cast<long long>(micros / 1000), static_cast<long long>(micros % 1000));
  Write();
}

void Line::Write() { kvs::diag::Line(m_text); }

// ---- Streams ----------------------------------------------------------------------------------

namespace {

// A slot is claimed by one stream (its key) with a compare-and-swap; counting a block touches
// only that slot's atomics.
struct StreamSlot {
  std::atomic<unsigned long long> key{0};  // 0: free
  std::atomic<unsigned long long> blocks{0};
  std::atomic<unsigned long long> bytes{0};
  std::atomic<std::int64_t> windowStart{0};  // micros of the current summary window
  std::atomic<unsigned long long> windowBlocks{0};
  std::atomic<unsigned long long> windowBytes{0};
};

constexpr int kStreamSlots = 64;
StreamSlot g_streams[kStreamSlots];

// Path and handle in one non-zero key; paths are told apart by their name's address.
unsigned long long KeyOf(const char* path, long long stream) {
  const auto pathBits = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(path));
  // The path's address goes in the upper half and the handle's low 32 bits in the lower; bit 63
  // keeps the key from being 0, the free mark. Address 0x401000 with stream 5 gives
  // 0x8040100000000005. StreamEnd must get the same path pointer as StreamBlock, as equal text at
  // another address makes another key.
  return ((pathBits << 32) ^ static_cast<unsigned long long>(static_cast<std::uint32_t>(stream))) | (1ull << 63);
}

StreamSlot* FindSlot(unsigned long long key, bool claim) {
  // The whole table is searched before claiming, otherwise a stream could take a freed slot ahead
  // of the one it already holds.
  for (StreamSlot& slot : g_streams)
    if (slot.key.load(std::memory_order_acquire) == key) return &slot;
  if (!claim) return nullptr;
  for (StreamSlot& slot : g_streams) {
    unsigned long long expected = 0;
    if (slot.key.compare_exchange_strong(expected, key, std::memory_order_acq_rel)) return &slot;
    if (expected == key) return &slot;  // claimed by another block of the same stream meanwhile
  }
  return nullptr;
}

void WriteSummary(const char* adapter, const char* path, long long stream, unsigned long long blocks,
                  unsigned long long bytes, std::int64_t micros) {
  Line line(adapter, path);
  const double seconds = static_cast<double>(micros) / 1e6;
  const double rate = seconds > 0 ? static_cast<double>(bytes) / 1024.0 / seconds : 0.0;
  // The constructor has already written "[adapter] path(", so the format closes that bracket
  // itself and Write is used instead of Finish.
  line.Appendf("%lld) %llu blocks, %llu bytes in %.1f s, %.1f KiB/s", stream, blocks, bytes, seconds, rate);
  line.Write();
}

}  // namespace

void StreamBlock(const char* adapter, const char* path, long long stream, long long type, std::uint32_t size) {
  StreamSlot* slot = FindSlot(KeyOf(path, stream), true);
  if (slot == nullptr) return;
  const std::int64_t now = NowMicros();
  // fetch_add returns the old count, so just one of several concurrent blocks sees 0 and opens the
  // window.
  if (slot->blocks.fetch_add(1, std::memory_order_relaxed) == 0) {
    slot->windowStart.store(now, std::memory_order_relaxed);
    Line line(adapter, path);
    line.Appendf("%lld) first block {type=%lld, size=%u}", stream, type, static_cast<unsigned>(size));
    line.Write();
  }
  slot->bytes.fetch_add(size, std::memory_order_relaxed);
  const unsigned long long windowBlocks = slot->windowBlocks.fetch_add(1, std::memory_order_relaxed) + 1;
  const unsigned long long windowBytes = slot->windowBytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t start = slot->windowStart.load(std::memory_order_relaxed);
  // 0: the stream's first block is still being written by another vendor thread.
  if (start == 0 || now - start < static_cast<std::int64_t>(kStreamSummarySeconds) * 1000000) return;
  // One block of the stream wins the window and writes its line; the others keep counting.
  if (!slot->windowStart.compare_exchange_strong(start, now, std::memory_order_relaxed)) return;
  // Subtracting what was reported, rather than storing 0, keeps blocks counted meanwhile: if 120
  // were reported and 3 more arrived, 3 remain for the next window.
  slot->windowBlocks.fetch_sub(windowBlocks, std::memory_order_relaxed);
  slot->windowBytes.fetch_sub(windowBytes, std::memory_order_relaxed);
  WriteSummary(adapter, path, stream, windowBlocks, windowBytes, now - start);
}

void StreamEnd(const char* adapter, const char* path, long long stream) {
  // Nothing is claimed here, so ending an untracked stream writes nothing.
  StreamSlot* slot = FindSlot(KeyOf(path, stream), false);
  if (slot == nullptr) return;
  const unsigned long long blocks = slot->blocks.exchange(0, std::memory_order_relaxed);
  const unsigned long long bytes = slot->bytes.exchange(0, std::memory_order_relaxed);
  slot->windowStart.store(0, std::memory_order_relaxed);
  slot->windowBlocks.store(0, std::memory_order_relaxed);
  slot->windowBytes.store(0, std::memory_order_relaxed);
  // The key is released last: a thread that claims the slot then sees zeroed counters and
  // recognises its own first block. Freed earlier, the slot could have a new stream's counts
  // wiped.
  slot->key.store(0, std::memory_order_release);
  Line line(adapter, path);
  line.Appendf("%lld) ended after %llu blocks, %llu bytes", stream, blocks, bytes);
  line.Write();
}

// No block may be counted while this runs, since keys are cleared before their counters and
// without ordering.
void ResetStreams() {
  for (StreamSlot& slot : g_streams) {
    slot.key.store(0, std::memory_order_relaxed);
    slot.blocks.store(0, std::memory_order_relaxed);
    slot.bytes.store(0, std::memory_order_relaxed);
    slot.windowStart.store(0, std::memory_order_relaxed);
    slot.windowBlocks.store(0, std::memory_order_relaxed);
    slot.windowBytes.store(0, std::memory_order_relaxed);
  }
}

}  // namespace kvs::trace
