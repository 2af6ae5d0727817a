// kvs_decoy_host DECOY_FOLDER ADAPTER_DLL kvsdk|hcsdk ADDRESS PORT USER PASSWORD
//
// A host process that is not clean, as a real one is not: before it loads the adapter it loads,
// by full path from a folder of their own, decoys of the DLLs a host commonly has loaded for
// itself (its Qt5Core.dll and the MinGW runtime DLLs; tests/windows/decoy_dll.cpp). Then it
// loads the adapter by full path, as a host that keeps adapters in a folder of their own does
// (LoadLibraryEx with LOAD_WITH_ALTERED_SEARCH_PATH, so the adapter's own folder is searched for
// its imports), binds the exports by name, logs in to the device, receives live view, and stops
// everything again. Nothing but Windows itself is linked (the runtime is linked in), so the
// program's own folder holds nothing the adapter could pick up.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "contract/kvs_contract.h"
#include "tests/windows/checks.h"

namespace {

const char* const kDecoys[] = {"Qt5Core.dll", "libstdc++-6.dll", "libgcc_s_dw2-1.dll", "libwinpthread-1.dll"};
constexpr int kBlocksWanted = 5;
constexpr DWORD kLiveWaitMs = 10000;

std::atomic<int> g_blocks{0};
std::atomic<int> g_bytes{0};

void KVS_CALLBACK OnLiveData(int, int, const uint8_t* data, int length, void* user) {
    if (data != nullptr && length > 0 && user == &g_blocks) {
        g_bytes.fetch_add(length);
        g_blocks.fetch_add(1);
    }
}

std::string FullPath(const char* path) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    return n > 0 && n < sizeof full ? std::string(full) : std::string(path);
}

template <typename Fn>
Fn Bind(HMODULE dll, const char* name, kvs::wincheck::Checks& checks) {
    FARPROC proc = GetProcAddress(dll, name);
    checks.That(proc != nullptr, "the adapter exports %s", name);
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: kvs_decoy_host DECOY_FOLDER ADAPTER_DLL kvsdk|hcsdk ADDRESS PORT USER PASSWORD\n");
        return 2;
    }
    kvs::wincheck::Checks checks;
    const std::string decoyFolder = FullPath(argv[1]);
    const std::string adapterPath = FullPath(argv[2]);
    const std::string library = argv[3];
    const char* address = argv[4];
    const int port = std::atoi(argv[5]);

    // The host's own modules, loaded first; each is then the process's module of that name.
    HMODULE decoys[sizeof kDecoys / sizeof kDecoys[0]] = {};
    for (std::size_t i = 0; i < sizeof kDecoys / sizeof kDecoys[0]; ++i) {
        const std::string path = decoyFolder + "\\" + kDecoys[i];
        decoys[i] = LoadLibraryA(path.c_str());
        if (!checks.That(decoys[i] != nullptr, "the decoy %s loads (error %lu)", path.c_str(), GetLastError()))
            return checks.Finish();
        checks.That(GetModuleHandleA(kDecoys[i]) == decoys[i], "the process knows the decoy as %s", kDecoys[i]);
    }

    HMODULE adapter = LoadLibraryExA(adapterPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!checks.That(adapter != nullptr, "%s loads beside the decoys (error %lu)", adapterPath.c_str(),
                     GetLastError()))
        return checks.Finish();
    std::printf("loaded %s\n", adapterPath.c_str());

    auto init = Bind<Kvs_InitSDK_Fn>(adapter, "Kvs_InitSDK", checks);
    auto uninit = Bind<Kvs_UnInitSDK_Fn>(adapter, "Kvs_UnInitSDK", checks);
    auto login = Bind<Kvs_LoginDevice_Fn>(adapter, "Kvs_LoginDevice", checks);
    auto logout = Bind<Kvs_Logout_Fn>(adapter, "Kvs_Logout", checks);
    auto startLive = Bind<Kvs_StartRealPlay_Fn>(adapter, "Kvs_StartRealPlay", checks);
    auto stopLive = Bind<Kvs_StopRealPlay_Fn>(adapter, "Kvs_StopRealPlay", checks);
    if (!init || !uninit || !login || !logout || !startLive || !stopLive) return checks.Finish();

    checks.That(init(7), "%s: Kvs_InitSDK", library.c_str());
    DevLoginInfo info{};
    int error = 0;
    const int handle = login(address, port, argv[6], argv[7], &info, &error, KVS_LOGIN_DIRECT);
    if (checks.That(handle != 0, "%s: Kvs_LoginDevice %s:%d (error %d)", library.c_str(), address, port, error)) {
        checks.That(info.channelCount > 0, "%s: the login reports channels (%d)", library.c_str(), info.channelCount);
        int liveError = 0;
        const int stream = startLive(handle, 0, 0, 0, &OnLiveData, &g_blocks, &liveError);
        if (checks.That(stream != 0, "%s: Kvs_StartRealPlay (error %d)", library.c_str(), liveError)) {
            const DWORD start = GetTickCount();
            while (g_blocks.load() < kBlocksWanted && GetTickCount() - start < kLiveWaitMs) Sleep(20);
            checks.That(g_blocks.load() >= kBlocksWanted, "%s: %d blocks of live view within %lu ms (got %d)",
                        library.c_str(), kBlocksWanted, kLiveWaitMs, g_blocks.load());
            checks.That(stopLive(stream, 0, 0), "%s: Kvs_StopRealPlay", library.c_str());
        }
        checks.That(logout(handle), "%s: Kvs_Logout", library.c_str());
    }
    uninit();
    std::printf("%s: %d blocks, %d bytes of live view\n", library.c_str(), g_blocks.load(), g_bytes.load());

    // The decoys are still the modules of their names: nothing loaded a second one beside them.
    for (std::size_t i = 0; i < sizeof kDecoys / sizeof kDecoys[0]; ++i)
        checks.That(GetModuleHandleA(kDecoys[i]) == decoys[i], "%s is still the host's decoy", kDecoys[i]);
    checks.That(FreeLibrary(adapter) != 0, "%s unloads", adapterPath.c_str());
    return checks.Finish();
}
