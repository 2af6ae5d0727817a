// The reference of the stream trampolines: the least a trampoline with a locked table can do.
// One QMutex, a std::map from stream handle to {callback, user}; per block one lookup under the
// lock, a copy of the entry, the unlock, and the call of the host callback outside the lock.
#pragma once

#include <QMutex>

#include <map>

#include "contract/kvs_contract.h"

namespace kvs::bench {

class ReferenceStreamTable {
public:
    void Add(int streamHandle, RealDataCallback callback, void* user);
    void Remove(int streamHandle);
    // One data block of the stream; out of line, in its own file, like an adapter's trampoline.
    void OnData(int streamHandle, int dataType, const uint8_t* data, int length);

private:
    struct Sink {
        RealDataCallback callback;
        void* user;
    };
    QMutex m_mutex;
    std::map<int, Sink> m_sinks;
};

}  // namespace kvs::bench
