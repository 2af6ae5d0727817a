// NetSdkModule on Windows: the stand-in DLL exports the operations of the ordinal table under
// their ordinals only (no names), the others under their names; and a module linked with the
// import library made from the stand-in's .def (this program, or kvsdk.dll) imports every table
// operation by ordinal and the others by name, so that the vendor's own DLL can take the
// stand-in's place.
#include "tests/windows/checks.h"

#include "kvsdk/vendor/netsdk_module.h"
#include "sim/core/sim_control.h"
#include "tests/windows/pe_tables.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace kvs::wincheck {
namespace {

struct Operation {
    unsigned ordinal;        // 0 for the operations bound by name
    const char* role;        // role name (table) or real name (bound by name)
    const void* reference;   // keeps the reference that makes this program import it
};

#define KVS_ORDINAL_OPERATION(ordinal, role) \
    {ordinal, #role, reinterpret_cast<const void*>(&NETSDK_SYMBOL(role))},
#define KVS_NAMED_OPERATION(name) {0, #name, reinterpret_cast<const void*>(&name)},

// Referring to every operation makes this program import all of them through the import
// library, as the adapter does.
const Operation kOperations[] = {
    NETSDK_ORDINAL_OPERATIONS(KVS_ORDINAL_OPERATION)
    NETSDK_NAMED_OPERATIONS(KVS_NAMED_OPERATION)
};

constexpr const char* kDll = "NetSdkModule.dll";

struct EventLog {
    std::atomic<int> calls{0};
    int words[3] = {0, 0, 0};
    DWORD thread = 0;
};

void KVS_STDCALL RecordEvent(int word1, int word2, int word3, void* user) {
    auto* log = static_cast<EventLog*>(user);
    log->words[0] = word1;
    log->words[1] = word2;
    log->words[2] = word3;
    log->thread = GetCurrentThreadId();
    log->calls.fetch_add(1);  // published last: the checking thread reads the rest after it
}

}  // namespace

int CheckNetSdkOrdinals(const char* dllPath) {
    Checks checks;
    HMODULE dll = LoadLibraryA(dllPath);
    if (!checks.That(dll != nullptr, "%s loads (error %lu)", dllPath, GetLastError()))
        return checks.Finish();
    const ExportTable table = ReadExports(dll);
    checks.That(table.present, "%s has an export table", dllPath);

    std::vector<std::string> names = table.names;
    std::sort(names.begin(), names.end());
    std::vector<std::string> expectedNames;
    for (const Operation& op : kOperations) {
        if (op.ordinal != 0) {
            const FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(op.ordinal));
            checks.That(byOrdinal != nullptr, "ordinal %u (%s) is exported", op.ordinal, op.role);
            const std::string symbol = std::string("NetSdk_") + op.role;
            checks.That(GetProcAddress(dll, op.role) == nullptr &&
                            GetProcAddress(dll, symbol.c_str()) == nullptr,
                        "%s is not exported under a name (neither %s nor %s)", op.role, op.role,
                        symbol.c_str());
        } else {
            expectedNames.emplace_back(op.role);
            checks.That(GetProcAddress(dll, op.role) != nullptr, "%s is exported by name",
                        op.role);
        }
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    checks.That(names == expectedNames,
                "the only names exported are the %u operations bound by name (the table has %u)",
                static_cast<unsigned>(expectedNames.size()), static_cast<unsigned>(names.size()));
    FreeLibrary(dll);
    return checks.Finish();
}

int CheckNetSdkImports(const char* modulePath, bool every) {
    Checks checks;
    const char* who = modulePath != nullptr ? modulePath : "this program";
    HMODULE module = modulePath != nullptr ? LoadLibraryA(modulePath) : GetModuleHandleA(nullptr);
    if (!checks.That(module != nullptr, "%s loads (error %lu)", who, GetLastError()))
        return checks.Finish();
    const std::vector<ImportEntry> imports = ReadImports(module, kDll);
    checks.That(!imports.empty(), "%s imports from %s", who, kDll);
    HMODULE dll = GetModuleHandleA(kDll);
    if (!checks.That(dll != nullptr, "%s is loaded with the program", kDll)) return checks.Finish();

    for (const Operation& op : kOperations) {
        const bool byOrdinal = op.ordinal != 0;
        const auto found = std::find_if(imports.begin(), imports.end(), [&](const ImportEntry& e) {
            return byOrdinal ? e.byOrdinal && e.ordinal == op.ordinal
                             : !e.byOrdinal && e.name == op.role;
        });
        if (every && byOrdinal)
            checks.That(found != imports.end(), "%s imports %s by ordinal %u", who, op.role, op.ordinal);
        else if (every)
            checks.That(found != imports.end(), "%s imports %s by name", who, op.role);
        if (found == imports.end() || op.reference == nullptr) continue;
        // The loader bound the import to what the DLL exports under that ordinal or name.
        const FARPROC exported = byOrdinal ? GetProcAddress(dll, MAKEINTRESOURCEA(op.ordinal))
                                           : GetProcAddress(dll, op.role);
        checks.That(exported != nullptr && reinterpret_cast<const void*>(exported) == found->bound,
                    "the import of %s is bound to the DLL's export", op.role);
    }
    for (const ImportEntry& e : imports) {
        checks.That(e.byOrdinal || std::none_of(std::begin(kOperations), std::end(kOperations),
                                                [&](const Operation& op) {
                                                    return op.ordinal != 0 &&
                                                           ("NetSdk_" + std::string(op.role)) == e.name;
                                                }),
                    "no table operation is imported by name (%s is)", e.name.c_str());
        // Whatever the module imports is an operation, in its form.
        const bool known =
            std::any_of(std::begin(kOperations), std::end(kOperations), [&](const Operation& op) {
                return e.byOrdinal ? op.ordinal != 0 && op.ordinal == e.ordinal
                                   : op.ordinal == 0 && e.name == op.role;
            });
        if (e.byOrdinal)
            checks.That(known, "%s imports ordinal %u, an operation of the table", who, e.ordinal);
        else
            checks.That(known, "%s imports %s by name, an operation bound by name", who, e.name.c_str());
    }
    if (every) {
        checks.That(imports.size() == std::size(kOperations),
                    "one import per operation (%u imports, %u operations)",
                    static_cast<unsigned>(imports.size()), static_cast<unsigned>(std::size(kOperations)));
    }
    if (modulePath != nullptr) return checks.Finish();

    // Called through this program's imports: the callee-cleans operations, and a callee-cleans
    // callback the library calls on its own thread, work across the module boundary.
    EventLog log;
    const int started = NetSdk_NetInit(&RecordEvent, &log);
    checks.That(started >= 1, "NetInit through its ordinal import starts the library (%d)", started);
    checks.That(Sim_RaiseEvent("kv", 11, -22, 0x7FFFFFFF) == 0, "the simulator raises an event");
    for (int waited = 0; log.calls.load() == 0 && waited < 5000; waited += 10) Sleep(10);
    checks.That(log.calls.load() == 1 && log.words[0] == 11 && log.words[1] == -22 &&
                    log.words[2] == 0x7FFFFFFF,
                "the event callback got the three words once (%d calls: %d, %d, %d)",
                log.calls.load(), log.words[0], log.words[1], log.words[2]);
    checks.That(log.thread != 0 && log.thread != GetCurrentThreadId(),
                "the event came on a thread of the library");
    NetSdk_NetCleanup();
    return checks.Finish();
}

}  // namespace kvs::wincheck
