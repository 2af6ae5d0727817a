// The vendor-call trace of both adapters: one diagnostic line per call into a vendor library,
// in the line form of the simulator's journal, so that a trace taken at a site with real devices
// can be set line by line beside a simulator run:
//
//     [kvsdk] Login("192.0.2.10", 6036, "admin", "***", ptr, 0x0, &0, 5000, 0) -> 1 (3.125 ms)
//
// The "[adapter] " prefix and the " (duration)" suffix are all a trace line adds to a journal
// line. Secrets are written as "***". Stream data is not traced per block: the first block of a
// stream and one summary line per stream every few seconds (StreamBlock).
//
// Off by default. While off, a traced call costs one relaxed atomic load and formats nothing.
// Each adapter wraps the calls of its vendor libraries in one place (its vendor_calls.h) with
// VendorCall below and a formatter per argument.
#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "contract/kvs_platform.h"

namespace kvs::trace {

extern std::atomic<bool> g_vendorCallsOn;

// The only thing a traced call asks while the trace is off.
inline bool VendorCallsOn() { return g_vendorCallsOn.load(std::memory_order_relaxed); }

void SetVendorCalls(bool on);

// A setting's text as a switch: "1", "true", "on", "yes" (any case) are on; anything else off.
bool SwitchOn(const QString& value);

// Monotonic microseconds, for durations.
std::int64_t NowMicros();

// One trace line being built, in a fixed buffer (no allocation). Too long a line is cut and ends
// in "...".
class Line {
 public:
  Line(const char* adapter, const char* operation);
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // Arguments, as the journal shows them.
  Line& Int(long long value);
  Line& Hex(unsigned long long value);
  Line& Str(const char* text);      // "text", null
  Line& Secret(const char* text);   // "***", null
  Line& Ptr(bool present);          // ptr, null
  Line& OutInt(const int* value);   // &VALUE (as the call left it), null
  Line& Raw(const char* text);      // as given
  // A record summary "{name=value, ...}": Begin, then Field* pairs, then End.
  Line& BeginRecord();
  Line& FieldInt(const char* name, long long value);
  Line& FieldText(const char* name, const char* text, std::size_t maxLength);  // name="text"
  Line& FieldRaw(const char* name, const char* text);
  Line& EndRecord();

  // Ends the argument list, adds " -> result" (when the call has one) and the duration, and
  // writes the line to the diagnostic sink.
  void Finish(const long long* result, std::int64_t micros);
  // Writes the line as it stands (for lines that are not calls).
  void Write();

  void Append(const char* text);
  void Appendf(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

 private:
  void Separator();

  char m_text[768];
  std::size_t m_used = 0;
  bool m_cut = false;
  bool m_firstArg = true;
  bool m_firstField = true;
};

// ---- Argument formatters: one per kind of argument, each a static Put(Line&, value) -----------

struct AsInt {
  template <typename T>
  static void Put(Line& line, T value) {
    line.Int(static_cast<long long>(value));
  }
};
struct AsHex {
  template <typename T>
  static void Put(Line& line, T value) {
    line.Hex(static_cast<unsigned long long>(static_cast<std::make_unsigned_t<T>>(value)));
  }
};
struct AsText {
  static void Put(Line& line, const char* text) { line.Str(text); }
};
struct AsSecret {
  static void Put(Line& line, const char* text) { line.Secret(text); }
};
// Buffers, records the line does not summarise, callbacks and user values.
struct AsPtr {
  template <typename T>
  static void Put(Line& line, T pointer) {
    static_assert(std::is_pointer_v<T>, "AsPtr takes pointers");
    line.Ptr(pointer != nullptr);
  }
};
// An integer the call writes through a pointer: its value once the call returned.
struct AsOutInt {
  static void Put(Line& line, const int* value) { line.OutInt(value); }
};

// Writes the line of one finished call.
template <typename... Put, typename... A>
void WriteCall(const char* adapter, const char* operation, const long long* result,
               std::int64_t micros, A... args) {
  static_assert(sizeof...(Put) == sizeof...(A), "one formatter per argument");
  Line line(adapter, operation);
  (Put::Put(line, args), ...);
  line.Finish(result, micros);
}

// A handle the library hands out, shown by its value (the stand-ins' handles are their numbers).
struct AsHandle {
  static void Put(Line& line, const void* handle) {
    line.Int(static_cast<long long>(reinterpret_cast<std::uintptr_t>(handle)));
  }
};

template <typename R>
long long ResultValue(R result) {
  if constexpr (std::is_pointer_v<R>)
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(result));
  else
    return static_cast<long long>(result);
}

// The call and its line, once the trace is known to be on.
template <typename R, typename... Put, typename Fn, typename... A>
R TracedCall(const char* adapter, const char* name, Fn fn, A... args) {
  const std::int64_t start = NowMicros();
  if constexpr (std::is_void_v<R>) {
    fn(args...);
    WriteCall<Put...>(adapter, name, nullptr, NowMicros() - start, args...);
  } else {
    const R result = fn(args...);
    const long long value = ResultValue(result);
    WriteCall<Put...>(adapter, name, &value, NowMicros() - start, args...);
    return result;
  }
}

// A vendor operation wrapped for the trace: VendorCall<&Operation, kAdapter, kName, formatters of
// its arguments...>::Call has the operation's own signature and calling convention (KVS_STDCALL),
// so that it stands wherever the operation stood (also where its address is handed on).
// PlainVendorCall is the same for operations of the compiler's default convention.
template <auto Fn, const char* Adapter, const char* Name, typename... Put>
struct VendorCall;

template <typename R, typename... A, R(KVS_STDCALL* Fn)(A...), const char* Adapter, const char* Name,
          typename... Put>
struct VendorCall<Fn, Adapter, Name, Put...> {
  static_assert(sizeof...(Put) == sizeof...(A), "one formatter per argument");
  static R KVS_STDCALL Call(A... args) {
    if (!VendorCallsOn()) return Fn(args...);
    return TracedCall<R, Put...>(Adapter, Name, Fn, args...);
  }
};

template <auto Fn, const char* Adapter, const char* Name, typename... Put>
struct PlainVendorCall;

template <typename R, typename... A, R (*Fn)(A...), const char* Adapter, const char* Name, typename... Put>
struct PlainVendorCall<Fn, Adapter, Name, Put...> {
  static_assert(sizeof...(Put) == sizeof...(A), "one formatter per argument");
  static R Call(A... args) {
    if (!VendorCallsOn()) return Fn(args...);
    return TracedCall<R, Put...>(Adapter, Name, Fn, args...);
  }
};

// ---- Stream data ---------------------------------------------------------------------------

// Seconds between two summary lines of one stream.
inline constexpr int kStreamSummarySeconds = 5;

// One block of a stream reached the adapter. `path` names the data path ("RealData"); `stream`
// is the vendor's handle. Writes "[adapter] path(stream) first block {type=T, size=S}" for the
// first block and, at most every kStreamSummarySeconds, "[adapter] path(stream) N blocks, B
// bytes in S s, R KiB/s". Call it only while VendorCallsOn(). No allocation; counting a block
// formats nothing. A fixed number of streams is tracked at a time; blocks of further streams
// are not summarised.
void StreamBlock(const char* adapter, const char* path, long long stream, long long type,
                 std::uint32_t size);

// The stream ended (its stop call was made): its last summary, and its slot is free again.
void StreamEnd(const char* adapter, const char* path, long long stream);

// For tests: forget every stream.
void ResetStreams();

}  // namespace kvs::trace
