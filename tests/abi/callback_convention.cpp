// Compile-time check that every host callback typedef carries the callee-cleans convention in
// its type: a host function written with KVS_CALLBACK is accepted, and (built with
// KVS_WRONG_CONVENTION=<typedef>) a plain C-convention function of the same parameters is refused
// for that typedef. Only meaningful where the convention exists (32-bit x86); the negative builds
// are CTest cases that expect the compiler's "invalid conversion" error.
#include "tests/abi/callback_shapes.h"

namespace {

#define KVS_RIGHT_CALLBACK(name, params) \
    void KVS_CALLBACK Right_##name params {} \
    [[maybe_unused]] const name kRight_##name = &Right_##name;
KVS_HOST_CALLBACK_SHAPES(KVS_RIGHT_CALLBACK)

#if defined(KVS_WRONG_CONVENTION)
#define KVS_WRONG_CALLBACK(name, params) [[maybe_unused]] void Wrong_##name params {}
KVS_HOST_CALLBACK_SHAPES(KVS_WRONG_CALLBACK)

#define KVS_CAT2(a, b) a##b
#define KVS_CAT(a, b) KVS_CAT2(a, b)
// The one assignment that must not compile.
[[maybe_unused]] const KVS_WRONG_CONVENTION kWrong = &KVS_CAT(Wrong_, KVS_WRONG_CONVENTION);
#endif

}  // namespace
