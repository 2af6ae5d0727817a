// HCNetSDK on Windows: a module linked with the stand-in's import library (as hcsdk.dll is)
// imports its callee-cleans operations under their plain names, the way it would import them
// from the vendor's DLL, and calls through those imports work.
#include "tests/windows/checks.h"

#include "hcsdk/vendor/hcnetsdk.h"
#include "tests/windows/pe_tables.h"

#include <algorithm>
#include <vector>

namespace kvs::wincheck {

int CheckHcNetSdkImports() {
    Checks checks;
    const std::vector<ImportEntry> imports = ReadImports(GetModuleHandleA(nullptr), "HCNetSDK.dll");
    HMODULE dll = GetModuleHandleA("HCNetSDK.dll");
    if (!checks.That(dll != nullptr, "HCNetSDK.dll is loaded with the program"))
        return checks.Finish();
    for (const char* name : {"NET_DVR_Init", "NET_DVR_Cleanup", "NET_DVR_GetLastError"}) {
        const auto found = std::find_if(imports.begin(), imports.end(), [&](const ImportEntry& e) {
            return !e.byOrdinal && e.name == name;
        });
        if (!checks.That(found != imports.end(), "%s is imported under its plain name", name))
            continue;
        checks.That(found->bound == reinterpret_cast<const void*>(GetProcAddress(dll, name)),
                    "the import of %s is bound to the DLL's export", name);
    }
    checks.That(NET_DVR_Init() == TRUE, "NET_DVR_Init through its import starts the library");
    checks.That(NET_DVR_GetLastError() == NET_DVR_NOERROR, "and leaves no error");
    checks.That(NET_DVR_Cleanup() == TRUE, "NET_DVR_Cleanup through its import stops it");
    return checks.Finish();
}

}  // namespace kvs::wincheck
