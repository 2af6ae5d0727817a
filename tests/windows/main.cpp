// kvs_windows_checks: the binary-interface checks of the Windows target, run under Wine.
//
//   kvs_windows_checks adapter-exports DLL kvsdk|hcsdk   export table against the contract
//   kvs_windows_checks plain-exports DLL                 every export name undecorated
//   kvs_windows_checks netsdk-ordinals DLL               NetSdkModule exports by ordinal only
//   kvs_windows_checks netsdk-imports [MODULE]           this program (or MODULE) imports it
//   kvs_windows_checks netsdk-imports-every MODULE       ... and MODULE imports every operation
//                                                        by ordinal
//   kvs_windows_checks hcnetsdk-imports                  this program imports it by plain name
//   kvs_windows_checks stdcall-callbacks                 the callback convention, both ways
//   kvs_windows_checks cp936 REFERENCE                   code page 936 equals the POSIX tables
//   kvs_windows_checks debug-output TEXT                 TEXT goes to OutputDebugStringA
//   kvs_windows_checks module-path                       the module path platform file
//   kvs_windows_checks local-time                        the local time platform file (TZ=CST-8)
#include "tests/windows/checks.h"

#include <cstdio>
#include <cstring>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: kvs_windows_checks adapter-exports DLL kvsdk|hcsdk | plain-exports DLL"
                 " | netsdk-ordinals DLL | netsdk-imports [MODULE] | netsdk-imports-every MODULE | hcnetsdk-imports"
                 " | stdcall-callbacks | cp936 REFERENCE | debug-output TEXT | module-path"
                 " | local-time\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kvs::wincheck;
    if (argc < 2) return Usage();
    const char* what = argv[1];
    if (std::strcmp(what, "adapter-exports") == 0 && argc == 4)
        return CheckAdapterExports(argv[2], argv[3]);
    if (std::strcmp(what, "plain-exports") == 0 && argc == 3) return CheckPlainExports(argv[2]);
    if (std::strcmp(what, "stdcall-callbacks") == 0 && argc == 2) return CheckStdcallCallbacks();
    if (std::strcmp(what, "cp936") == 0 && argc == 3) return CheckCodePage936(argv[2]);
    if (std::strcmp(what, "debug-output") == 0 && argc == 3) return CheckDebugOutput(argv[2]);
    if (std::strcmp(what, "module-path") == 0 && argc == 2) return CheckModulePath();
    if (std::strcmp(what, "local-time") == 0 && argc == 2) return CheckLocalTime();
#if defined(KVS_HAVE_HCNETSDK)
    if (std::strcmp(what, "hcnetsdk-imports") == 0 && argc == 2) return CheckHcNetSdkImports();
#endif
#if defined(KVS_HAVE_NETSDK)
    if (std::strcmp(what, "netsdk-ordinals") == 0 && argc == 3) return CheckNetSdkOrdinals(argv[2]);
    if (std::strcmp(what, "netsdk-imports") == 0 && (argc == 2 || argc == 3))
        return CheckNetSdkImports(argc == 3 ? argv[2] : nullptr, argc == 2);
    if (std::strcmp(what, "netsdk-imports-every") == 0 && argc == 3)
        return CheckNetSdkImports(argv[2], true);
#endif
    return Usage();
}
