// LocalToUtf8 / Utf8ToLocal against glibc's iconv converting the same buffer in one call.
//
// The text is 1 MiB of code page 936: runs of ASCII and runs of two-byte characters (mostly the
// common Chinese characters, some of the extension area), drawn by a fixed pseudo-random
// sequence so that every run converts the same bytes. Before timing, each pair checks that both
// sides produce the same bytes, so that the two sides of a ratio do the same work.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "common/platform/codepage936.h"
#include "kvsdk/text_time.h"

namespace {

constexpr std::size_t kTextBytes = 1 << 20;

// xorshift32: a fixed sequence, the same on every machine.
class Sequence {
public:
    std::uint32_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    unsigned Below(unsigned n) { return Next() % n; }

private:
    std::uint32_t m_state = 0x9E3779B9u;
};

// A code page 936 character that iconv converts too: 9 in 10 from the common characters (lead
// 0xB0..0xF7, trail 0xA1..0xFE), the rest from the extension area (lead 0x81..0xA0, trail
// 0x40..0xFE).
void AppendLocalCharacter(Sequence& seq, std::string& text) {
    for (;;) {
        unsigned lead, trail;
        if (seq.Below(10) != 0) {
            lead = 0xB0 + seq.Below(0xF7 - 0xB0 + 1);
            trail = 0xA1 + seq.Below(0xFE - 0xA1 + 1);
        } else {
            lead = 0x81 + seq.Below(0xA0 - 0x81 + 1);
            trail = 0x40 + seq.Below(0xFE - 0x40 + 1);
        }
        const char16_t unit =
            kvs::platform::Cp936PairToUnicode(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
        // Not a character of the code page, or one of the private-use characters that our tables
        // give the user-defined and unassigned codes as Windows does and iconv does not know.
        if (unit == 0 || (unit >= 0xE000 && unit <= 0xF8FF)) continue;
        text += static_cast<char>(lead);
        text += static_cast<char>(trail);
        return;
    }
}

// kTextBytes of mixed text (no terminating zero counted): alternating runs of 1..16 ASCII
// characters and 1..8 two-byte characters.
const std::string& MixedLocalText() {
    static const std::string text = [] {
        static const char kAscii[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:;-_/()";
        Sequence seq;
        std::string t;
        t.reserve(kTextBytes);
        while (t.size() < kTextBytes - 1) {
            for (unsigned n = 1 + seq.Below(16); n > 0 && t.size() < kTextBytes; --n)
                t += kAscii[seq.Below(sizeof kAscii - 1)];
            for (unsigned n = 1 + seq.Below(8); n > 0 && t.size() + 2 <= kTextBytes; --n) AppendLocalCharacter(seq, t);
        }
        while (t.size() < kTextBytes) t += 'x';
        return t;
    }();
    return text;
}

// iconv of the whole buffer in one call; the descriptor is opened once per benchmark run.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Bytes written, or -1 when the input was not converted completely.
    long Convert(const std::string& in, std::vector<char>& out) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return -1;
        return static_cast<long>(out.size() - outLeft);
    }

private:
    iconv_t m_cd;
};

const std::string& MixedUtf8Text() {
    static const std::string text = [] {
        const std::string& local = MixedLocalText();
        std::vector<char> out(kvsdk::LocalToUtf8BufferSize(local.size()));
        kvsdk::LocalToUtf8(local.c_str(), out.data(), out.size());
        return std::string(out.data());
    }();
    return text;
}

// Both sides' results must be equal, byte for byte, for the ratio to compare like with like.
bool SameResult(const std::vector<char>& ours, std::size_t oursLength, const std::vector<char>& theirs, long theirsLength) {
    return theirsLength >= 0 && oursLength == static_cast<std::size_t>(theirsLength) &&
           std::memcmp(ours.data(), theirs.data(), oursLength) == 0;
}

bool CheckLocalToUtf8(benchmark::State& state) {
    const std::string& local = MixedLocalText();
    std::vector<char> ours(kvsdk::LocalToUtf8BufferSize(local.size()));
    std::vector<char> theirs(ours.size());
    Iconv cd("UTF-8", "CP936");
    if (!cd.ok() || !kvsdk::LocalToUtf8(local.c_str(), ours.data(), ours.size()) ||
        !SameResult(ours, std::strlen(ours.data()), theirs, cd.Convert(local, theirs))) {
        state.SkipWithError("LocalToUtf8 and iconv disagree on the text");
        return false;
    }
    return true;
}

bool CheckUtf8ToLocal(benchmark::State& state) {
    const std::string& utf8 = MixedUtf8Text();
    std::vector<char> ours(kvsdk::Utf8ToLocalBufferSize(utf8.size()));
    std::vector<char> theirs(ours.size());
    Iconv cd("CP936", "UTF-8");
    if (!cd.ok() || !kvsdk::Utf8ToLocal(utf8.c_str(), ours.data(), ours.size()) ||
        !SameResult(ours, std::strlen(ours.data()), theirs, cd.Convert(utf8, theirs)) ||
        std::string(ours.data()) != MixedLocalText()) {
        state.SkipWithError("Utf8ToLocal and iconv disagree on the text");
        return false;
    }
    return true;
}

void LocalToUtf8Ours(benchmark::State& state) {
    if (!CheckLocalToUtf8(state)) return;
    const std::string& local = MixedLocalText();
    std::vector<char> out(kvsdk::LocalToUtf8BufferSize(local.size()));
    kvs::bench::AllocationScope allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvsdk::LocalToUtf8(local.c_str(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    allocations.Report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * local.size()));
}

void LocalToUtf8Iconv(benchmark::State& state) {
    if (!CheckLocalToUtf8(state)) return;
    const std::string& local = MixedLocalText();
    std::vector<char> out(kvsdk::LocalToUtf8BufferSize(local.size()));
    Iconv cd("UTF-8", "CP936");
    for (auto _ : state) {
        benchmark::DoNotOptimize(cd.Convert(local, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * local.size()));
}

void Utf8ToLocalOurs(benchmark::State& state) {
    if (!CheckUtf8ToLocal(state)) return;
    const std::string& utf8 = MixedUtf8Text();
    std::vector<char> out(kvsdk::Utf8ToLocalBufferSize(utf8.size()));
    kvs::bench::AllocationScope allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvsdk::Utf8ToLocal(utf8.c_str(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    allocations.Report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8.size()));
}

void Utf8ToLocalIconv(benchmark::State& state) {
    if (!CheckUtf8ToLocal(state)) return;
    const std::string& utf8 = MixedUtf8Text();
    std::vector<char> out(kvsdk::Utf8ToLocalBufferSize(utf8.size()));
    Iconv cd("CP936", "UTF-8");
    for (auto _ : state) {
        benchmark::DoNotOptimize(cd.Convert(utf8, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8.size()));
}

BENCHMARK(LocalToUtf8Ours)->Name("text.local_to_utf8.ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(LocalToUtf8Iconv)->Name("text.local_to_utf8.iconv")->Unit(benchmark::kMicrosecond);
BENCHMARK(Utf8ToLocalOurs)->Name("text.utf8_to_local.ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Utf8ToLocalIconv)->Name("text.utf8_to_local.iconv")->Unit(benchmark::kMicrosecond);

}  // namespace
