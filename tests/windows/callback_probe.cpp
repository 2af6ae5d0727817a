#include "tests/windows/callback_probe.h"

#include <thread>

namespace {

const uint8_t kBlock[16] = {0x00, 0x00, 0x01, 0xBA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

int CallEach(RealDataCallback callback, int count, void *user) {
    // Locals live at fixed offsets from the stack pointer (the DLL is built without a frame
    // pointer), so a callee that leaves the stack pointer elsewhere shows here.
    volatile unsigned canary = 0x4B565321u;
    int calls = 0;
    for (int i = 0; i < count; ++i) {
        callback(i, 0x100 + i, kBlock + i % 16, 16 - i % 16, user);
        ++calls;
    }
    return canary == 0x4B565321u ? calls : -1;
}

}  // namespace

int KvsProbe_CallRealData(RealDataCallback callback, int count, void *user, int onLibraryThread) {
    if (!onLibraryThread) return CallEach(callback, count, user);
    int result = 0;
    std::thread worker([&] { result = CallEach(callback, count, user); });
    worker.join();
    return result;
}

const uint8_t *KvsProbe_Block(void) { return kBlock; }
