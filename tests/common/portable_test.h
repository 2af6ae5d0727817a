// What the test programs need from the C library that POSIX and Windows spell differently:
// broken-down time, the time zone from TZ, a private scratch directory. Header only, so that any
// test program can include it without linking anything.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#if defined(_WIN32)
#include <direct.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kvstest {

inline std::tm LocalTm(std::time_t t) {
    std::tm out{};
#if defined(_WIN32)
    localtime_s(&out, &t);
#else
    localtime_r(&t, &out);
#endif
    return out;
}

inline std::tm UtcTm(std::time_t t) {
    std::tm out{};
#if defined(_WIN32)
    gmtime_s(&out, &t);
#else
    gmtime_r(&t, &out);
#endif
    return out;
}

// The value TZ takes for a zone on this platform, or null where it cannot be told. POSIX reads the
// zone database by name. The Windows C library reads only a name and an offset west of UTC (its
// daylight-saving rules are fixed, not the zone's): the zones without daylight saving are written
// that way, the others cannot be set on Windows at all.
inline const char* TzValue(const char* zone) {
#if defined(_WIN32)
    static const struct {
        const char* zone;
        const char* tz;
    } kWindowsValues[] = {{"Asia/Shanghai", "CST-8"}, {"UTC", "UTC0"}};
    for (const auto& v : kWindowsValues) {
        if (zone != nullptr && std::strcmp(v.zone, zone) == 0) return v.tz;
    }
    return nullptr;
#else
    return zone;
#endif
}

// Sets the environment variable to value (null: removes it). 0 on success.
inline int SetEnv(const char* name, const char* value) {
#if defined(_WIN32)
    return _putenv_s(name, value != nullptr ? value : "");
#else
    return value != nullptr ? setenv(name, value, 1) : unsetenv(name);
#endif
}

// Sets TZ to value (null: removes it) and makes the C library read it.
inline void SetTz(const char* value) {
    SetEnv("TZ", value);
    tzset();
}

inline unsigned long ProcessId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// name with this process's id before its extension ("download.rec" -> "download-4711.rec"): a file
// of this process's own in a temporary folder that other test processes, of this build tree or
// another, may be using at the same time.
inline std::string OwnFileName(const std::string& name) {
    const std::string::size_type dot = name.rfind('.');
    const std::string id = "-" + std::to_string(ProcessId());
    return dot == std::string::npos ? name + id : name.substr(0, dot) + id + name.substr(dot);
}

// A new empty directory of this program's own under the temporary folder (TEST_TMPDIR, which CTest
// sets to a folder of the build tree, else the system's), named from prefix; "" when none could
// be made.
inline std::string MakeScratchDirectory(const char* prefix) {
#if defined(_WIN32)
    char base[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length >= sizeof base) return {};
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string path = std::string(base) + prefix + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(attempt);
        if (CreateDirectoryA(path.c_str(), nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
#else
    const char* base = std::getenv("TEST_TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX";
    const char* made = mkdtemp(templ.data());
    return made != nullptr ? std::string(made) : std::string();
#endif
}

inline int MakeDirectory(const char* path) {
#if defined(_WIN32)
    return _mkdir(path);
#else
    return mkdir(path, 0700);
#endif
}

inline int RemoveEmptyDirectory(const char* path) {
#if defined(_WIN32)
    return _rmdir(path);
#else
    return rmdir(path);
#endif
}

inline int ChangeDirectory(const char* path) {
#if defined(_WIN32)
    return _chdir(path);
#else
    return chdir(path);
#endif
}

// Makes a scratch directory (as MakeScratchDirectory) the current directory for the rest of the
// program, for a program whose library writes `leftover` into the current directory; at exit that
// file and the directory go again. False when the directory could not be made or entered.
inline bool WorkInOwnScratchDirectory(const char* prefix, const char* leftover) {
    static std::string directory;
    static std::string file;
    directory = MakeScratchDirectory(prefix);
    if (directory.empty() || ChangeDirectory(directory.c_str()) != 0) return false;
    file = leftover;
    std::atexit([] {
        std::remove(file.c_str());
        if (ChangeDirectory((directory + "/..").c_str()) == 0) RemoveEmptyDirectory(directory.c_str());
    });
    return true;
}

}  // namespace kvstest
