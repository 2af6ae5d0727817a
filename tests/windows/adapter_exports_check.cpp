// The export table of an adapter DLL against the contract's lists: every listed function under
// its plain name, hcsdk's KVS_MouseClick only under its decorated name, nothing else, and every
// export reachable by GetProcAddress. Runs on any DLL built with kvsdk.def or hcsdk.def.
// And of a vendor stand-in: every name plain, as the vendor's DLL has it (a MinGW DLL would
// otherwise export its callee-cleans functions as name@N).
#include "tests/windows/checks.h"

#include "contract/kvs_exports.h"
#include "tests/windows/pe_tables.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kvs::wincheck {
namespace {

const char* const kShared[] = {KVS_SHARED_EXPORTS(KVS_EXPORT_NAME_STRING)};
const char* const kMouseClick[] = {KVS_MOUSECLICK_EXPORT(KVS_EXPORT_NAME_STRING)};
const char* const kKvsdkOnly[] = {KVS_KVSDK_ONLY_EXPORTS(KVS_EXPORT_NAME_STRING)};

std::vector<std::string> ExpectedNames(bool hcsdk) {
    std::vector<std::string> names(std::begin(kShared), std::end(kShared));
    if (hcsdk) {
        names.emplace_back(KVS_HCSDK_MOUSECLICK_SYMBOL);
    } else {
        names.insert(names.end(), std::begin(kMouseClick), std::end(kMouseClick));
        names.insert(names.end(), std::begin(kKvsdkOnly), std::end(kKvsdkOnly));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

int CheckAdapterExports(const char* dllPath, const std::string& library) {
    Checks checks;
    const bool hcsdk = library == "hcsdk";
    if (!checks.That(hcsdk || library == "kvsdk", "library is kvsdk or hcsdk, not '%s'",
                     library.c_str()))
        return checks.Finish();
    HMODULE dll = LoadLibraryA(dllPath);
    if (!checks.That(dll != nullptr, "%s loads (error %lu)", dllPath, GetLastError()))
        return checks.Finish();

    const ExportTable table = ReadExports(dll);
    checks.That(table.present, "%s has an export table", dllPath);
    const std::vector<std::string> expected = ExpectedNames(hcsdk);
    std::vector<std::string> actual = table.names;
    std::sort(actual.begin(), actual.end());
    for (const std::string& name : expected) {
        checks.That(std::binary_search(actual.begin(), actual.end(), name),
                    "%s exports %s", library.c_str(), name.c_str());
        checks.That(GetProcAddress(dll, name.c_str()) != nullptr,
                    "GetProcAddress finds %s in %s", name.c_str(), library.c_str());
    }
    for (const std::string& name : actual) {
        checks.That(std::binary_search(expected.begin(), expected.end(), name),
                    "%s exports nothing outside the contract, but has %s", library.c_str(),
                    name.c_str());
    }
    checks.That(table.ordinals.size() == table.names.size(),
                "every export of %s has a name (%u entries, %u names)", library.c_str(),
                static_cast<unsigned>(table.ordinals.size()),
                static_cast<unsigned>(table.names.size()));

    // The one decorated export: only hcsdk has it, and there it is the only KVS_MouseClick.
    const FARPROC plain = GetProcAddress(dll, "KVS_MouseClick");
    const FARPROC decorated = GetProcAddress(dll, KVS_HCSDK_MOUSECLICK_SYMBOL);
    if (hcsdk) {
        checks.That(plain == nullptr, "hcsdk has no plain KVS_MouseClick");
        checks.That(GetProcAddress(dll, "HcSdk_MouseClick") == nullptr,
                    "hcsdk does not export the internal name HcSdk_MouseClick");
        if (checks.That(decorated != nullptr, "hcsdk resolves %s", KVS_HCSDK_MOUSECLICK_SYMBOL)) {
            // Called as the host calls it: C convention, a long and a pointer, a one-byte result.
            auto click = reinterpret_cast<KVS_MouseClick_Fn>(reinterpret_cast<void*>(decorated));
            char record[16] = {};
            checks.That(!click(1000, record), "hcsdk's KVS_MouseClick answers false");
        }
    } else {
        checks.That(plain != nullptr, "kvsdk resolves the plain KVS_MouseClick");
        checks.That(decorated == nullptr, "kvsdk has no decorated KVS_MouseClick");
    }
    FreeLibrary(dll);
    return checks.Finish();
}

}  // namespace kvs::wincheck

namespace kvs::wincheck {

int CheckPlainExports(const char* dllPath) {
    Checks checks;
    HMODULE dll = LoadLibraryA(dllPath);
    if (!checks.That(dll != nullptr, "%s loads (error %lu)", dllPath, GetLastError()))
        return checks.Finish();
    const ExportTable table = ReadExports(dll);
    checks.That(!table.names.empty(), "%s exports functions by name", dllPath);
    for (const std::string& name : table.names) {
        const bool plain = !name.empty() && name.find_first_not_of(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                               std::string::npos;
        checks.That(plain, "%s exports %s under a plain name, without a decoration", dllPath,
                    name.c_str());
        checks.That(GetProcAddress(dll, name.c_str()) != nullptr, "GetProcAddress finds %s",
                    name.c_str());
    }
    FreeLibrary(dll);
    return checks.Finish();
}

}  // namespace kvs::wincheck
