// The platform layer on Windows: code page 936 through the system code-page functions gives
// the same tables as the POSIX side, the debugger output line goes to OutputDebugStringA, and
// the module path is the program's own.
#include "tests/windows/checks.h"

#include "common/platform/debug_output.h"
#include "common/platform/module_path.h"

#include "tests/windows/cp936_table.h"

#include <cstdio>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kvs::wincheck {
namespace {

bool ReadReference(const char* path, std::vector<std::uint16_t>& table) {
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) return false;
    table.assign(kCp936TableEntries, 0);
    bool ok = true;
    for (std::uint16_t& entry : table) {
        unsigned char bytes[2];
        if (std::fread(bytes, 1, 2, in) != 2) {
            ok = false;
            break;
        }
        entry = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    }
    const bool atEnd = std::fgetc(in) == EOF;
    std::fclose(in);
    return ok && atEnd;
}

bool IsPrivateUse(unsigned unit) { return unit >= 0xE000 && unit <= 0xF8FF; }

}  // namespace

int CheckCodePage936(const char* referencePath) {
    Checks checks;
    std::vector<std::uint16_t> posix;
    if (!checks.That(ReadReference(referencePath, posix),
                     "the POSIX table %s is readable and %u entries long", referencePath,
                     static_cast<unsigned>(kCp936TableEntries)))
        return checks.Finish();
    const std::vector<std::uint16_t> windows = Cp936Table();

    // Byte pairs to UTF-16, then UTF-16 to code page 936; differences are listed (the first
    // few of each direction) and those involving private-use characters counted apart.
    const char* const direction[2] = {"pair", "unit"};
    for (int d = 0; d < 2; ++d) {
        const std::size_t begin = d == 0 ? 0 : kCp936PairEntries;
        const std::size_t end = d == 0 ? kCp936PairEntries : kCp936TableEntries;
        std::size_t differ = 0, privateUse = 0;
        for (std::size_t i = begin; i < end; ++i) {
            if (posix[i] == windows[i]) continue;
            const unsigned key = static_cast<unsigned>(i - begin);
            if (d == 0 ? (IsPrivateUse(posix[i]) || IsPrivateUse(windows[i])) : IsPrivateUse(key))
                ++privateUse;
            if (differ++ < 8)
                std::printf("  %s %04X: POSIX %04X, Windows %04X\n", direction[d], key,
                            posix[i], windows[i]);
        }
        checks.That(differ == 0,
                    "code page 936 %s table equals the POSIX one (%u entries differ, %u of "
                    "them private-use characters)",
                    direction[d], static_cast<unsigned>(differ), static_cast<unsigned>(privateUse));
    }
    // The comparison means something only if the tables are full ones.
    checks.That(windows[0xB0A1] == 0x554A && windows[kCp936PairEntries + 0x554A] == 0xB0A1,
                "the Windows table maps B0A1 and U+554A to each other");
    return checks.Finish();
}

int CheckDebugOutput(const char* text) {
    Checks checks;
    checks.That(platform::HasDebuggerOutput(), "Windows has a debugger output line");
    // What reaches the debugger output is checked by the test's pattern on Wine's trace of
    // OutputDebugStringA.
    platform::WriteDebuggerOutput(text);
    return checks.Finish();
}

int CheckModulePath() {
    Checks checks;
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path, n);
    const std::string dir = platform::ThisModuleDirectory();
    checks.That(!dir.empty() && program.rfind(dir + "\\", 0) == 0,
                "the module folder '%s' is the folder of '%s'", dir.c_str(), program.c_str());
    checks.That(platform::ThisModuleBaseName() == "kvs_windows_checks",
                "the module base name is kvs_windows_checks (got '%s')",
                platform::ThisModuleBaseName().c_str());
    return checks.Finish();
}

}  // namespace kvs::wincheck
