// The Windows checks and a few lines of bookkeeping for the Windows checks, which run as plain programs under
// Wine (there is no GoogleTest for this target): each failed check prints one line, and the
// program ends with "N passed, N failed" and a non-zero status when anything failed.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

namespace kvs::wincheck {

class Checks {
public:
    // Counts one check; prints what was expected when it does not hold.
    bool That(bool ok, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
    {
        if (ok) {
            ++passed_;
            return true;
        }
        ++failed_;
        std::va_list args;
        va_start(args, format);
        std::fputs("FAILED: ", stdout);
        std::vfprintf(stdout, format, args);
        std::fputc('\n', stdout);
        va_end(args);
        return false;
    }

    int Finish() const {
        std::printf("%d passed, %d failed\n", passed_, failed_);
        std::fflush(stdout);
        return failed_ == 0 && passed_ > 0 ? 0 : 1;
    }

private:
    int passed_ = 0;
    int failed_ = 0;
};

// The checks, one entry point each (main.cpp dispatches on the first argument). Each returns the
// program's exit status.
int CheckAdapterExports(const char* dllPath, const std::string& library);
int CheckPlainExports(const char* dllPath);
int CheckNetSdkOrdinals(const char* dllPath);
// Every import of the module (null: this program) from NetSdkModule is in its form (table
// operations by ordinal, the others by name) and bound to the DLL's export. With every (always
// for this program, which refers to all of them), each operation is imported.
int CheckNetSdkImports(const char* modulePath, bool every);
int CheckHcNetSdkImports();
int CheckStdcallCallbacks();
int CheckCodePage936(const char* referencePath);
int CheckDebugOutput(const char* text);
int CheckModulePath();
int CheckLocalTime();

}  // namespace kvs::wincheck
