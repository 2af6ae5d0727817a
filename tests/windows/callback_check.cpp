// Host callbacks use the standard Windows callback convention: arguments pushed right to left,
// the callee removes them. Checked in both directions against hand-written assembly, so that
// the check does not rest on the compiler agreeing with itself:
//  - compiled code calling through a callback typedef (the probe DLL, as the adapters and the
//    stand-ins call host callbacks) into an assembly callee that removes its 20 bytes: every
//    call arrives with the same stack pointer and the right arguments;
//  - an assembly caller that pushes 5 arguments and does not remove them, calling a function
//    compiled with KVS_CALLBACK (as a host's __stdcall callback is compiled): the stack pointer
//    is back where it was, and the arguments arrived in order.
#include "tests/windows/checks.h"

#include "contract/kvs_contract.h"
#include "tests/windows/callback_probe.h"

#include <cstdint>

static_assert(sizeof(void *) == 4, "the Windows checks are for the 32-bit x86 target");

// What the assembly callee saw.
extern "C" {
volatile uint32_t g_asmCalls __asm__("kvs_asm_calls") = 0;
volatile uint32_t g_asmFirstEsp __asm__("kvs_asm_first_esp") = 0;
volatile uint32_t g_asmEspMoves __asm__("kvs_asm_esp_moves") = 0;
volatile uint32_t g_asmArgs[5] __asm__("kvs_asm_args") = {};

// Callee: records its arguments and whether its stack pointer at entry differs from the first
// call's, then returns with `ret $20`, removing its five argument slots.
void KVS_CALLBACK AsmRealDataCallee(int, int, const uint8_t *, int, void *)
    __asm__("kvs_asm_real_data_callee");

// Caller: pushes args[4] .. args[0] (right to left), calls fn, removes nothing, and answers
// the stack pointer after the call minus before the pushes: 0 when the callee removed its
// arguments, -20 when it left them.
int AsmStackDelta(const void *fn, const int32_t *args) __asm__("kvs_asm_stack_delta");
}

__asm__(
    ".text\n"
    ".globl kvs_asm_real_data_callee\n"
    "kvs_asm_real_data_callee:\n"
    "    movl %esp, %eax\n"
    "    cmpl $0, kvs_asm_first_esp\n"
    "    jne 1f\n"
    "    movl %eax, kvs_asm_first_esp\n"
    "1:  cmpl kvs_asm_first_esp, %eax\n"
    "    je 2f\n"
    "    incl kvs_asm_esp_moves\n"
    "2:  movl 4(%esp), %eax\n"
    "    movl %eax, kvs_asm_args\n"
    "    movl 8(%esp), %eax\n"
    "    movl %eax, kvs_asm_args+4\n"
    "    movl 12(%esp), %eax\n"
    "    movl %eax, kvs_asm_args+8\n"
    "    movl 16(%esp), %eax\n"
    "    movl %eax, kvs_asm_args+12\n"
    "    movl 20(%esp), %eax\n"
    "    movl %eax, kvs_asm_args+16\n"
    "    incl kvs_asm_calls\n"
    "    ret $20\n"
    "\n"
    ".globl kvs_asm_stack_delta\n"
    "kvs_asm_stack_delta:\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    movl 12(%esp), %eax\n"  // fn
    "    movl 16(%esp), %esi\n"  // args
    "    movl %esp, %ebx\n"
    "    pushl 16(%esi)\n"
    "    pushl 12(%esi)\n"
    "    pushl 8(%esi)\n"
    "    pushl 4(%esi)\n"
    "    pushl (%esi)\n"
    "    call *%eax\n"
    "    movl %esp, %eax\n"
    "    subl %ebx, %eax\n"
    "    movl %ebx, %esp\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    ret\n");

namespace kvs::wincheck {
namespace {

struct Received {
    int calls = 0;
    int wrong = 0;  // calls whose arguments were not the expected ones
};

// A host callback as a host writes it: compiled with the callback convention.
void KVS_CALLBACK CompiledRealDataCallee(int handle, int type, const uint8_t *data, int length,
                                         void *user) {
    auto *received = static_cast<Received *>(user);
    const int i = received->calls++;
    if (handle != i || type != 0x100 + i || data != KvsProbe_Block() + i % 16 ||
        length != 16 - i % 16)
        ++received->wrong;
}

void CheckProbeCallsAsmCallee(Checks &checks, bool onLibraryThread) {
    const char *where = onLibraryThread ? "on a library thread" : "on the calling thread";
    const int kCalls = 1000;
    g_asmCalls = 0;
    g_asmFirstEsp = 0;
    g_asmEspMoves = 0;
    int user = 0;
    const int made = KvsProbe_CallRealData(&AsmRealDataCallee, kCalls, &user, onLibraryThread);
    checks.That(made == kCalls, "the probe made %d calls %s and kept its frame (answered %d)",
                kCalls, where, made);
    checks.That(g_asmCalls == static_cast<uint32_t>(kCalls),
                "the assembly callee was entered %d times %s (%u)", kCalls, where,
                static_cast<unsigned>(g_asmCalls));
    checks.That(g_asmEspMoves == 0,
                "every call %s arrived with the same stack pointer (%u moved): the caller "
                "leaves the argument removal to the callee",
                where, static_cast<unsigned>(g_asmEspMoves));
    const int last = kCalls - 1;
    const uint32_t expected[5] = {
        static_cast<uint32_t>(last), static_cast<uint32_t>(0x100 + last),
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(KvsProbe_Block() + last % 16)),
        static_cast<uint32_t>(16 - last % 16),
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&user))};
    for (int slot = 0; slot < 5; ++slot) {
        checks.That(g_asmArgs[slot] == expected[slot],
                    "argument %d of the last call %s is 0x%08x (got 0x%08x)", slot + 1, where,
                    static_cast<unsigned>(expected[slot]), static_cast<unsigned>(g_asmArgs[slot]));
    }
}

}  // namespace

int CheckStdcallCallbacks() {
    Checks checks;
    CheckProbeCallsAsmCallee(checks, false);
    CheckProbeCallsAsmCallee(checks, true);

    // Compiled caller and compiled callee in two modules agree, on both kinds of thread.
    for (int onThread = 0; onThread <= 1; ++onThread) {
        Received received;
        const int made = KvsProbe_CallRealData(&CompiledRealDataCallee, 64, &received, onThread);
        checks.That(made == 64 && received.calls == 64 && received.wrong == 0,
                    "a KVS_CALLBACK host function receives 64 calls with their arguments in "
                    "order (made %d, received %d, %d wrong)",
                    made, received.calls, received.wrong);
    }

    // A function compiled with KVS_CALLBACK removes its own arguments when called the
    // standard way.
    Received received;
    const int32_t args[5] = {0, 0x100, static_cast<int32_t>(reinterpret_cast<uintptr_t>(KvsProbe_Block())),
                             16, static_cast<int32_t>(reinterpret_cast<uintptr_t>(&received))};
    const int delta =
        AsmStackDelta(reinterpret_cast<const void *>(&CompiledRealDataCallee), args);
    checks.That(delta == 0,
                "a KVS_CALLBACK function removes its 20 bytes of arguments (stack moved by %d)",
                delta);
    checks.That(received.calls == 1 && received.wrong == 0,
                "it read its arguments from the slots pushed right to left");
    return checks.Finish();
}

}  // namespace kvs::wincheck
