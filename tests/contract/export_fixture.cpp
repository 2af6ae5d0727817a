// A shared library with exactly the exports of one adapter and no behaviour, built to check
// the export checker itself and the way hcsdk carries its decorated KVS_MouseClick symbol.
// Compiled like the adapters (-fvisibility=hidden, KVS_BUILDING_ADAPTER), with
//   KVS_FIXTURE_HCSDK  the hcsdk set (otherwise the kvsdk set),
//   KVS_FIXTURE_EXTRA  one function more than the set, which the checker must report.
#include "contract/kvs_exports.h"

#include <vector>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace {

// Internal C++ code with template instantiations, as an adapter has: none of it may count
// as an export.
int internalWork(int n)
{
    std::vector<int> values(static_cast<std::vector<int>::size_type>(n), 1);
    values.push_back(n);
    return static_cast<int>(values.size());
}

template <typename Result>
Result fixtureResult()
{
    internalWork(1);
    return Result();
}

}  // namespace

#define KVS_FIXTURE_DEFINE(result, name, params) \
    KVS_EXPORT result name params { return fixtureResult<result>(); }

KVS_SHARED_EXPORTS(KVS_FIXTURE_DEFINE)

#if defined(KVS_FIXTURE_HCSDK)
bool HcSdk_MouseClick(KvsLong loginHandle, void *clickRecord)
{
    return internalWork(static_cast<int>(loginHandle)) == 0;
}
#else
KVS_MOUSECLICK_EXPORT(KVS_FIXTURE_DEFINE)
KVS_KVSDK_ONLY_EXPORTS(KVS_FIXTURE_DEFINE)
#endif

#if defined(KVS_FIXTURE_EXTRA)
KVS_EXPORT int Kvs_NotInTheContract(void)
{
    return internalWork(2);
}
#endif
